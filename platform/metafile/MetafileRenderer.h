#pragma once

// The renderer's one public interface: a metafile's bytes in, its pixels or an exception of the
// class library's hierarchy (EReadError, EInvalidGraphic, EOutOfResources) out. Nothing outside
// the renderer includes any other header of it.

#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/records/RecordTrace.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <span>

class QGuiApplication;

// Which files are drawn and from which records.
enum class MetafileRules {
    // The window and the copy, gray and mask commands: enhanced and placeable metafiles only, and
    // a file with both GDI and EMF+ drawing plays its GDI records.
    Program,
    // Image viewers and thumbnails: also Windows metafiles without the placeable header, and
    // files with both drawings played from their EMF+ records where those are the file's own
    // complete drawing.
    Viewer,
};

// Which drawing of an enhanced metafile that holds both GDI and EMF+ drawing plays.
enum class EmfPlusChoice {
    Auto,   // as the rules say
    Prefer, // EMF+ whenever the file has it: to compare the two drawings, never for users
};

// Where renderMetafile puts the picture's pixels.
enum class PixelMemory {
    // The ordinary allocator: for programs that keep the pictures they draw.
    Heap,
    // Memory of their own in whole 2 MB pages where the system gives such pages on request,
    // each handed over in one step instead of 512 of 4 KB: for a process that draws one
    // picture and ends, which saves most of the time a small picture took. The picture then
    // holds up to 2 MB more memory than its pixels need.
    HugePages,
};

struct MetafileOptions {
    MetafileRules rules = MetafileRules::Program;
    EmfPlusChoice choice = EmfPlusChoice::Auto;
    // Told, in file order, what became of each record: played, stepped over (and why) or
    // refused by the drawing budget. For fidelity work; the pixels are the same with or without.
    RecordTracer trace{};
    PixelMemory memory = PixelMemory::Heap;
};

// Classifies the bytes and reads the picture's natural size; throws as readMetafileHeader does.
MetafileHeader readMetafile(std::span<const std::uint8_t> data, MetafileRules rules = MetafileRules::Program);

// Whether playing the metafile (its header from readMetafile) may draw text. Text is laid out
// with the fonts of a running QGuiApplication, which a program must start before drawing a
// picture for which this is true.
bool metafileDrawsText(std::span<const std::uint8_t> data, const MetafileHeader& header);

// Starts the QGuiApplication that a program which only draws needs for text, as quickly as Qt
// allows and seeing nothing of the session it runs in: no display, no platform theme or input
// plugins the environment asks for, nothing made on disk. Its fonts are the system's, through
// fontconfig, as every platform plugin on Linux gives them. argc and argv must outlive it.
std::unique_ptr<QGuiApplication> startDrawingApplication(int& argc, char** argv);

// Plays a metafile (its header from readMetafile) onto image, its picture stretched to cover
// target exactly. Pixels where the metafile draws nothing keep their colour. Drawing is clipped
// to the image, so target may reach past it.
void playMetafile(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image,
                  const QRect& target, const MetafileOptions& options = {});

// The whole picture at size (its natural size when size is empty), premultiplied ARGB,
// transparent where the metafile draws nothing. EInvalidGraphic for a size past the limits.
QImage renderMetafile(std::span<const std::uint8_t> data, QSize size = {}, const MetafileOptions& options = {});
