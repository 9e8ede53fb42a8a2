// See device_tree.h. Every refusal names what it saw: the one who wrote the
// node must be able to tell which rule it broke.
#include "common/device_tree.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kovra {

namespace {

// The i.MX 6 variants whose memory map the driver's addresses describe (EIM
// at 0x021B8000, its chip selects from 0x08000000, DDR from 0x10000000): the
// Quad, the QuadPlus, the DualLite and the Solo, which is a DualLite with
// one core and has its compatible. The 6SoloLite, 6SoloX, 6UltraLite (and
// ULL, ULZ) and 6SLL place their blocks and RAM elsewhere and are refused.
// Each as the kernel names it: the SoC's entry of the root's compatible (the
// very entries its i.MX 6Quad/DualLite machine matches), the SoC driver's
// soc_id, the machine's name on the Hardware line of /proc/cpuinfo.
const char *const kImx6Compatibles[] = {"fsl,imx6q", "fsl,imx6qp", "fsl,imx6dl"};
const char *const kImx6SocIds[] = {"i.MX6Q", "i.MX6QP", "i.MX6DL"};
const char *const kImx6Hardware[] = {"Freescale i.MX6 Quad/DualLite (Device Tree)",
                                     "Freescale i.MX 6Quad/DualLite (Device Tree)"};

bool listHolds(const char *buf, size_t len, const char *want);

template <size_t N> bool oneOf(const char *text, size_t len, const char *const (&names)[N])
{
    for (const char *name : names)
        if (std::strlen(name) == len && std::memcmp(text, name, len) == 0)
            return true;
    return false;
}

bool compatibleIsImx6(const char *buf, size_t len)
{
    for (const char *name : kImx6Compatibles)
        if (listHolds(buf, len, name))
            return true;
    return false;
}

// One line, its newline (or a NUL) not part of it.
bool socIdIsImx6(const char *buf, size_t len)
{
    const size_t n = strnlen(buf, len);
    return oneOf(buf, n > 0 && buf[n - 1] == '\n' ? n - 1 : n, kImx6SocIds);
}

// "Hardware\t: NAME": NAME exactly, without the blanks around it.
bool cpuinfoIsImx6(const char *buf, size_t len)
{
    for (const char *line = buf; line < buf + len;) {
        const char *eol =
            static_cast<const char *>(std::memchr(line, '\n', size_t(buf + len - line)));
        const size_t n = size_t((eol ? eol : buf + len) - line);
        const char *colon = static_cast<const char *>(std::memchr(line, ':', n));
        if (n > 8 && std::strncmp(line, "Hardware", 8) == 0 && colon != nullptr &&
            std::strspn(line + 8, " \t") == size_t(colon - line - 8)) {
            const char *value = colon + 1;
            const char *end = line + n;
            while (value < end && (*value == ' ' || *value == '\t'))
                ++value;
            while (end > value && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
                --end;
            return oneOf(value, size_t(end - value), kImx6Hardware);
        }
        line += n + 1;
    }
    return false;
}

// Where a kernel shows which SoC it runs on, newest first. The first that is
// there decides: a device tree that names another SoC is not outvoted by an
// older file. None there refuses.
struct Imx6Evidence {
    const char *file;
    bool (*names)(const char *buf, size_t len);
};
const Imx6Evidence kImx6Evidence[] = {
    {"/proc/device-tree/compatible", compatibleIsImx6},
    {"/sys/devices/soc0/soc_id", socIdIsImx6},
    {"/proc/cpuinfo", cpuinfoIsImx6},
};

bool fits(int written, size_t size)
{
    return written >= 0 && size_t(written) < size;
}

bool isFile(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A device-tree string list (NUL-separated) that holds `want` as one entry.
// An entry counts only with its NUL inside the property: without it the
// bytes are no string the kernel would match.
bool listHolds(const char *buf, size_t len, const char *want)
{
    for (size_t at = 0; at < len;) {
        const size_t n = strnlen(buf + at, len - at);
        if (at + n >= len)
            break;
        if (n == std::strlen(want) && std::memcmp(buf + at, want, n) == 0)
            return true;
        at += n + 1;
    }
    return false;
}

// Whether the node at `dir` is available as the kernel sees it: no status,
// or a status whose first string is "okay" or "ok". The kernel reads nothing
// after the first string, so "disabled\0okay" is disabled and "okay\0" with
// anything after it is okay, however long. *status gets the first string, or
// as much of it as fits (empty when absent).
bool nodeIsOkay(const char *dir, char *status, size_t size)
{
    char path[PATH_MAX];
    status[0] = '\0';
    if (!fits(std::snprintf(path, sizeof path, "%s/status", dir), sizeof path))
        return false;
    if (!isFile(path))
        return true;
    const size_t n = readSystemFile(path, status, size);
    // A first string that fills the buffer is longer than "okay".
    if (n == 0 || (std::memchr(status, '\0', n) == nullptr && n + 1 >= size))
        return false;
    return std::strcmp(status, "okay") == 0 || std::strcmp(status, "ok") == 0;
}

uint64_t bigEndianCells(const unsigned char *p, int cells)
{
    uint64_t v = 0;
    for (int i = 0; i < cells * 4; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Whether [a, a + n) and [b, b + m) share a byte, as ranges of whole numbers:
// a range whose end passes 2^64 runs on, it does not wrap to the bottom.
bool rangesMeet(uint64_t a, uint64_t n, uint64_t b, uint64_t m)
{
    if (n == 0 || m == 0)
        return false;
    return a <= b ? b - a < n : a - b < m;
}

// #address-cells or #size-cells of the node at `dir`: 1 or 2, else 0.
int cellCount(const char *dir, const char *name)
{
    char path[PATH_MAX];
    unsigned char buf[8];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    if (readSystemFile(path, reinterpret_cast<char *>(buf), sizeof buf) != 4)
        return 0;
    const uint64_t n = bigEndianCells(buf, 1);
    return (n == 1 || n == 2) ? int(n) : 0;
}

StandIn::Verdict refuse(StandIn *s, StandIn::Verdict v, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

StandIn::Verdict refuse(StandIn *s, StandIn::Verdict v, const char *format, ...)
{
    char what[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    std::snprintf(s->why, sizeof s->why, "dual-port RAM stand-in %s refused: %s", s->node, what);
    s->verdict = v;
    return v;
}

// Whether the string list in the file at path holds `want` as one entry, read
// in pieces so that a list of any length is read whole: a node of ours must
// not go uncounted behind a long compatible. As listHolds, an entry counts
// only with its NUL.
bool fileListHolds(const char *path, const char *want)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    const size_t wantLen = std::strlen(want);
    size_t at = 0;    // bytes of the current entry so far
    bool same = true; // the current entry is want's beginning so far
    bool found = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (buf[i] == '\0') {
                found = same && at == wantLen;
                at = 0;
                same = true;
                continue;
            }
            same = same && at < wantLen && buf[i] == want[at];
            ++at;
        }
        if (found)
            break;
    }
    close(fd);
    return found;
}

// Finds the one child of `reserved` whose compatible lists ours; fills s->node.
StandIn::Verdict findNode(const char *reserved, StandIn *s)
{
    DIR *d = opendir(reserved);
    if (d == nullptr)
        return StandIn::kNoNode;
    int found = 0;
    bool pathTooLong = false;
    char path[PATH_MAX];
    while (const dirent *e = readdir(d)) {
        // A path that does not fit is never read cut short: that would be another file.
        if (e->d_name[0] == '.' ||
            !fits(std::snprintf(path, sizeof path, "%s/%s/compatible", reserved, e->d_name),
                  sizeof path) ||
            !fileListHolds(path, kStandInCompatible))
            continue;
        // Every match counts, so a second node is never mistaken for the only one.
        if (found == 0)
            pathTooLong =
                !fits(std::snprintf(s->node, sizeof s->node, "%s/%s", reserved, e->d_name),
                      sizeof s->node);
        ++found;
    }
    closedir(d);
    if (found == 0)
        return StandIn::kNoNode;
    if (found > 1)
        return refuse(s, StandIn::kSeveralNodes, "%d nodes are compatible with %s, one may be",
                      found, kStandInCompatible);
    if (pathTooLong)
        return refuse(s, StandIn::kPathTooLong, "its path is longer than the %zu bytes it may be",
                      sizeof s->node - 1);
    return StandIn::kAccepted;
}

StandIn::Verdict checkNodeFlags(StandIn *s)
{
    char path[sizeof s->node + 32];
    char buf[64];
    if (!nodeIsOkay(s->node, buf, sizeof buf))
        return refuse(s, StandIn::kDisabled, "its status is \"%s\", not \"okay\"", buf);
    std::snprintf(path, sizeof path, "%s/no-map", s->node);
    if (!isFile(path))
        return refuse(s, StandIn::kNotNoMap,
                      "it is not no-map, so the kernel may hand its RAM out itself");
    return StandIn::kAccepted;
}

// The kernel honours /reserved-memory only when it names the root's cells
// and maps straight through (an empty ranges); otherwise it ignores the whole
// node and reserves nothing, whatever its children say.
StandIn::Verdict checkReservedRoot(const char *tree, const char *reserved, StandIn *s)
{
    const int ac = cellCount(reserved, "#address-cells");
    const int sc = cellCount(reserved, "#size-cells");
    if (ac == 0 || sc == 0)
        return refuse(s, StandIn::kMalformedReg,
                      "/reserved-memory has no #address-cells and #size-cells of 1 or 2");
    const int rootAc = cellCount(tree, "#address-cells");
    const int rootSc = cellCount(tree, "#size-cells");
    if (ac != rootAc || sc != rootSc)
        return refuse(s, StandIn::kMalformedReg,
                      "/reserved-memory has #address-cells %d and #size-cells %d, not the root's "
                      "%d and %d, so the kernel ignores it",
                      ac, sc, rootAc, rootSc);
    char path[PATH_MAX];
    char ranges[8];
    if (!fits(std::snprintf(path, sizeof path, "%s/ranges", reserved), sizeof path) ||
        !isFile(path) || readSystemFile(path, ranges, sizeof ranges) != 0)
        return refuse(s, StandIn::kMalformedReg,
                      "/reserved-memory has no empty ranges, so the kernel ignores it");
    return StandIn::kAccepted;
}

// Reads the node's reg: exactly two windows, in the cells its parent names.
StandIn::Verdict readWindows(const char *reserved, StandIn *s)
{
    const int ac = cellCount(reserved, "#address-cells");
    const int sc = cellCount(reserved, "#size-cells");
    char path[sizeof s->node + 32];
    unsigned char reg[128];
    std::snprintf(path, sizeof path, "%s/reg", s->node);
    const size_t len = readSystemFile(path, reinterpret_cast<char *>(reg), sizeof reg);
    const size_t entry = size_t(ac + sc) * 4;
    if (len + 1 >= sizeof reg)
        return refuse(s, StandIn::kMalformedReg,
                      "its reg holds more than the %zu bytes of two windows", 2 * entry);
    if (len == 0 || len % entry != 0)
        return refuse(s, StandIn::kMalformedReg,
                      "its reg holds %zu bytes, no whole number of %zu-byte windows", len, entry);
    if (len / entry != 2)
        return refuse(s, StandIn::kWindowCount, "its reg holds %zu window(s), not two",
                      len / entry);
    for (int i = 0; i < 2; ++i) {
        s->base[i] = bigEndianCells(reg + size_t(i) * entry, ac);
        s->size[i] = bigEndianCells(reg + size_t(i) * entry + size_t(ac) * 4, sc);
    }
    return StandIn::kAccepted;
}

StandIn::Verdict checkWindows(StandIn *s)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uint64_t page = pageSize > 4096 ? uint64_t(pageSize) : 4096;
    // The last byte must be a file offset of /dev/mem and a 32-bit address.
    const uint64_t reach =
        std::min<uint64_t>(uint64_t(std::numeric_limits<off_t>::max()), 0xFFFFFFFFull);
    for (int i = 0; i < 2; ++i) {
        const uint64_t b = s->base[i], n = s->size[i];
        if (b % page != 0 || n % page != 0)
            return refuse(s, StandIn::kUnaligned,
                          "window %d (0x%llx, 0x%llx bytes) is not aligned to the %llu-byte page",
                          i, (unsigned long long)b, (unsigned long long)n,
                          (unsigned long long)page);
        if (n < kStandInMinWindow)
            return refuse(s, StandIn::kTooSmall,
                          "window %d holds 0x%llx bytes, fewer than the 0x%llx a chip needs", i,
                          (unsigned long long)n, (unsigned long long)kStandInMinWindow);
        if (b > reach || n - 1 > reach - b)
            return refuse(s, StandIn::kOutOfReach,
                          "window %d (0x%llx, 0x%llx bytes) ends past 0x%llx", i,
                          (unsigned long long)b, (unsigned long long)n, (unsigned long long)reach);
    }
    if (rangesMeet(s->base[0], s->size[0], s->base[1], s->size[1]))
        return refuse(s, StandIn::kWindowsOverlap, "its two windows overlap");
    return StandIn::kAccepted;
}

// Which window, if any, shares bytes with [first, first + n); -1 for none.
int windowMeeting(const StandIn *s, uint64_t first, uint64_t n)
{
    for (int i = 0; i < 2; ++i)
        if (rangesMeet(first, n, s->base[i], s->size[i]))
            return i;
    return -1;
}

// RAM another node sets aside belongs to its owner (a secure monitor, a
// frame buffer); a no-map region of it is missing from /proc/iomem, so only
// the other nodes' reg tells. A reg too long to read whole is refused.
StandIn::Verdict checkSiblings(const char *reserved, StandIn *s)
{
    const int ac = cellCount(reserved, "#address-cells");
    const int sc = cellCount(reserved, "#size-cells");
    const size_t entry = size_t(ac + sc) * 4;
    const char *ours = std::strrchr(s->node, '/') + 1;
    DIR *d = opendir(reserved);
    if (d == nullptr)
        return refuse(s, StandIn::kMalformedReg, "/reserved-memory cannot be read");
    StandIn::Verdict v = StandIn::kAccepted;
    char path[PATH_MAX];
    unsigned char reg[1024];
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.' || std::strcmp(e->d_name, ours) == 0 ||
            !fits(std::snprintf(path, sizeof path, "%s/%s/reg", reserved, e->d_name),
                  sizeof path) ||
            !isFile(path))
            continue;
        const size_t len = readSystemFile(path, reinterpret_cast<char *>(reg), sizeof reg);
        if (len + 1 >= sizeof reg) {
            v = refuse(s, StandIn::kWindowsOverlap,
                       "the reg of /reserved-memory/%s is longer than the %zu bytes that can be "
                       "checked",
                       e->d_name, sizeof reg - 1);
            break;
        }
        int i = -1;
        uint64_t first = 0, n = 0;
        for (size_t at = 0; i < 0 && at + entry <= len; at += entry) {
            first = bigEndianCells(reg + at, ac);
            n = bigEndianCells(reg + at + size_t(ac) * 4, sc);
            i = windowMeeting(s, first, n);
        }
        if (i >= 0) {
            v = refuse(s, StandIn::kWindowsOverlap,
                       "window %d (0x%llx, 0x%llx bytes) overlaps 0x%llx, 0x%llx bytes of "
                       "/reserved-memory/%s",
                       i, (unsigned long long)s->base[i], (unsigned long long)s->size[i],
                       (unsigned long long)first, (unsigned long long)n, e->d_name);
            break;
        }
    }
    closedir(d);
    return v;
}

// Whether [base, base + size) lies within one range of a memory node's reg.
bool memoryNodeHolds(const char *node, int ac, int sc, uint64_t base, uint64_t size)
{
    char path[PATH_MAX];
    unsigned char reg[256];
    if (!fits(std::snprintf(path, sizeof path, "%s/reg", node), sizeof path))
        return false;
    const size_t len = readSystemFile(path, reinterpret_cast<char *>(reg), sizeof reg);
    const size_t entry = size_t(ac + sc) * 4;
    for (size_t at = 0; at + entry <= len; at += entry) {
        const uint64_t first = bigEndianCells(reg + at, ac);
        const uint64_t n = bigEndianCells(reg + at + size_t(ac) * 4, sc);
        if (base >= first && base - first <= n && size <= n - (base - first))
            return true;
    }
    return false;
}

// Reserved memory is RAM set aside: a window outside every memory node could
// be a device's registers that no driver has claimed, which /proc/iomem would
// not show.
StandIn::Verdict checkInRam(const char *tree, StandIn *s)
{
    const int ac = cellCount(tree, "#address-cells");
    const int sc = cellCount(tree, "#size-cells");
    bool held[2] = {false, false};
    DIR *d = (ac != 0 && sc != 0) ? opendir(tree) : nullptr;
    if (d != nullptr) {
        char node[PATH_MAX];
        char type[32];
        char status[64];
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.' ||
                !fits(std::snprintf(node, sizeof node, "%s/%s/device_type", tree, e->d_name),
                      sizeof node) ||
                readSystemFile(node, type, sizeof type) == 0 || std::strcmp(type, "memory") != 0)
                continue;
            // The kernel leaves a memory node that is not okay out of its RAM.
            if (!fits(std::snprintf(node, sizeof node, "%s/%s", tree, e->d_name), sizeof node) ||
                !nodeIsOkay(node, status, sizeof status))
                continue;
            for (int i = 0; i < 2; ++i)
                held[i] = held[i] || memoryNodeHolds(node, ac, sc, s->base[i], s->size[i]);
        }
        closedir(d);
    }
    for (int i = 0; i < 2; ++i)
        if (!held[i])
            return refuse(s, StandIn::kOutsideRam,
                          "window %d (0x%llx, 0x%llx bytes) is not within the RAM of a memory "
                          "node",
                          i, (unsigned long long)s->base[i], (unsigned long long)s->size[i]);
    return StandIn::kAccepted;
}

// Nothing the kernel lists in /proc/iomem (RAM it uses, a device's registers)
// may lie in a window. Without root the file shows every address as zero:
// then nothing can be checked, and nothing is accepted.
StandIn::Verdict checkIomem(const char *root, StandIn *s)
{
    constexpr size_t kSize = 256 * 1024;
    std::unique_ptr<char[]> buf(new char[kSize]);
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/proc/iomem", root);
    const size_t len = readSystemFile(path, buf.get(), kSize);
    if (len == 0 || len + 1 >= kSize)
        return refuse(s, StandIn::kIomemUnreadable, "%s cannot be read whole", path);
    // Lines after a NUL would go unread by the string functions below.
    if (std::memchr(buf.get(), '\0', len) != nullptr)
        return refuse(s, StandIn::kIomemUnreadable, "%s holds a NUL byte, so it is no text", path);
    bool sawAddress = false;
    char *const end = buf.get() + len;
    for (char *line = buf.get(); line < end;) {
        char *eol = static_cast<char *>(std::memchr(line, '\n', size_t(end - line)));
        if (eol != nullptr)
            *eol = '\0';
        unsigned long long first = 0, last = 0;
        char name[160] = {};
        if (std::sscanf(line, " %llx-%llx : %159[^\n]", &first, &last, name) >= 2) {
            sawAddress = sawAddress || last != 0;
            for (int i = 0; i < 2; ++i)
                if (first < s->base[i] + s->size[i] && s->base[i] <= last)
                    return refuse(s, StandIn::kOverlapsIomem,
                                  "window %d (0x%llx, 0x%llx bytes) overlaps %llx-%llx \"%s\" "
                                  "of %s",
                                  i, (unsigned long long)s->base[i], (unsigned long long)s->size[i],
                                  first, last, name, path);
        }
        line = eol != nullptr ? eol + 1 : end;
    }
    if (!sawAddress)
        return refuse(s, StandIn::kIomemUnreadable,
                      "%s shows no addresses (they are hidden from all but root)", path);
    return StandIn::kAccepted;
}

} // namespace

size_t readSystemFile(const char *path, char *buf, size_t size)
{
    if (size == 0)
        return 0;
    buf[0] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    size_t len = 0;
    while (len + 1 < size) {
        const ssize_t n = read(fd, buf + len, size - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += size_t(n);
    }
    close(fd);
    buf[len] = '\0';
    return len;
}

bool machineIsImx6(const char *root)
{
    char file[PATH_MAX];
    char buf[16384]; // /proc/cpuinfo of a quad core, its Hardware line last
    for (const Imx6Evidence &e : kImx6Evidence) {
        std::snprintf(file, sizeof file, "%s%s", root, e.file);
        const size_t n = readSystemFile(file, buf, sizeof buf);
        if (n > 0)
            return e.names(buf, n);
    }
    return false;
}

StandIn findDpramStandIn(const char *root)
{
    StandIn s;
    char tree[PATH_MAX];
    char reserved[PATH_MAX + 32];
    const char *const trees[] = {"/proc/device-tree", "/sys/firmware/devicetree/base"};
    for (const char *t : trees) {
        std::snprintf(tree, sizeof tree, "%s%s", root, t);
        std::snprintf(reserved, sizeof reserved, "%s/reserved-memory", tree);
        if (isDirectory(reserved))
            break;
    }
    if (findNode(reserved, &s) != StandIn::kAccepted || checkNodeFlags(&s) != StandIn::kAccepted ||
        checkReservedRoot(tree, reserved, &s) != StandIn::kAccepted ||
        readWindows(reserved, &s) != StandIn::kAccepted || checkWindows(&s) != StandIn::kAccepted ||
        checkSiblings(reserved, &s) != StandIn::kAccepted ||
        checkInRam(tree, &s) != StandIn::kAccepted || checkIomem(root, &s) != StandIn::kAccepted)
        return s;
    s.verdict = StandIn::kAccepted;
    return s;
}

} // namespace kovra
