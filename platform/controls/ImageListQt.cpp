/*
 * Converts one image list entry into a QImage pixel by pixel, turning masked pixels fully
 * transparent.
 */
#include "platform/controls/ImageListQt.h"

#include "platform/controls/TCustomImageList.h"

#include <QImage>

QImage imageListImage(const TCustomImageList& list, int index)
{
    // This check comes first because ImageDib indexes with at() and would throw on a bad index.
    if (index < 0 || index >= list.Count())
        return {};
    const Dib& dib = list.ImageDib(index);
    QImage image(dib.width(), dib.height(), QImage::Format_ARGB32);
    for (int y = 0; y < dib.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < dib.width(); ++x) {
            const TColor color = dib.pixel(x, y);
            line[x] = list.IsTransparent(index, x, y) ? qRgba(0, 0, 0, 0)
                                                      : qRgb(redOf(color), greenOf(color), blueOf(color));
        }
    }
    return image;
}
