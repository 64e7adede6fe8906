#pragma once

#include "platform/base/TColor.h"
#include "platform/graphics/TGraphic.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TBitmap;

// The file formats a bitmap can be written in, by extension, made on first use: the writing
// side of TFileFormatsList.
class PictureWriters {
public:
    struct Options {
        // Pixels of this colour become transparent, where the format can say so.
        std::optional<TColor> transparent;
    };
    // Writes the whole file to the sink, or throws as the format's writer does; an empty bitmap
    // is refused by a format that cannot hold one.
    using Writer = std::function<void(const TBitmap&, const Options&, const ByteSink&)>;
    struct Entry {
        std::string extension;   // lower case, no dot
        std::string description; // "Bitmaps"
        Writer write;
        // Whether Options::transparent is honoured.
        bool holdsTransparency = false;
    };

    static PictureWriters& Instance();

    void Add(const std::string& extension, const std::string& description, Writer write, bool holdsTransparency);
    // The most recently registered entry for the lower-cased extension, or null.
    const Entry* Find(const std::string& extension) const;
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    PictureWriters();
    std::vector<Entry> m_entries;
};
