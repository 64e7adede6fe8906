#pragma once

// Files that are not picture files although their names say so, made in a test's own folder,
// and a way to change a file while it is being read. Shared by the loading and the command-line
// tests.

#include "platform/graphics/TGraphic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace special_files {

struct SpecialFile {
    std::string what;
    std::string path;
};

// A named pipe nobody writes to (opening it for reading the usual way waits for ever), links to
// endless devices, a socket and a link to a folder. A case the system cannot make here fails the
// test.
inline std::vector<SpecialFile> makeSpecialFiles(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::vector<SpecialFile> files;
    const auto add = [&](const std::string& what, const fs::path& path, bool made) {
        if (made)
            files.push_back({what, path.string()});
        else
            ADD_FAILURE() << "cannot make " << what << " at " << path;
    };
    add("a pipe without a writer", dir / "pipe.bmp", ::mkfifo((dir / "pipe.bmp").c_str(), 0600) == 0);
    for (const auto& [name, device] : {std::pair{"zero.bmp", "/dev/zero"}, {"random.emf", "/dev/urandom"},
                                       {"null.ico", "/dev/null"}}) {
        std::error_code error;
        fs::create_symlink(device, dir / name, error);
        add(std::string("a link to ") + device, dir / name, !error);
    }
    {
        const fs::path path = dir / "socket.wmf";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool made = fd >= 0 && text.size() < sizeof address.sun_path &&
                          (text.copy(address.sun_path, text.size()),
                           ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        if (fd >= 0)
            ::close(fd); // the socket file stays
        add("a socket", path, made);
    }
    {
        std::error_code error;
        fs::create_directory(dir / "folder");
        fs::create_directory_symlink(dir / "folder", dir / "folder.bmp", error);
        add("a link to a folder", dir / "folder.bmp", !error);
    }
    return files;
}

// While alive, each read of the file at path changes it by the action after its size was taken
// and before its first byte is read. Other files are read as they are.
class ChangeBeforeRead {
public:
    ChangeBeforeRead(std::function<void(const std::string& path)> action, std::string path)
    {
        picture_file_testing::setBeforeRead([action = std::move(action), path = std::move(path)](int fd) {
            struct stat opened {}, named {};
            if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                opened.st_ino == named.st_ino)
                action(path);
        });
    }
    ~ChangeBeforeRead() { picture_file_testing::setBeforeRead({}); }
    ChangeBeforeRead(const ChangeBeforeRead&) = delete;
    ChangeBeforeRead& operator=(const ChangeBeforeRead&) = delete;
};

// Ways another program changes a file while we read it.
struct Change {
    const char* what;
    std::function<void(const std::string& path)> apply;
};
inline std::vector<Change> changesWhileReading()
{
    namespace fs = std::filesystem;
    return {
        {"cut to half", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }},
        {"cut to nothing", [](const std::string& path) { fs::resize_file(path, 0); }},
        {"grown", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) + 100); }},
    };
}

} // namespace special_files
