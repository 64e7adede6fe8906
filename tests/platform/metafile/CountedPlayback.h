#pragma once

#include "platform/metafile/gdi/GdiDevice.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace metafile_test {

struct Counted {
    std::size_t played = 0;
    std::size_t skipped = 0;
    QImage image;
};

// Plays a metafile on a 100 x 100 image filled with background through the player itself
// (EmfPlayer or WmfPlayer), to see what it did with each record.
template <typename Player>
Counted playCounted(const std::vector<std::uint8_t>& bytes, QRgb background)
{
    Counted result;
    result.image = QImage(100, 100, QImage::Format_ARGB32_Premultiplied);
    result.image.fill(background);
    GdiDevice device(result.image);
    Player player(device);
    player.play(bytes, result.image.rect());
    result.played = player.played();
    result.skipped = player.skipped();
    return result;
}

} // namespace metafile_test
