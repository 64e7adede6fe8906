#include "platform/graphics/TFileFormatsList.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/base/ByteReader.h"
#include "platform/formats/DibReader.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TIcon.h"
#include "platform/graphics/TMetafile.h"

#include <algorithm>

namespace {

// Each format's longest file: what its reader can use, so that no file, however long or sparse,
// makes us copy more than a picture of its kind can hold (maxBitmapFileSize for bitmaps).
// An icon image is at most 1024 x 1024 (about 4 MiB); this is room for dozens of them.
constexpr std::uint64_t maxIconFileSize = std::uint64_t(256) << 20;
// A metafile is kept whole in memory while it is shown.
constexpr std::uint64_t maxMetafileFileSize = std::uint64_t(1) << 30;

} // namespace

TFileFormatsList::TFileFormatsList()
{
    // Registration order matters: a lookup takes the most recent entry first.
    Add("wmf", "Metafiles", [] { return std::make_unique<TMetafile>(); }, maxMetafileFileSize);
    Add("emf", "Enhanced Metafiles", [] { return std::make_unique<TMetafile>(); }, maxMetafileFileSize);
    Add("ico", "Icons", [] { return std::make_unique<TIcon>(); }, maxIconFileSize);
    Add("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); }, maxBitmapFileSize);
}

TFileFormatsList& TFileFormatsList::Instance()
{
    static TFileFormatsList list;
    return list;
}

void TFileFormatsList::Add(const std::string& extension, const std::string& description, Factory create,
                           std::uint64_t maxFileSize)
{
    m_entries.push_back(Entry{lowerCaseExtension(extension), description, std::move(create), maxFileSize});
}

const TFileFormatsList::Entry* TFileFormatsList::Find(const std::string& extension) const
{
    return latestEntryFor(m_entries, extension);
}

std::string TFileFormatsList::ExtractExtension(const std::string& fileName)
{
    return extensionOf(fileName);
}

const TFileFormatsList::Entry& TFileFormatsList::entryFor(const std::string& fileName) const
{
    const std::string extension = ExtractExtension(fileName);
    const Entry* entry = Find(extension);
    if (!entry)
        throw EInvalidGraphic(msg::unknownExtension(extension));
    return *entry;
}

std::unique_ptr<TGraphic> TFileFormatsList::CreateFor(const std::string& fileName) const
{
    return entryFor(fileName).create();
}

std::unique_ptr<TGraphic> TFileFormatsList::LoadFromFile(const std::string& fileName,
                                                         const std::function<void(TGraphic&)>& beforeDecoding) const
{
    const Entry& entry = entryFor(fileName);
    PictureFile file(fileName, entry.maxFileSize);
    std::unique_ptr<TGraphic> graphic = entry.create();
    if (beforeDecoding)
        beforeDecoding(*graphic);
    graphic->LoadFromPictureFile(file);
    return graphic;
}

std::string TFileFormatsList::ExtensionOfContent(std::span<const std::uint8_t> data)
{
    if (data.size() < 4)
        return {};
    ByteReader in(data);
    if (data[0] == 'B' && data[1] == 'M')
        return "bmp";
    if (in.u16At(0) == 0 && in.u16At(2) == 1)
        return "ico";
    if (looksLikeEmf(data))
        return "emf";
    if (in.u32At(0) == placeableKey)
        return "wmf";
    return {};
}

std::unique_ptr<TGraphic> TFileFormatsList::LoadFromData(std::span<const std::uint8_t> data, const std::string& source,
                                                         const std::function<void(TGraphic&)>& beforeDecoding) const
{
    const std::string extension = ExtensionOfContent(data);
    const Entry* entry = extension.empty() ? nullptr : Find(extension);
    if (!entry)
        throw EInvalidGraphic(msg::unknownExtension(""));
    if (data.size() > entry->maxFileSize)
        throw EInvalidGraphic(msg::pictureFileTooLarge(source));
    std::unique_ptr<TGraphic> graphic = entry->create();
    if (beforeDecoding)
        beforeDecoding(*graphic);
    graphic->LoadFromBytes(data);
    return graphic;
}
