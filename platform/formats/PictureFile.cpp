/*
 * Reads a picture file whole into memory of its own and writes files so that a failure never
 * leaves a half-written target. PictureFile's constructor checks the name and the opened
 * descriptor, refuses oversized files, and records size and modification time. read or readAll
 * then fills buffers with preadv, and Finish compares a fresh fstat against what was recorded;
 * readPictureFile runs these three steps in that order. writeFileAtomically resolves links,
 * creates a hidden temporary beside the target, and streams bytes through BufferedFileWriter. It
 * then closes the temporary and renames it over the target, removing the temporary on any failure.
 */
#include "platform/formats/PictureFile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/base/TemporaryFiles.h"
#include "platform/formats/DibReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <climits>
#include <unistd.h>

namespace {

// Checks at compile time that the bitmap file limit leaves more than 1 MiB beyond the largest
// pixel block the DIB reader keeps, for headers and colour table.
static_assert(maxBitmapFileSize > dib_limits::maxPixelBytes + (std::uint64_t(1) << 20));

// 256 KiB: the capacity BufferedFileWriter fills before writing.
constexpr std::size_t writeBufferSize = 1 << 18;
// Buffers from this size on are laid out in huge pages where the system offers them: a large
// bitmap file then costs a few dozen page faults to read instead of thousands.
constexpr std::size_t hugePageSize = std::size_t(1) << 21;

// A function-local static, so the hook exists before any caller touches it whatever the order of
// static initialisation.
std::function<void(int)>& beforeReadHook()
{
    static std::function<void(int)> hook;
    return hook;
}

// Owns one descriptor and closes it on destruction; a negative value means none, so release and
// close leave nothing for the destructor to close again.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and reports whether the system accepted everything written.
    bool close()
    {
        // Cleared before closing, so the destructor never closes the same number twice even when
        // close reports a failure.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// write may take fewer bytes than asked, so the loop goes on from where it stopped; EINTR is
// retried, and a zero or failed write ends it with false.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Collects small pieces into one buffer so the file sees few, large writes.
class BufferedFileWriter {
public:
    explicit BufferedFileWriter(int fd) : m_fd(fd) { m_buffer.reserve(writeBufferSize); }

    void write(std::span<const std::uint8_t> data)
    {
        // Flushing first keeps the bytes in order: with 200 KiB buffered and 100 KiB arriving, the
        // 200 KiB go out, then the 100 KiB are buffered.
        if (m_buffer.size() + data.size() > writeBufferSize)
            flush();
        // A piece at least as large as the buffer goes straight to the file; the buffer is always
        // empty by then, so order is kept.
        if (data.size() >= writeBufferSize) {
            if (!writeAll(m_fd, data.data(), data.size()))
                throw EWriteError(std::string(msg::streamWrite));
            return;
        }
        m_buffer.insert(m_buffer.end(), data.begin(), data.end());
    }

    void flush()
    {
        if (!m_buffer.empty() && !writeAll(m_fd, m_buffer.data(), m_buffer.size()))
            throw EWriteError(std::string(msg::streamWrite));
        m_buffer.clear();
    }

private:
    int m_fd;
    std::vector<std::uint8_t> m_buffer;
};

// Room for size bytes, not yet touched.
std::uint8_t* allocateUntouched(std::size_t size)
{
    void* data = nullptr;
    if (size >= hugePageSize) {
        // aligned_alloc needs a size that is a multiple of the alignment, so 3 MiB becomes 4 MiB.
        const std::size_t rounded = (size + hugePageSize - 1) & ~(hugePageSize - 1);
        data = std::aligned_alloc(hugePageSize, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (data)
            ::madvise(data, rounded, MADV_HUGEPAGE); // only a hint
#endif
    } else {
        data = std::malloc(size);
    }
    if (!data)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(data);
}

// The umask can only be read by setting it, so it is set to 0 and restored at once.
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

// Only a dot after the last '/' counts: "a.tar.gz" gives "gz", "dir.v2/name" gives an empty
// string.
std::string extensionOf(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return {};
    return fileName.substr(dot + 1);
}

std::string lowerCaseExtension(std::string text)
{
    // Only A to Z are mapped, so bytes of other scripts pass through unchanged and the result
    // never depends on the locale.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return text;
}

void FileBytes::Free::operator()(std::uint8_t* data) const
{
    std::free(data);
}

void picture_file_testing::setBeforeRead(std::function<void(int fd)> hook)
{
    beforeReadHook() = std::move(hook);
}

// The file is read rather than mapped: a mapped file that another program cuts short faults on
// the first page past its new end and takes the whole process with it.
PictureFile::PictureFile(const std::string& fileName, std::uint64_t maxSize)
{
    const auto cannotOpen = [&] { return EFOpenError(msg::cannotOpenFile(fileName)); };
    // Looked at before opening: opening a device can have effects of its own (a tape rewinds, a
    // terminal becomes ours), and opening a pipe for reading waits for a writer.
    struct stat named {};
    // stat follows links, so a link to a regular file passes and a link to a device is refused
    // without being opened.
    if (::stat(fileName.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        throw cannotOpen();
    // The name may point elsewhere by now; what counts is what was opened, without waiting.
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat before {};
    // The descriptor is checked again because the name may have been swapped between stat and
    // open.
    if (file.get() < 0 || ::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode))
        throw cannotOpen();
    if (before.st_size < 0 || std::uint64_t(before.st_size) > maxSize)
        throw EInvalidGraphic(msg::pictureFileTooLarge(fileName));
    m_size = std::uint64_t(before.st_size);
    // Size and modification time are kept for Finish to compare against.
    m_modifiedSeconds = before.st_mtim.tv_sec;
    m_modifiedNanoseconds = before.st_mtim.tv_nsec;
    if (m_size >= hugePageSize)
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (beforeReadHook())
        beforeReadHook()(file.get());
    // Ownership passes to m_fd only after every check; any earlier throw closes the descriptor
    // through FileDescriptor.
    m_fd = file.release();
}

PictureFile::~PictureFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PictureFile::read(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces)
{
    std::vector<iovec> vectors;
    // preadv takes at most IOV_MAX vectors per call, so the pieces go in batches of that many.
    vectors.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
    std::size_t next = 0;
    while (next < pieces.size()) {
        vectors.clear();
        while (next < pieces.size() && vectors.size() < IOV_MAX) {
            if (!pieces[next].empty())
                vectors.push_back(iovec{pieces[next].data(), pieces[next].size()});
            ++next;
        }
        // A short read leaves the rest of the pieces to the next call.
        std::size_t first = 0;
        while (first < vectors.size()) {
            const ssize_t n = ::preadv(m_fd, vectors.data() + first, int(vectors.size() - first), off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes means the file ended before the pieces were filled.
            if (n <= 0)
                throw EReadError(std::string(msg::streamRead));
            offset += std::uint64_t(n);
            auto done = std::size_t(n);
            // Vectors filled completely are skipped and the next one is shortened: with vectors of
            // 100 and 50 bytes and n = 120, the second resumes 20 bytes in, with 30 left.
            while (first < vectors.size() && done >= vectors[first].iov_len)
                done -= vectors[first++].iov_len;
            if (first < vectors.size()) {
                vectors[first].iov_base = static_cast<std::uint8_t*>(vectors[first].iov_base) + done;
                vectors[first].iov_len -= done;
            }
        }
    }
}

FileBytes PictureFile::readAll()
{
    FileBytes result;
    result.m_size = static_cast<std::size_t>(m_size);
    // An empty file gives null data and size 0, so bytes() is an empty span.
    if (result.m_size == 0)
        return result;
    // The memory comes from malloc or aligned_alloc, and FileBytes::Free releases it with
    // std::free.
    result.m_data.reset(allocateUntouched(result.m_size));
    const std::span<std::uint8_t> all(result.m_data.get(), result.m_size);
    read(0, std::span(&all, 1));
    return result;
}

void PictureFile::Finish()
{
    struct stat after {};
    // Any change of size, or of modification time down to the nanosecond, makes the bytes already
    // read untrustworthy.
    if (::fstat(m_fd, &after) != 0 || std::uint64_t(after.st_size) != m_size || after.st_mtim.tv_sec != m_modifiedSeconds ||
        after.st_mtim.tv_nsec != m_modifiedNanoseconds)
        throw EReadError(std::string(msg::streamRead));
}

FileBytes readPictureFile(const std::string& fileName, std::uint64_t maxSize)
{
    PictureFile file(fileName, maxSize);
    FileBytes bytes = file.readAll();
    file.Finish();
    return bytes;
}

void writeFileAtomically(const std::string& fileName, const std::function<void(const ByteSink&)>& write)
{
    namespace fs = std::filesystem;
    const auto cannotCreate = [&] { return EFCreateError(msg::cannotCreateFile(fileName)); };

    // Writing through a link replaces what it points at, not the link.
    std::string target = fileName;
    struct stat linkInfo {};
    // lstat does not follow links; weakly_canonical resolves one so that the temporary lies beside
    // the real file and the rename replaces it.
    if (::lstat(fileName.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(fileName, error);
        if (error)
            throw cannotCreate();
        target = resolved.string();
    }

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // An existing target that is a folder or not writable is refused, even though the rename
    // itself would only need rights on the folder.
    if (exists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
        throw cannotCreate();

    const fs::path targetPath(target);
    fs::path folder = targetPath.parent_path();
    // A bare name means the current folder.
    if (folder.empty())
        folder = ".";
    // The temporary is hidden and lies in the target's own folder, so the rename stays within one
    // file system.
    std::string hiddenName(".");
    hiddenName += targetPath.filename().string();
    hiddenName += ".XXXXXX";
    std::string temporary = (folder / hiddenName).string();
    FileDescriptor file(temporary_files::create(temporary));
    if (file.get() < 0)
        throw cannotCreate();

    try {
        // An existing file's permission bits carry over; a new one gets 0666 less the umask, so a
        // umask of 022 gives 0644.
        const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
        ::fchmod(file.get(), mode);
        BufferedFileWriter writer(file.get());
        write([&](std::span<const std::uint8_t> data) { writer.write(data); });
        // Flushing before close writes the last partial buffer; close is checked because write
        // errors can first appear there.
        writer.flush();
        if (!file.close())
            throw EWriteError(std::string(msg::streamWrite));
        // The rename comes only after every byte is written and the file closed, and it replaces
        // the target in one step.
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw cannotCreate();
        temporary_files::forget(temporary);
    } catch (...) {
        ::unlink(temporary.c_str());
        temporary_files::forget(temporary);
        throw;
    }
}
