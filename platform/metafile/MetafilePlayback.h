#pragma once

#include "platform/formats/MetafileHeader.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <span>

// Plays a metafile (its header read by readMetafileHeader) onto image, its picture stretched
// to cover target exactly. Pixels where the metafile draws nothing keep their colour. Drawing
// is clipped to the image, so target may reach past it.
void playMetafile(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image,
                  const QRect& target);
