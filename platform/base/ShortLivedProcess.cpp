#include "platform/base/ShortLivedProcess.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace short_lived_process {

void preferLargePages()
{
    // Under the address sanitizer, whose allocator is another, the block kept below would only
    // be reported as a leak.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t largePage = std::size_t(2) << 20;
    // What the heap grows by at once, taken in large pages: more than drawing a thumbnail uses.
    constexpr std::size_t reserve = std::size_t(8) << 20;
    // Threads allocate from the one heap rather than from areas of their own, each of which
    // would be fresh memory in small pages.
    ::mallopt(M_ARENA_MAX, 1);
    // Blocks up to this size come from the heap rather than from mappings of their own, and
    // memory freed at the heap's end stays there for the next blocks.
    ::mallopt(M_MMAP_THRESHOLD, int(reserve / 2));
    ::mallopt(M_TRIM_THRESHOLD, int(2 * reserve));
    // The heap ends where the allocator's blocks took it, and only whole 2 MB pages at 2 MB
    // boundaries come as one: a block that is never freed nor touched fills the free space up
    // to the next boundary, so that the next block starts on it.
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t top = end - ::mallinfo2().keepcost;
    const std::uintptr_t boundary = (top + largePage - 1) & ~(largePage - 1);
    constexpr std::size_t blockHeader = 2 * sizeof(std::size_t);
    // (Through a volatile pointer, or the compiler leaves out a block nobody uses.)
    void* volatile block = nullptr;
    if (boundary - top > 4 * blockHeader)
        block = ::malloc(boundary - top - 2 * blockHeader);
    // The heap grows by the reserve at once; the block that made it grow goes back at once.
    ::mallopt(M_TOP_PAD, int(reserve));
    block = ::malloc(largePage);
    ::free(block);
    ::mallopt(M_TOP_PAD, int(largePage));
    const auto grown = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (grown > boundary)
        ::madvise(reinterpret_cast<void*>(boundary), grown - boundary, MADV_HUGEPAGE);
#endif
}

[[noreturn]] void end(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    std::exit(status);
#else
    std::_Exit(status);
#endif
}

} // namespace short_lived_process
