// Reads arbitrary bytes as the data of an EMF+ font, string format and image object, and draws
// whatever each reader accepts onto a small canvas: text laid out by the font or the format,
// glyphs at positions, and the image onto a parallelogram, each under the budget of the canvas.
#include "fuzz/FuzzSupport.h"
#include "platform/metafile/emfplus/EmfPlusImage.h"
#include "platform/metafile/emfplus/EmfPlusText.h"
#include "platform/metafile/raster/RasterSurface.h"
#include "platform/metafile/MetafileRenderer.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace {

// Metafiles inside pictures play as the renderer plays them.
void playNested(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image, const QRect& target)
{
    playMetafile(data, header, image, target);
}

void drawObjects(std::span<const std::uint8_t> bytes)
{
    static QImage canvas(fuzzing::canvasSide, fuzzing::canvasSide, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    const std::int64_t budget = RasterSurface::paintBudget(std::int64_t(canvas.width()) * canvas.height());
    const auto font = readPlusFont(bytes);
    const auto format = readPlusStringFormat(bytes);
    const auto image = readPlusImage(bytes);

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(0.5, 0.5);
    PlusFont plain;
    plain.emSize = 12;
    plain.sizeUnit = emfplus::UnitPixel;
    plain.family = QStringLiteral("Arial");
    const PlusFont& used = font ? *font : plain;
    const std::u16string_view text = u"Ag &Wy\tq\u05D0\u05D1 12";
    const QBrush brush(QColor(0, 0, 128));
    drawPlusString(painter, used, used.emSize, format ? &*format : nullptr, text, QRectF(4, 4, 90, 60), brush, budget);
    drawPlusString(painter, used, used.emSize, format ? &*format : nullptr, text, QRectF(60, 60, 0, 0), brush,
                   budget);
    const std::array<QPointF, 3> positions{QPointF(10, 100), QPointF(30, 104), QPointF(50, 96)};
    drawPlusDriverString(painter, used, used.emSize, text.substr(0, 3), false, positions, false, false, {}, brush,
                         budget);
    drawPlusDriverString(painter, used, used.emSize, text, false, positions, true, true,
                         QTransform().rotate(30), brush, budget);
    // Squeezed glyphs are refused before they reach the glyph cache.
    drawPlusDriverString(painter, used, used.emSize, text, false, positions, false, false,
                         QTransform(1, 0, 40, 1, 0, 0), brush, budget);
    if (image) {
        const std::array<QPointF, 3> dest{QPointF(8, 8), QPointF(120, 20), QPointF(-4, 110)};
        drawPlusImage(painter, *image, image->bounds, dest, true, budget, playNested);
        drawPlusImage(painter, *image, image->bounds.adjusted(1, 1, -1, -1), dest, false, budget, playNested);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    fuzzing::onPoolThread([&] { drawObjects(bytes); });
    return 0;
}
