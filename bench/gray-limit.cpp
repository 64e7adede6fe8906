// The least a gray conversion of a bitmap file can cost, for bench/compare-cli.sh: the whole
// file read with one call, the gray rule applied in place (pixels of the bottom-left colour
// spared; at 8 bpp worked out once per colour table entry, then one lookup per pixel) and the
// file written with one call. Only what the comparison uses is read: uncompressed 8, 24 and
// 32-bit bitmaps with a 40-byte header. No checks beyond that; not for untrusted files.
//
// Usage: gray-limit INPUT OUTPUT [BRIGHTNESS]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::uint32_t u32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

int level(int sum, int brightness)
{
    return std::clamp(sum / 3 + brightness, 0, 255);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int brightness = argc > 3 ? std::atoi(argv[3]) : 0;
    const int in = open(argv[1], O_RDONLY);
    struct stat info {};
    if (in < 0 || fstat(in, &info) != 0)
        return 1;
    // Fresh pages, in 2 MiB pages where the system offers them, as the program's own pixels are.
    const std::size_t size = std::size_t(info.st_size);
    void* mapped = mmap(nullptr, size + (std::size_t(2) << 20), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return 1;
    const std::uintptr_t hugePage = std::uintptr_t(1) << 21;
    auto* const file = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(mapped) + hugePage - 1) & ~(hugePage - 1));
    madvise(file, size, MADV_HUGEPAGE);
    if (read(in, file, size) != ssize_t(size))
        return 1;
    close(in);

    std::uint8_t* const bits = file + u32(&file[10]);
    const int width = int(u32(&file[18]));
    const int rawHeight = int(u32(&file[22]));
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    const int bpp = file[28];
    const std::size_t stride = (std::size_t(width) * std::size_t(bpp) + 31) / 32 * 4;
    // The bottom-left pixel: the last row of a bottom-up file is its first.
    const std::uint8_t* corner = bits + (rawHeight < 0 ? stride * std::size_t(height - 1) : 0);

    if (bpp == 8) {
        const std::uint8_t* table = file + 54;
        const int entries = 256;
        std::uint8_t map[256];
        for (int i = 0; i < entries; ++i) {
            const std::uint8_t* c = table + 4 * i;
            if (i == corner[0] || (c[0] == table[4 * corner[0]] && c[1] == table[4 * corner[0] + 1] &&
                                   c[2] == table[4 * corner[0] + 2])) {
                map[i] = std::uint8_t(i);
                continue;
            }
            const int g = level(c[0] + c[1] + c[2], brightness);
            int best = 0, bestDistance = 1 << 30;
            for (int j = 0; j < entries; ++j) {
                const std::uint8_t* t = table + 4 * j;
                const int d = (t[0] - g) * (t[0] - g) + (t[1] - g) * (t[1] - g) + (t[2] - g) * (t[2] - g);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = j;
                }
            }
            map[i] = std::uint8_t(best);
        }
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = bits + stride * std::size_t(y);
            for (int x = 0; x < width; ++x)
                row[x] = map[row[x]];
        }
    } else {
        const int size = bpp / 8;
        const std::uint8_t b0 = corner[0], g0 = corner[1], r0 = corner[2];
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = bits + stride * std::size_t(y);
            for (int x = 0; x < width; ++x, p += size) {
                if (p[0] == b0 && p[1] == g0 && p[2] == r0)
                    continue;
                p[0] = p[1] = p[2] = std::uint8_t(level(p[0] + p[1] + p[2], brightness));
            }
        }
    }

    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, file, size) != ssize_t(size))
        return 1;
    return close(out) == 0 ? 0 : 1;
}
