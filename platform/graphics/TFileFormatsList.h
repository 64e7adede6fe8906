#pragma once

#include "platform/graphics/TGraphic.h"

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
    };

    static TFileFormatsList& Instance();

    void Add(const std::string& extension, const std::string& description, Factory create);
    // The most recently registered entry for the lower-cased extension, or null.
    const Entry* Find(const std::string& extension) const;
    const std::vector<Entry>& Entries() const { return m_entries; }

    // The text after the last dot of the file name when no '/' follows it, else empty.
    static std::string ExtractExtension(const std::string& fileName);
    // A new graphic for the file name; EInvalidGraphic "Unknown picture file extension (.%s)".
    std::unique_ptr<TGraphic> CreateFor(const std::string& fileName) const;

private:
    TFileFormatsList();
    std::vector<Entry> m_entries;
};
