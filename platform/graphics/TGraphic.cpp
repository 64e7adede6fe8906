#include "platform/graphics/TGraphic.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files from this size on are mapped rather than copied into a buffer.
constexpr std::size_t mapThreshold = 1 << 20;
constexpr std::size_t writeBufferSize = 1 << 18;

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
    // Closes now and reports whether the system accepted everything written.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

class Mapping {
public:
    Mapping(void* address, std::size_t size) : m_address(address), m_size(size) {}
    ~Mapping()
    {
        if (m_address != MAP_FAILED)
            ::munmap(m_address, m_size);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

private:
    void* m_address;
    std::size_t m_size;
};

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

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
        if (m_buffer.size() + data.size() > writeBufferSize)
            flush();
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

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void TGraphic::SetWidth(int) {}
void TGraphic::SetHeight(int) {}

void TGraphic::SetTransparent(bool value)
{
    if (value == m_transparent)
        return;
    m_transparent = value;
    Changed(this);
}

void TGraphic::Changed(TObject*)
{
    if (OnChange)
        OnChange(this);
}

void TGraphic::SaveToSink(const ByteSink& sink) const
{
    const std::vector<std::uint8_t> bytes = SaveToBytes();
    if (!bytes.empty())
        sink(bytes);
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode))
        throw EFOpenError(msg::cannotOpenFile(fileName));

    const auto size = static_cast<std::size_t>(info.st_size);
    if (S_ISREG(info.st_mode) && size >= mapThreshold) {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
        if (address != MAP_FAILED) {
            Mapping mapping(address, size);
            ::madvise(address, size, MADV_SEQUENTIAL);
            LoadFromBytes(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(address), size));
            return;
        }
    }

    std::vector<std::uint8_t> bytes;
    if (S_ISREG(info.st_mode)) {
        bytes.resize(size);
        if (!readAll(file.get(), bytes.data(), size))
            throw EReadError(std::string(msg::streamRead));
    } else {
        // A pipe or device: read until it ends.
        std::uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw EReadError(std::string(msg::streamRead));
            if (n == 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    LoadFromBytes(bytes);
}

void TGraphic::SaveToFile(const std::string& fileName) const
{
    namespace fs = std::filesystem;
    const auto cannotCreate = [&] { return EFCreateError(msg::cannotCreateFile(fileName)); };

    // Writing through a link replaces what it points at, not the link.
    std::string target = fileName;
    struct stat linkInfo {};
    if (::lstat(fileName.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(fileName, error);
        if (error)
            throw cannotCreate();
        target = resolved.string();
    }

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
        throw cannotCreate();

    const fs::path targetPath(target);
    fs::path folder = targetPath.parent_path();
    if (folder.empty())
        folder = ".";
    std::string hiddenName(".");
    hiddenName += targetPath.filename().string();
    hiddenName += ".XXXXXX";
    std::string temporary = (folder / hiddenName).string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        throw cannotCreate();

    try {
        const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
        ::fchmod(file.get(), mode);
        BufferedFileWriter writer(file.get());
        SaveToSink([&](std::span<const std::uint8_t> data) { writer.write(data); });
        writer.flush();
        if (!file.close())
            throw EWriteError(std::string(msg::streamWrite));
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw cannotCreate();
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}
