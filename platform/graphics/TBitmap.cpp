#include "platform/graphics/TBitmap.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/BmpWriter.h"
#include "platform/formats/DibTransparency.h"
#include "platform/formats/StandardColors.h"
#include "platform/graphics/QtImage.h"
#include "platform/graphics/TCanvas.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr std::uint32_t noKey = 0xFFFFFFFFu;

Dib createInFormat(TPixelFormat format, int width, int height)
{
    switch (format) {
    case TPixelFormat::pf1bit:
        return Dib::create(width, height, 1);
    case TPixelFormat::pf4bit:
        return Dib::create(width, height, 4);
    case TPixelFormat::pf8bit:
        return Dib::create(width, height, 8);
    case TPixelFormat::pf15bit:
        return Dib::create(width, height, 16);
    case TPixelFormat::pf16bit: {
        Dib dib = Dib::create(width, height, 16);
        dib.setBitfields(0xF800, 0x07E0, 0x001F);
        return dib;
    }
    case TPixelFormat::pf24bit:
        return Dib::create(width, height, 24);
    default:
        return Dib::create(width, height, displayBpp);
    }
}

std::shared_ptr<Dib> shareImage(Dib&& dib)
{
    return std::make_shared<Dib>(std::move(dib));
}

std::shared_ptr<Dib> shareImage()
{
    return std::make_shared<Dib>();
}

// The image resized to width × height: what fits of the old pixels at the top left, zeros
// elsewhere. Only the kept pixels are read; the old image is never copied whole.
Dib resizedImage(const Dib& old, int width, int height)
{
    Dib resized = old.blankLike(width, height);
    const std::size_t keep = std::min(old.stride(), resized.stride());
    const int rows = std::min(old.height(), height);
    for (int y = 0; y < rows; ++y)
        std::memcpy(resized.row(y), old.row(y), keep);
    return resized;
}

const Dib& emptyDib()
{
    static const Dib empty;
    return empty;
}

} // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::setImagePointer(std::shared_ptr<Dib> image)
{
    m_image = std::move(image);
    refreshView();
}

void TBitmap::invalidateView()
{
    const int clipWidth = m_image ? m_image->width() : 0;
    const int clipHeight = m_image ? m_image->height() : 0;
    m_view = PixelView{};
    m_view.clipWidth = clipWidth;
    m_view.clipHeight = clipHeight;
}

void TBitmap::refreshView()
{
    invalidateView();
    if (m_nearest)
        std::fill_n(m_nearest.get(), std::size_t(1) << nearestBits, NearestEntry{noKey, 0});
    if (!m_image || m_image->empty())
        return;
    Dib& dib = *m_image;
    m_view.bits = dib.bits().data();
    m_view.stride = dib.stride();
    m_view.width = dib.width();
    m_view.height = dib.height();
    if (dib.bpp() <= 8) {
        if (!m_palette)
            m_palette = std::make_unique<TColor[]>(256);
        for (std::size_t i = 0; i < dib.colorTable().size(); ++i)
            m_palette[i] = Dib::colorOf(dib.colorTable()[i]);
        m_view.palette = m_palette.get();
    }
    if (dib.bpp() == 24 || isBgr32(dib))
        m_view.bytesPerPixel = static_cast<unsigned>(dib.bpp() / 8);
    else if (dib.bpp() == 1 || dib.bpp() == 4 || dib.bpp() == 8)
        m_view.bitsPerIndex = static_cast<unsigned>(dib.bpp());
    m_view.writable = m_image.use_count() == 1;
}

void TBitmap::makeWritable()
{
    if (!m_image)
        return;
    if (m_image.use_count() > 1)
        m_image = shareImage(Dib(*m_image));
    refreshView();
}

unsigned TBitmap::nearestSlow(std::uint32_t rgb)
{
    if (!m_nearest) {
        m_nearest = std::make_unique<NearestEntry[]>(std::size_t(1) << nearestBits);
        std::fill_n(m_nearest.get(), std::size_t(1) << nearestBits, NearestEntry{noKey, 0});
    }
    const auto index = static_cast<unsigned>(m_image->nearestIndex(toColor(rgb)));
    m_nearest[(rgb * 0x9E3779B1u) >> (32 - nearestBits)] = NearestEntry{rgb, index};
    return index;
}

void TBitmap::changedFromCanvas()
{
    Changed(this);
}

void TBitmap::Assign(TPersistent* Source)
{
    if (Source == this)
        return;
    if (!Source) {
        setImagePointer(nullptr);
        m_pendingWidth = 0;
        m_pendingHeight = 0;
        Changed(this);
        return;
    }
    if (auto* source = dynamic_cast<TBitmap*>(Source)) {
        // From now on neither side may write into the shared image without copying it first.
        source->m_view.writable = false;
        setImagePointer(source->m_image);
        m_pendingWidth = source->m_pendingWidth;
        m_pendingHeight = source->m_pendingHeight;
        m_pendingFormat = source->m_pendingFormat;
        m_transparent = source->m_transparent;
        m_transparentColor = source->m_transparentColor;
        m_transparentMode = source->m_transparentMode;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

bool TBitmap::Empty() const
{
    return !m_image || m_image->empty();
}

int TBitmap::Width() const
{
    return m_image ? m_image->width() : m_pendingWidth;
}

int TBitmap::Height() const
{
    return m_image ? m_image->height() : m_pendingHeight;
}

void TBitmap::SetWidth(int value)
{
    if (value < 0)
        throw EInvalidGraphic(std::string(msg::invalidImageSize));
    if (value != Width())
        resize(value, Height());
}

void TBitmap::SetHeight(int value)
{
    if (value < 0)
        throw EInvalidGraphic(std::string(msg::invalidImageSize));
    if (value != Height())
        resize(Width(), value);
}

void TBitmap::resize(int width, int height)
{
    if (Empty()) {
        // Until both sides are set the size is only recorded.
        setImagePointer(width > 0 && height > 0 ? shareImage(createInFormat(m_pendingFormat, width, height)) : nullptr);
    } else {
        const Dib& old = *m_image;
        Dib resized = resizedImage(old, width, height);
        // Bits of a cut pixel that share the last kept byte would show as a stray column.
        if (const std::size_t usedBits = std::size_t(width) * resized.bpp();
            width < old.width() && usedBits % 8 != 0)
            for (int y = 0; y < resized.height(); ++y)
                resized.row(y)[usedBits / 8] &= static_cast<std::uint8_t>(0xFF << (8 - usedBits % 8));
        setImagePointer(shareImage(std::move(resized)));
    }
    m_pendingWidth = width;
    m_pendingHeight = height;
    Changed(this);
}

TCanvas* TBitmap::Canvas()
{
    if (!m_canvas)
        m_canvas = std::make_unique<TCanvas>(this);
    return m_canvas.get();
}

TPixelFormat TBitmap::PixelFormat() const
{
    if (Empty())
        return TPixelFormat::pfDevice;
    const Dib& dib = *m_image;
    switch (dib.bpp()) {
    case 1:
        return TPixelFormat::pf1bit;
    case 4:
        return TPixelFormat::pf4bit;
    case 8:
        return TPixelFormat::pf8bit;
    case 16:
        if (dib.compression() != DibCompression::Bitfields || dib.redMask() == 0x7C00)
            return TPixelFormat::pf15bit;
        if (dib.redMask() == 0 || dib.redMask() == 0xF800)
            return TPixelFormat::pf16bit;
        return TPixelFormat::pfCustom;
    case 24:
        return TPixelFormat::pf24bit;
    case 32:
        return isBgr32(dib) ? TPixelFormat::pf32bit : TPixelFormat::pfCustom;
    default:
        return TPixelFormat::pfCustom;
    }
}

void TBitmap::SetPixelFormat(TPixelFormat value)
{
    if (value == TPixelFormat::pfCustom)
        return;
    if (Empty()) {
        m_pendingFormat = value;
        return;
    }
    if (value == TPixelFormat::pfDevice)
        value = TPixelFormat::pf32bit;
    if (value == PixelFormat())
        return;
    const Dib& old = *m_image;
    Dib converted = createInFormat(value, old.width(), old.height());
    if (converted.bpp() <= 8) {
        // A smaller table carries over, padded with black; any other gets the standard one.
        if (old.bpp() <= 8 && old.colorTable().size() <= converted.colorTable().size())
            converted.setColorTable(old.colorTable());
        else
            converted.setColorTable(standardColorTable(converted.bpp()));
    }
    converted.setTopDown(old.topDown());
    converted.setResolution(old.xPelsPerMeter(), old.yPelsPerMeter());
    // The core header has no room for 16 or 32 bpp.
    converted.setHeader((converted.bpp() == 16 || converted.bpp() == 32) ? DibHeader::Info : old.header());
    for (int y = 0; y < old.height(); ++y)
        for (int x = 0; x < old.width(); ++x)
            converted.setPixel(x, y, old.pixel(x, y));
    setImagePointer(shareImage(std::move(converted)));
    Changed(this);
}

TColor TBitmap::TransparentColor() const
{
    if (m_transparentColor != clDefault)
        return toColor(std::uint32_t(ColorToRGB(m_transparentColor)) | paletteRelativeFlag);
    // The bottom-left pixel as the canvas reads it: -1 when there is none (a 1-bpp image is
    // white all the same).
    if (!m_image || (Empty() && m_image->bpp() != 1))
        return toColor(0xFFFFFFFFu);
    return toColor(std::uint32_t(defaultTransparentColor(*m_image)) | paletteRelativeFlag);
}

void TBitmap::SetTransparentColor(TColor value)
{
    if (value == m_transparentColor)
        return;
    makeWritable();
    m_transparentColor = value;
    m_transparentMode = value == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value)
{
    if (value == m_transparentMode)
        return;
    if (value == TTransparentMode::tmAuto)
        SetTransparentColor(clDefault);
    else
        SetTransparentColor(TransparentColor());
}

void TBitmap::Mask(TColor transparentColor)
{
    const std::uint32_t key = transparentKey(transparentColor);
    if (Empty()) {
        Changed(this);
        return;
    }
    setImagePointer(shareImage(transparencyMask(*m_image, key)));
    Changed(this);
}

const Dib& TBitmap::Image() const
{
    return m_image ? *m_image : emptyDib();
}

void TBitmap::SetImage(Dib image)
{
    setImagePointer(shareImage(std::move(image)));
    m_pendingWidth = 0;
    m_pendingHeight = 0;
    Changed(this);
}

Dib& TBitmap::MutableImage()
{
    if (!m_image)
        m_image = shareImage();
    makeWritable();
    // The caller may resize or re-table the image; the next pixel access looks again.
    invalidateView();
    return *m_image;
}

void TBitmap::Modified()
{
    refreshView();
    Changed(this);
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> data)
{
    auto image = shareImage(readBmp(data));
    setImagePointer(std::move(image));
    m_pendingWidth = 0;
    m_pendingHeight = 0;
    Changed(this);
}

void TBitmap::LoadFromPictureFile(PictureFile& file)
{
    Dib image = readBmp(file);
    file.Finish();
    setImagePointer(shareImage(std::move(image)));
    m_pendingWidth = 0;
    m_pendingHeight = 0;
    Changed(this);
}

std::vector<std::uint8_t> TBitmap::SaveToBytes() const
{
    return m_image ? writeBmp(*m_image) : std::vector<std::uint8_t>{};
}

void TBitmap::SaveToSink(const ByteSink& sink) const
{
    if (m_image)
        writeBmp(*m_image, sink);
}

std::unique_ptr<TGraphic> TBitmap::NewInstance() const
{
    return std::make_unique<TBitmap>();
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect)
{
    if (!ACanvas || Empty())
        return;
    const Dib& image = *m_image;
    TBitmap* target = ACanvas->Bitmap();
    // A plain copy at the same size into a true-colour bitmap needs no painter.
    if (target && !Transparent() && Rect.Width() == image.width() && Rect.Height() == image.height() &&
        target != this && !target->Empty() && isBgr32(target->Image())) {
        Dib& out = target->MutableImage();
        const int left = std::max(0, Rect.Left), top = std::max(0, Rect.Top);
        const int right = std::min(out.width(), Rect.Right), bottom = std::min(out.height(), Rect.Bottom);
        for (int y = top; y < bottom; ++y) {
            std::uint8_t* row = out.row(y);
            for (int x = left; x < right; ++x) {
                const TColor c = image.pixel(x - Rect.Left, y - Rect.Top);
                const std::uint32_t value = std::uint32_t(blueOf(c)) | std::uint32_t(greenOf(c)) << 8 |
                                            std::uint32_t(redOf(c)) << 16;
                std::memcpy(row + 4 * std::size_t(x), &value, 4);
            }
        }
        target->Modified();
        return;
    }
    QRect dest(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
    QRect part(0, 0, image.width(), image.height());
    // At its own size only the part that can show is converted: a pane shows the middle of a
    // poster-sized picture, and converting all of it for every repaint would cost more than
    // reading it did.
    if (const std::optional<TRect> visible = ACanvas->VisibleRect();
        visible && dest.width() == image.width() && dest.height() == image.height()) {
        dest &= QRect(visible->Left, visible->Top, visible->Width(), visible->Height());
        if (dest.isEmpty())
            return;
        part = dest.translated(-Rect.Left, -Rect.Top);
    }
    const QImage picture =
        Transparent() ? toQImageTransparent(image, TransparentColor(), part) : toQImage(image, part);
    ACanvas->Paint([&](QPainter& painter) { painter.drawImage(dest, picture); });
}
