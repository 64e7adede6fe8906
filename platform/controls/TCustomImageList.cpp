/*
 * Keeps an image list as equal-size 32-bit slices, each with an optional per-pixel mask in which
 * true means transparent. Add and AddMasked cut a wide bitmap into slices and build masks from a
 * mask bitmap or a key colour. Draw composites a slice onto a canvas, with background, blend and
 * disabled effects decided per pixel in drawnColor. Every change of images or settings ends in
 * Change, which notifies the registered TChangeLink objects and then OnChange.
 */
#include "platform/controls/TCustomImageList.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/controls/TChangeLink.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

namespace {

// Keeps the three low bytes, so colours are compared on their RGB part only, whatever the top byte
// holds.
constexpr std::uint32_t rgbMask = 0x00FFFFFF;

TColor rgbOnly(TColor color) { return toColor(static_cast<std::uint32_t>(color) & rgbMask); }

// Weight of the blend colour out of 256: a quarter for a focused image, half for a selected one.
int blendWeight(TDrawingStyle style)
{
    switch (style) {
    case TDrawingStyle::dsFocus:
        return 64;
    case TDrawingStyle::dsSelected:
        return 128;
    default:
        return 0;
    }
}

TColor mix(TColor color, TColor with, int weight)
{
    // Each channel is mixed by weight: weight 128 mixes 200 with 0 to 100, and weight 64 gives
    // 150.
    auto channel = [&](int a, int b) { return (a * (256 - weight) + b * weight) / 256; };
    return rgbColor(channel(redOf(color), redOf(with)), channel(greenOf(color), greenOf(with)),
                    channel(blueOf(color), blueOf(with)));
}

// A disabled image keeps its shape in light grays.
TColor washedOut(TColor color)
{
    // The channel average maps to 128 through 255: black becomes 128 and white 255.
    const int level = 128 + (redOf(color) + greenOf(color) + blueOf(color)) / 6;
    return rgbColor(level, level, level);
}

} // namespace

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::~TCustomImageList()
{
    // The links outlive us in their clients; they must not come back to unregister.
    for (auto* link : m_links)
        link->SetSender(nullptr);
    m_links.clear();
}

void TCustomImageList::Assign(TPersistent* Source)
{
    // Self-assignment does nothing, a null source empties the list, and a source of another kind
    // goes to TComponent.
    if (Source == this)
        return;
    if (!Source) {
        Clear();
        return;
    }
    auto* source = dynamic_cast<TCustomImageList*>(Source);
    if (!source) {
        TComponent::Assign(Source);
        return;
    }
    auto images = source->m_images; // copied first, so a failure leaves this list as it was
    m_masked = source->m_masked;
    m_imageType = source->m_imageType;
    m_drawingStyle = source->m_drawingStyle;
    m_shareImages = source->m_shareImages;
    m_width = source->m_width;
    m_height = source->m_height;
    m_bkColor = source->m_bkColor;
    m_blendColor = source->m_blendColor;
    m_images = std::move(images);
    // There is one notification, after all fields and images are copied.
    Change();
}

void TCustomImageList::SetWidth(int value) { SetSize(value, m_height); }

void TCustomImageList::SetHeight(int value) { SetSize(m_width, value); }

void TCustomImageList::SetSize(int width, int height)
{
    if (width < 1 || height < 1)
        throw EInvalidOperation(std::string(msg::invalidImageSize));
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    // Existing images no longer fit the new size, so they are dropped.
    m_images.clear();
    Change();
}

void TCustomImageList::SetMasked(bool value)
{
    if (value == m_masked)
        return;
    m_masked = value;
    // Turning masking off drops every mask, so the images then draw opaque.
    if (!m_masked)
        for (auto& e : m_images)
            e.mask.clear();
    Change();
}

void TCustomImageList::SetImageType(TImageType value)
{
    if (value == m_imageType)
        return;
    m_imageType = value;
    Change();
}

void TCustomImageList::SetDrawingStyle(TDrawingStyle value)
{
    if (value == m_drawingStyle)
        return;
    m_drawingStyle = value;
    Change();
}

// The value is only stored; changing it notifies no one.
void TCustomImageList::SetShareImages(bool value) { m_shareImages = value; }

void TCustomImageList::SetBkColor(TColor value)
{
    if (value == m_bkColor)
        return;
    m_bkColor = value;
    Change();
}

void TCustomImageList::SetBlendColor(TColor value)
{
    if (value == m_blendColor)
        return;
    m_blendColor = value;
    Change();
}

void TCustomImageList::Clear()
{
    m_images.clear();
    Change();
}

int TCustomImageList::Add(TBitmap* Image, TBitmap* Mask)
{
    if (!Image)
        return -1;
    // The returned index is the first new slice's; later slices follow it.
    const int first = Count();
    appendSlices(Image, Mask, clNone, false);
    return first;
}

int TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor)
{
    if (!Image)
        return -1;
    const int first = Count();
    // The key colour is used only while the list is masked and the colour is neither -1 nor
    // clNone; otherwise no mask is built.
    appendSlices(Image, nullptr, MaskColor, m_masked && MaskColor != -1 && MaskColor != clNone);
    return first;
}

void TCustomImageList::appendSlices(TBitmap* image, TBitmap* mask, TColor maskColor, bool useMaskColor)
{
    // An image smaller than one slice is rejected before anything is built.
    if (image->Width() < m_width || image->Height() < m_height)
        throw EInvalidOperation(std::string(msg::invalidImageSize));
    const Dib& source = image->Image();
    // A mask bitmap counts only on a masked list and only when it is not empty.
    const Dib* maskSource = (m_masked && mask && !mask->Empty()) ? &mask->Image() : nullptr;
    const TColor transparent = rgbOnly(ColorToRGB(maskColor));
    // Leftover columns are dropped: a 50-pixel-wide image with Width 16 gives 3 slices and ignores
    // columns 48 and 49.
    const int slices = image->Width() / m_width;

    std::vector<Entry> added(static_cast<std::size_t>(slices));
    for (int k = 0; k < slices; ++k) {
        Entry& e = added[static_cast<std::size_t>(k)];
        e.image = Dib::create(m_width, m_height, 32);
        const bool hasMask = useMaskColor || maskSource;
        if (hasMask)
            e.mask.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), false);
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const int sx = k * m_width + x;
                const TColor color = rgbOnly(source.pixel(sx, y));
                e.image.setPixel(x, y, color);
                if (!hasMask)
                    continue;
                bool clear = false;
                // A key colour takes priority over a mask bitmap. Pixels beyond the mask bitmap
                // stay opaque, and white in it means transparent.
                if (useMaskColor)
                    clear = color == transparent;
                else if (sx < maskSource->width() && y < maskSource->height())
                    clear = rgbOnly(maskSource->pixel(sx, y)) == clWhite;
                e.mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                       static_cast<std::size_t>(x)] = clear;
            }
        }
    }
    // Slices are built apart and appended only at the end, so an exception midway leaves the list
    // unchanged. Clients get one notification per call.
    m_images.insert(m_images.end(), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    Change();
}

void TCustomImageList::GetBitmap(int Index, TBitmap* Image)
{
    if (!Image)
        return;
    Image->SetHeight(m_height);
    Image->SetWidth(m_width);
    Draw(Image->Canvas(), 0, 0, Index, true);
}

const TCustomImageList::Entry& TCustomImageList::entry(int index) const
{
    // at() throws on an index out of range.
    return m_images.at(static_cast<std::size_t>(index));
}

const Dib& TCustomImageList::ImageDib(int Index) const { return entry(Index).image; }

bool TCustomImageList::HasMask(int Index) const { return !entry(Index).mask.empty(); }

bool TCustomImageList::IsTransparent(int Index, int x, int y) const
{
    const Entry& e = entry(Index);
    // With no mask, or at a point outside the slice, the pixel reads as opaque.
    if (e.mask.empty() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return false;
    return e.mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
}

TColor TCustomImageList::drawnColor(const Entry& e, int x, int y, bool enabled, TColor bk, TColor blend) const
{
    const bool transparent =
        !e.mask.empty() &&
        e.mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
    // itMask draws the mask itself, white for transparent and black for opaque, ignoring the
    // image.
    if (m_imageType == TImageType::itMask)
        return transparent ? clWhite : clBlack;
    // Transparent pixels take bk, which Draw sets to -1 to leave the target pixel untouched.
    if (transparent)
        return bk;
    TColor color = e.image.pixel(x, y);
    if (const int weight = blendWeight(m_drawingStyle))
        color = mix(color, blend, weight);
    // The disabled wash comes after the blend, so a selected disabled image is a gray of the
    // blended colour.
    return enabled ? color : washedOut(color);
}

void TCustomImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled)
{
    if (!Canvas || Index < 0 || Index >= Count())
        return;
    const Entry& e = entry(Index);
    // -1 means no background: transparent style or clNone leaves masked pixels showing what lies
    // beneath.
    const TColor bk = (m_drawingStyle == TDrawingStyle::dsTransparent || m_bkColor == clNone)
                          ? TColor(-1)
                          : rgbOnly(ColorToRGB(m_bkColor));
    // Without a blend colour of its own, the list blends with clHighlight.
    const TColor blend = rgbOnly(ColorToRGB(
        (m_blendColor == clNone || m_blendColor == clDefault) ? clHighlight : m_blendColor));

    if (TBitmap* bitmap = Canvas->Bitmap()) {
        if (bitmap->Empty())
            return;
        Dib& target = bitmap->MutableImage();
        // Drawing is clipped to the target: X of -4 with Width 16 draws slice columns 4 to 15 at
        // target columns 0 to 11.
        const int left = std::max(0, X), top = std::max(0, Y);
        const int right = std::min(target.width(), X + m_width), bottom = std::min(target.height(), Y + m_height);
        for (int ty = top; ty < bottom; ++ty)
            for (int tx = left; tx < right; ++tx) {
                const TColor color = drawnColor(e, tx - X, ty - Y, Enabled, bk, blend);
                if (color != -1)
                    target.setPixel(tx, ty, color);
            }
        // Tells the bitmap that its pixels changed after the direct writes.
        bitmap->Modified();
        return;
    }

    // Other canvases get a QImage of the slice, with alpha 0 wherever nothing is to be drawn.
    QImage image(m_width, m_height, QImage::Format_ARGB32);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const TColor color = drawnColor(e, x, y, Enabled, bk, blend);
            image.setPixel(x, y, color == -1 ? qRgba(0, 0, 0, 0)
                                             : qRgb(redOf(color), greenOf(color), blueOf(color)));
        }
    Canvas->Paint([&](QPainter& painter) { painter.drawImage(QPoint(X, Y), image); });
}

void TCustomImageList::RegisterChanges(TChangeLink* Value)
{
    if (!Value)
        return;
    // A link registered with another list moves here, and a link already here is not added twice.
    if (Value->Sender() && Value->Sender() != this)
        Value->Sender()->UnRegisterChanges(Value);
    if (std::find(m_links.begin(), m_links.end(), Value) == m_links.end())
        m_links.push_back(Value);
    Value->SetSender(this);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* Value)
{
    if (!Value)
        return;
    // Every occurrence is removed; the sender is cleared only if it is this list.
    std::erase(m_links, Value);
    if (Value->Sender() == this)
        Value->SetSender(nullptr);
}

void TCustomImageList::Change()
{
    // A client may unregister, or register another link, while it reacts; only links still
    // registered are told, each once.
    const auto links = m_links;
    for (auto* link : links)
        if (std::find(m_links.begin(), m_links.end(), link) != m_links.end())
            link->Change();
    // OnChange runs after every link has been told.
    if (OnChange)
        OnChange(this);
}
