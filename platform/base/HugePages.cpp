#include "platform/base/HugePages.h"

#include <cstdint>
#include <limits>

#include <sys/mman.h>

namespace {

constexpr std::size_t hugePage = std::size_t(1) << 21;

} // namespace

HugePageArea mapHugePageArea(std::size_t size) noexcept
{
    if (size == 0 || size > std::numeric_limits<std::size_t>::max() - 2 * hugePage)
        return {};
    const std::size_t length = (size + hugePage - 1) & ~(hugePage - 1);
    // One page more than needed, so an aligned start lies inside; the slack on either side goes
    // back.
    void* const mapped = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {};
    const auto first = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (first + hugePage - 1) & ~std::uintptr_t(hugePage - 1);
    if (start > first)
        ::munmap(mapped, start - first);
    if (const std::uintptr_t end = first + length + hugePage; end > start + length)
        ::munmap(reinterpret_cast<void*>(start + length), end - (start + length));
#if defined(MADV_HUGEPAGE)
    // Only a hint: refused where the system has no such pages, and the memory then comes in
    // 4 KiB pages as usual.
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
#endif
    return {reinterpret_cast<void*>(start), length};
}

void unmapHugePageArea(HugePageArea area) noexcept
{
    if (area.start)
        ::munmap(area.start, area.length);
}
