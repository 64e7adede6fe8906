#pragma once

#include "platform/formats/MetafileHeader.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <span>

// Which drawing of an enhanced metafile that holds both GDI and EMF+ drawing plays.
enum class EmfPlusChoice {
    Auto,   // EMF+ only for files without GDI drawing of their own
    Prefer, // EMF+ whenever the file has it: to compare the two drawings, never for users
};

// Plays a metafile (its header read by readMetafileHeader) onto image, its picture stretched
// to cover target exactly. Pixels where the metafile draws nothing keep their colour. Drawing
// is clipped to the image, so target may reach past it.
void playMetafile(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image,
                  const QRect& target, EmfPlusChoice choice = EmfPlusChoice::Auto);
