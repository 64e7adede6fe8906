#include "platform/metafile/MetafilePlayback.h"

#include "platform/metafile/EmfPlayer.h"
#include "platform/metafile/GdiDevice.h"
#include "platform/metafile/WmfPlayer.h"

#include <algorithm>

void playMetafile(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image,
                  const QRect& target)
{
    if (image.isNull() || target.isEmpty())
        return;
    GdiDevice device(image);
    if (header.kind == MetafileKind::Enhanced) {
        EmfPlayer player(device);
        player.play(data.first(std::min(header.size, data.size())), target);
    } else {
        WmfPlayer player(device);
        player.play(data, target);
    }
}
