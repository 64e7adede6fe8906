#include "platform/graphics/TFileFormatsList.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TIcon.h"
#include "platform/graphics/TMetafile.h"

#include <algorithm>

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return text;
}

} // namespace

TFileFormatsList::TFileFormatsList()
{
    // Registration order matters: a lookup takes the most recent entry first.
    Add("wmf", "Metafiles", [] { return std::make_unique<TMetafile>(); });
    Add("emf", "Enhanced Metafiles", [] { return std::make_unique<TMetafile>(); });
    Add("ico", "Icons", [] { return std::make_unique<TIcon>(); });
    Add("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
}

TFileFormatsList& TFileFormatsList::Instance()
{
    static TFileFormatsList list;
    return list;
}

void TFileFormatsList::Add(const std::string& extension, const std::string& description, Factory create)
{
    m_entries.push_back(Entry{lowerCase(extension), description, std::move(create)});
}

const TFileFormatsList::Entry* TFileFormatsList::Find(const std::string& extension) const
{
    const std::string wanted = lowerCase(extension);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->extension == wanted)
            return &*it;
    return nullptr;
}

std::string TFileFormatsList::ExtractExtension(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return {};
    return fileName.substr(dot + 1);
}

std::unique_ptr<TGraphic> TFileFormatsList::CreateFor(const std::string& fileName) const
{
    const std::string extension = ExtractExtension(fileName);
    const Entry* entry = Find(extension);
    if (!entry)
        throw EInvalidGraphic(msg::unknownExtension(extension));
    return entry->create();
}
