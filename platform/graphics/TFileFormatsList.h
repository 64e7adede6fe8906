#pragma once

#include "platform/graphics/TGraphic.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The entry of a format list registered last for the extension, in any case, or null: a later
// registration overrides an earlier one.
template <typename Entry>
const Entry* latestEntryFor(const std::vector<Entry>& entries, const std::string& extension)
{
    const std::string wanted = lowerCaseExtension(extension);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->extension == wanted)
            return &*it;
    return nullptr;
}

// The picture classes by file extension, made on first use.
class TFileFormatsList {
public:
    using Factory = std::function<std::unique_ptr<TGraphic>()>;
    struct Entry {
        std::string extension;   // lower case, no dot
        std::string description; // "Bitmaps"
        Factory create;
        // The longest file of this format that is read; its reader can use no more.
        std::uint64_t maxFileSize = maxPictureFileSize;
    };

    static TFileFormatsList& Instance();

    void Add(const std::string& extension, const std::string& description, Factory create,
             std::uint64_t maxFileSize = maxPictureFileSize);
    // The most recently registered entry for the lower-cased extension, or null.
    const Entry* Find(const std::string& extension) const;
    const std::vector<Entry>& Entries() const { return m_entries; }

    // The text after the last dot of the file name when no '/' follows it, else empty.
    static std::string ExtractExtension(const std::string& fileName);
    // A new graphic for the file name; EInvalidGraphic "Unknown picture file extension (.%s)".
    std::unique_ptr<TGraphic> CreateFor(const std::string& fileName) const;
    // Load as the window and pallorin-cli do it: a graphic of the class the extension names,
    // read from the file (checked as readPictureFile checks it, up to the format's own limit).
    // beforeDecoding sees the new graphic once the file is open and before it is read. Fails as
    // CreateFor, readPictureFile and the class's reader do.
    std::unique_ptr<TGraphic> LoadFromFile(const std::string& fileName,
                                           const std::function<void(TGraphic&)>& beforeDecoding = {}) const;

    // The extension whose class reads these bytes, judged by their signature alone: "bmp" for
    // "BM", "ico" for an icon header (reserved 0, type 1), "emf" for an enhanced metafile, "wmf"
    // for a placeable one; empty when none matches.
    static std::string ExtensionOfContent(std::span<const std::uint8_t> data);
    // Load bytes that came without a usable name (standard input, a file handed over by type):
    // the class is chosen by ExtensionOfContent, the format's length limit applies as for a file
    // (the message names the source), then the class's reader decodes them. EInvalidGraphic
    // "Unknown picture file extension (.)" when no signature matches.
    std::unique_ptr<TGraphic> LoadFromData(std::span<const std::uint8_t> data, const std::string& source,
                                           const std::function<void(TGraphic&)>& beforeDecoding = {}) const;

private:
    TFileFormatsList();
    const Entry& entryFor(const std::string& fileName) const;
    std::vector<Entry> m_entries;
};
