// See memory_file.h.
#include "common/memory_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kovra {

namespace {

constexpr long kOverlayMagic = 0x794c7630; // overlayfs, as statfs names it

// The end of the granule-aligned piece around a block that holds `at`, or 0
// when no block's piece does.
uint64_t allowedEnd(uint64_t at, const uint64_t (*blocks)[2], size_t count)
{
    const uint64_t g = kMemoryFileGranule;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t first = blocks[i][0] / g * g;
        const uint64_t end = (blocks[i][0] + blocks[i][1] + g - 1) / g * g;
        if (at >= first && at < end) {
            // Pieces that touch or overlap are one.
            const uint64_t further = allowedEnd(end, blocks, count);
            return further > end ? further : end;
        }
    }
    return 0;
}

} // namespace

bool isMemoryFile(int fd, uint64_t size, const uint64_t (*blocks)[2], size_t count, char *why,
                  size_t whySize)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        std::snprintf(why, whySize, "it cannot be examined: %s", std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(why, whySize, "it is not a regular file");
        return false;
    }
    struct statfs fs;
    if (fstatfs(fd, &fs) == 0 && long(fs.f_type) == kOverlayMagic) {
        std::snprintf(why, whySize,
                      "it is on overlayfs, whose locks do not reach the file underneath (put it "
                      "on tmpfs such as /dev/shm, or on another file system)");
        return false;
    }
    if (uint64_t(st.st_size) != size) {
        std::snprintf(why, whySize, "it holds %llu bytes, not the 0x%08llx of a memory file",
                      static_cast<unsigned long long>(st.st_size),
                      static_cast<unsigned long long>(size));
        return false;
    }
    // Every stretch of data must lie where the driver or the simulator write;
    // a file system that cannot tell holes reports the whole file as data.
    for (off_t at = 0; uint64_t(at) < size;) {
        const off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // holes to the end
        const off_t hole = data < 0 ? -1 : lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
            std::snprintf(why, whySize, "its holes cannot be told: %s", std::strerror(errno));
            return false;
        }
        const uint64_t end = allowedEnd(uint64_t(data), blocks, count);
        if (end == 0 || uint64_t(hole) > end) {
            std::snprintf(why, whySize,
                          "it holds data at 0x%08llx, where a memory file has none (a memory "
                          "file is sparse, as kovra-sim or truncate -s %lluM makes it)",
                          static_cast<unsigned long long>(end == 0 ? uint64_t(data) : end),
                          static_cast<unsigned long long>(size >> 20));
            return false;
        }
        at = hole;
    }
    lseek(fd, 0, SEEK_SET);
    return true;
}

} // namespace kovra
