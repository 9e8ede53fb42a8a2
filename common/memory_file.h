// What makes a file a memory file, one rule for the bus driver and kovra-sim:
// a regular file that stands in for the physical address space, as kovra-sim
// or `truncate` makes it, is of exactly the size the driver maps and has data
// only where the driver and the simulator write (their blocks), holes
// everywhere else. Any other file (a data file, an image, a file of zeros
// written out) is no memory file: the driver's register writes and the
// simulator's answers would overwrite what it holds, so it is refused before
// anything is mapped or changed.
//
// A file seen through overlayfs is refused as well: the lock that gives the
// memory file one engine and one simulator is taken on the overlay's inode,
// which the same bytes reached under the upper directory's name do not share.
#ifndef KOVRA_MEMORY_FILE_H
#define KOVRA_MEMORY_FILE_H

#include <cstddef>
#include <cstdint>

namespace kovra {

// Data is looked for in whole pieces of this size around each block, so that
// a file system that allocates more than a page at a time (huge pages on
// tmpfs, large blocks) still passes.
constexpr uint64_t kMemoryFileGranule = uint64_t(1) << 21;

// Whether the open file `fd` is a memory file of `size` bytes whose data lies
// only within `blocks` ({base, length} each). False with one clause in why
// ("it holds data at 0x0, ..."), which the caller puts after the file's name.
// Reads nothing of the file's contents and changes nothing.
bool isMemoryFile(int fd, uint64_t size, const uint64_t (*blocks)[2], size_t count, char *why,
                  size_t whySize);
template <size_t N>
bool isMemoryFile(int fd, uint64_t size, const uint64_t (&blocks)[N][2], char *why, size_t whySize)
{
    return isMemoryFile(fd, size, blocks, N, why, whySize);
}

} // namespace kovra

#endif
