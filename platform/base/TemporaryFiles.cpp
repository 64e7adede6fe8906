#include "platform/base/TemporaryFiles.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace temporary_files {
namespace {

std::mutex& lock()
{
    static std::mutex instance;
    return instance;
}

std::vector<std::string>& listed()
{
    static std::vector<std::string> instance;
    return instance;
}

} // namespace

int create(std::string& pathTemplate)
{
    // Everything that may allocate comes first, so that the name is listed whenever the file exists.
    std::string name(pathTemplate.size(), '\0');
    const std::lock_guard guard(lock());
    listed().reserve(listed().size() + 1);
    const int fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    if (fd >= 0) {
        std::copy(pathTemplate.begin(), pathTemplate.end(), name.begin());
        listed().push_back(std::move(name));
    }
    return fd;
}

void forget(const std::string& path)
{
    const std::lock_guard guard(lock());
    auto& names = listed();
    const auto found = std::find(names.begin(), names.end(), path);
    if (found != names.end())
        names.erase(found);
}

void removeAllAndHold()
{
    lock().lock();
    for (const std::string& name : listed())
        ::unlink(name.c_str());
}

} // namespace temporary_files
