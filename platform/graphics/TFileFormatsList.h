#pragma once

#include "platform/graphics/TGraphic.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // read from the file (readPictureFile, up to the format's own limit). beforeDecoding sees the
    // new graphic once the bytes are read and before they are decoded. Fails as CreateFor,
    // readPictureFile and the class's reader do.
    std::unique_ptr<TGraphic> LoadFromFile(const std::string& fileName,
                                           const std::function<void(TGraphic&)>& beforeDecoding = {}) const;

private:
    TFileFormatsList();
    const Entry& entryFor(const std::string& fileName) const;
    std::vector<Entry> m_entries;
};
