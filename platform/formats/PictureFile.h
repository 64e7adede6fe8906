#pragma once

#include "platform/formats/BmpReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// Receives a file's bytes piece by piece, in order.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// No picture file we read is longer: room for the largest bitmap the reader keeps (1 GiB of
// pixels) and its headers. Each format has its own limit, this or lower (TFileFormatsList).
inline constexpr std::uint64_t maxPictureFileSize = (std::uint64_t(1) << 30) + (std::uint64_t(16) << 20);

// A bitmap file is no longer: the reader keeps at most 1 GiB of pixels, and needs room for
// its headers, colour table and a gap before the bits.
inline constexpr std::uint64_t maxBitmapFileSize = maxPictureFileSize;

// What follows the last dot of the file's name, or nothing when the name has no dot.
std::string extensionOf(const std::string& fileName);
// An extension as the format lists key it: ASCII letters in lower case, whatever the locale.
std::string lowerCaseExtension(std::string extension);

// The whole contents of one file, in memory of their own.
class FileBytes {
public:
    std::span<const std::uint8_t> bytes() const { return {m_data.get(), m_size}; }

private:
    friend class PictureFile;
    struct Free {
        void operator()(std::uint8_t* data) const;
    };
    std::unique_ptr<std::uint8_t[], Free> m_data;
    std::size_t m_size = 0;
};

// A picture file opened for reading, checked as readPictureFile checks it; its bytes are then
// read where they lie. Reads fail with EReadError "Stream read error" when the file ends early,
// and Finish() when it changed in any way since it was opened.
class PictureFile : public RandomAccessFile {
public:
    PictureFile(const std::string& fileName, std::uint64_t maxSize);
    ~PictureFile() override;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    std::uint64_t size() const override { return m_size; }
    void read(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) override;
    // The whole file in memory of its own.
    FileBytes readAll();
    // Confirms that the file is as it was when opened.
    void Finish();

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::int64_t m_modifiedSeconds = 0;
    long m_modifiedNanoseconds = 0;
};

// Reads a picture file whole. Only a regular file (links followed) is read: a folder, device,
// socket or pipe is refused at once with EFOpenError "Cannot open file %s", and opening never
// waits, for a writer to a pipe or anything else. A file longer than maxSize is refused before
// anything is read (EInvalidGraphic). A file that another program changes while it is read (it
// shrinks, grows, or its modification time moves) gives EReadError "Stream read error" rather
// than a mixture of two states; the program never faults on it.
FileBytes readPictureFile(const std::string& fileName, std::uint64_t maxSize = maxPictureFileSize);

// Writes a file through a temporary file beside the target, renamed over it once write has
// handed over every byte, so a failure leaves any earlier file untouched; a link is replaced by
// what it points at. EFCreateError "Cannot create file %s" or EWriteError as the writing fails.
void writeFileAtomically(const std::string& fileName, const std::function<void(const ByteSink&)>& write);

namespace picture_file_testing {
// Called with the open file after its size is known and before any of it is read, so a test
// can change the file at exactly that moment. Empty unless a test sets it.
void setBeforeRead(std::function<void(int fd)> hook);
} // namespace picture_file_testing
