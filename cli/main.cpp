#include "cli/core/PlainCli.h"
#include "cli/core/StopSignals.h"
#include "platform/base/ShortLivedProcess.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The folder of this program's file, links resolved; empty when the system does not say.
std::string programFolder()
{
    std::array<char, 4096> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    const std::string file(path.data(), std::size_t(length));
    return file.substr(0, file.rfind('/'));
}

// Everything that draws (icons, metafiles, PNG, sizes, batches) lives in a module that links
// Qt, loaded only when needed: loading Qt's libraries costs more than graying a large bitmap.
// The module sits where the install puts it relative to this program, or beside it in a build.
int runDrawingModule(int argc, char** argv)
{
    const std::string folder = programFolder();
    for (const std::string& module : {folder + "/" PALLORIN_DRAWING_MODULE_FROM_BIN,
                                      folder + "/" PALLORIN_DRAWING_MODULE}) {
        if (folder.empty() || ::access(module.c_str(), F_OK) != 0)
            continue;
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Main = int (*)(int, char**);
        const auto run = handle ? reinterpret_cast<Main>(::dlsym(handle, "pallorin_cli_drawing_main")) : nullptr;
        if (!run) {
            const char* error = ::dlerror();
            std::cerr << "pallorin-cli: cannot load " << module << ": " << (error ? error : "no entry point")
                      << '\n';
            return 1;
        }
        return run(argc, argv);
    }
    std::cerr << "pallorin-cli: cannot find " << PALLORIN_DRAWING_MODULE << " in "
              << folder + "/" PALLORIN_DRAWING_MODULE_FROM_BIN << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto status = runWithoutDrawing(args, std::cout, std::cerr, removeTemporaryFilesOnSignals);
    if (!status) {
        short_lived_process::preferLargePages();
        short_lived_process::end(runDrawingModule(argc, argv));
    }
    std::cout.flush();
    return *status;
}
