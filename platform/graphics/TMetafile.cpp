#include "platform/graphics/TMetafile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TCanvas.h"
#include "platform/metafile/MetafileRenderer.h"

#include <QImage>
#include <QPainter>

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::Assign(TPersistent* Source)
{
    if (Source == this)
        return;
    if (!Source) {
        m_data.reset();
        Changed(this);
        return;
    }
    if (auto* source = dynamic_cast<TMetafile*>(Source)) {
        m_data = source->m_data;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

bool TMetafile::Empty() const { return !m_data; }
int TMetafile::Width() const { return m_data ? m_data->header.width : 0; }
int TMetafile::Height() const { return m_data ? m_data->header.height : 0; }
bool TMetafile::Enhanced() const { return m_data && m_data->header.kind == MetafileKind::Enhanced; }

void TMetafile::LoadFromBytes(std::span<const std::uint8_t> data)
{
    auto loaded = std::make_shared<Data>();
    loaded->header = readMetafileHeader(data);
    loaded->bytes.assign(data.begin(), data.end());
    m_data = std::move(loaded);
    Changed(this);
}

std::vector<std::uint8_t> TMetafile::SaveToBytes() const
{
    return m_data ? m_data->bytes : std::vector<std::uint8_t>{};
}

std::unique_ptr<TGraphic> TMetafile::NewInstance() const { return std::make_unique<TMetafile>(); }

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect)
{
    if (Empty() || Rect.Width() <= 0 || Rect.Height() <= 0)
        return;
    const auto data = m_data; // kept alive while playing
    const QRect target(Rect.Left, Rect.Top, Rect.Width(), Rect.Height());
    ACanvas->Paint([&](QPainter& painter) {
        // The records play on an image of the visible part of the target. On an image surface
        // it starts as a copy of what is there, so raster operations see the real background;
        // elsewhere it starts transparent and is laid over the surface.
        QPaintDevice* device = painter.device();
        const bool plain = painter.worldTransform().isIdentity();
        const bool onImage = plain && device && device->devType() == QInternal::Image;
        QRect visible = target;
        if (plain && device)
            visible = visible.intersected(QRect(0, 0, device->width(), device->height()));
        if (visible.isEmpty())
            return;
        if (onImage && !painter.hasClipping()) {
            auto* surface = static_cast<QImage*>(device);
            if (surface->format() == QImage::Format_RGB32 ||
                surface->format() == QImage::Format_ARGB32_Premultiplied) {
                // The records play straight onto the surface's own pixels: no copy of a large
                // picture to make, convert and draw back.
                const qsizetype stride = surface->bytesPerLine();
                QImage part(surface->bits() + visible.top() * stride + 4 * qsizetype(visible.left()),
                            visible.width(), visible.height(), stride, surface->format());
                playMetafile(data->bytes, data->header, part, target.translated(-visible.topLeft()));
                return;
            }
        }
        QImage work;
        if (onImage)
            work = static_cast<QImage*>(device)->copy(visible).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else {
            work = QImage(visible.size(), QImage::Format_ARGB32_Premultiplied);
            if (!work.isNull())
                work.fill(Qt::transparent);
        }
        if (work.isNull())
            throw EOutOfResources(std::string(msg::outOfResources));
        playMetafile(data->bytes, data->header, work, target.translated(-visible.topLeft()));
        painter.save();
        painter.setCompositionMode(onImage ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
        painter.drawImage(visible.topLeft(), work);
        painter.restore();
    });
}
