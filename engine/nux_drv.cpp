// Bus driver of the dual-port RAM (see nux_drv.h).
//
// The device is /dev/mem, or the file named by KOVRA_MEM_DEVICE: a memory file
// (common/memory_file.h: sparse, of exactly kMemFileMinSize bytes) that stands
// in for the physical address space, mapped at the same offsets, so the driver
// runs unchanged on a development machine, register read-backs included.
// Nothing else is ever mapped: a mistyped name must not overwrite a partition,
// a device or a data file.
// The driver owns the dual-port RAM exclusively from a successful start to
// imx_deinit_drv: two programs driving the chip-in-use line and writing the
// chips would corrupt each other's exchange.
#include "engine/nux_drv.h"

#include "common/device_tree.h"
#include "common/memory_file.h"
#include "common/owner_lock.h"
#include "engine/image_layout.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace kovra;

namespace {

volatile uint8_t *eim_base_map;
volatile uint8_t *ccm_ccgr_base_map;
volatile uint8_t *cs0_base_map;
volatile uint8_t *cs1_base_map;
volatile uint8_t *iomux_base_map;
volatile uint8_t *gpio5_base_map;

int failMapIndex = -1;

struct Mapping {
    const char *name; // as printed
    uint32_t base;
    uint32_t length;
    volatile uint8_t **slot;
};

// The six mappings in the order imx_init_drv makes them.
const Mapping kMappings[] = {
    {"EIM_BASE", kEimBase, kEimMapLen, &eim_base_map},
    {"CCM_CCGR_BASE", kCcmBase, kCcmMapLen, &ccm_ccgr_base_map},
    {"CS0_MEM_BASE", kCs0Base, kChipWindowLen, &cs0_base_map},
    {"CS1_MEM_BASE", kCs1Base, kChipWindowLen, &cs1_base_map},
    {"IOMUXC_BASE", kIomuxcBase, kIomuxcMapLen, &iomux_base_map},
    {"GPIO_5_BASE", kGpio5Base, kGpio5MapLen, &gpio5_base_map},
};
constexpr int kMappingCount = int(sizeof kMappings / sizeof kMappings[0]);

struct EimRegister {
    const char *name; // as printed
    uint32_t offset;
    uint32_t value;
};

// Chip-select timing of both chips, written in this order.
const EimRegister kEimRegisters[] = {
    {"EIM_CS0GCR1", kEimCs0Gcr1, kEimGcr1Value}, {"EIM_CS0RCR1", kEimCs0Rcr1, kEimRcr1Value},
    {"EIM_CS0RCR2", kEimCs0Rcr2, kEimRcr2Value}, {"EIM_CS0WCR1", kEimCs0Wcr1, kEimWcr1Value},
    {"EIM_CS1GCR1", kEimCs1Gcr1, kEimGcr1Value}, {"EIM_CS1RCR1", kEimCs1Rcr1, kEimRcr1Value},
    {"EIM_CS1RCR2", kEimCs1Rcr2, kEimRcr2Value}, {"EIM_CS1WCR1", kEimCs1Wcr1, kEimWcr1Value},
};

volatile uint32_t &reg32(volatile uint8_t *block, uint32_t offset)
{
    // Register blocks are page aligned and every offset is a multiple of 4.
    return *static_cast<volatile uint32_t *>(static_cast<volatile void *>(block + offset));
}

unsigned long addressOf(volatile uint8_t *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

const char *devicePath()
{
    // secure_getenv differs from getenv only in a set-user-ID, set-group-ID or
    // file-capability process; plain root honours the variable.
    const char *path = secure_getenv("KOVRA_MEM_DEVICE");
    return (path != nullptr && path[0] != '\0') ? path : "/dev/mem";
}

bool isMemDevice(const struct stat &st)
{
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 1;
}

// One owner of the dual-port RAM, held from a successful start to the stop.
OwnerLock ramOwner;

int failed()
{
    puts("map_imx_regs failed");
    fflush(stdout);
    return NUX_ERR;
}

// After the line that says why, the failure the Part's messages give for a
// device that cannot be opened.
int refuse(const char *path)
{
    printf("Open %s failed.\r\n", path);
    return failed();
}

void sayNotImx6(const char *path)
{
    printf("nux_drv: this machine is not an i.MX 6 of the driver's memory map (6Quad, "
           "6QuadPlus, 6DualLite, 6Solo), so %s is not opened and nothing is mapped "
           "(KOVRA_MEM_DEVICE names a memory file to use instead)\r\n",
           path);
}

// Decides whether `path` may be driven, before anything is opened: the real
// /dev/mem on an i.MX 6, or a regular file (a memory file, which is checked
// once it is open). A symbolic link is not followed: a link planted in a
// shared directory must not turn a memory file into a partition or a device.
// Fills *st from lstat; false after printing the line that says why.
bool acceptDevice(const char *path, struct stat *st, bool *physical)
{
    if (lstat(path, st) != 0) {
        // On a PC without the node, the real reason first.
        if (std::strcmp(path, "/dev/mem") == 0 && !nux_drv_machine_is_imx6(""))
            sayNotImx6(path);
        return false;
    }
    *physical = isMemDevice(*st);
    if (*physical) {
        if (nux_drv_machine_is_imx6(""))
            return true;
        // A PC must never have its own physical memory written.
        sayNotImx6(path);
        return false;
    }
    const char *kind = nullptr;
    if (S_ISLNK(st->st_mode))
        kind = "a symbolic link (name the memory file itself)";
    else if (S_ISBLK(st->st_mode))
        kind = "a block device";
    else if (S_ISCHR(st->st_mode))
        kind = "a character device other than /dev/mem";
    else if (S_ISFIFO(st->st_mode))
        kind = "a FIFO";
    else if (S_ISSOCK(st->st_mode))
        kind = "a socket";
    else if (S_ISDIR(st->st_mode))
        kind = "a directory";
    else if (!S_ISREG(st->st_mode))
        kind = "not a regular file";
    if (kind != nullptr) {
        printf("nux_drv: %s is %s; only /dev/mem or a memory file of 0x%08x bytes is driven, "
               "so nothing is opened\r\n",
               path, kind, unsigned(kMemFileMinSize));
        return false;
    }
    return true;
}

// A regular file is driven only when it is a memory file: the register writes
// and the chip-in-use line would otherwise change the bytes of whatever file
// was named (a data file, a disk image of the right size). False after
// printing the line that says why; nothing is mapped or written before.
bool isMemoryFileOpen(const char *path, int fd)
{
    char why[320];
    if (isMemoryFile(fd, kMemFileMinSize, kMappedBlocks, why, sizeof why))
        return true;
    printf("nux_drv: %s is not a memory file: %s; nothing is mapped\r\n", path, why);
    return false;
}

// Takes the dual-port RAM for this process, `fd` being the device opened;
// false after printing why not. A memory file is locked in itself, so that
// every name of it meets the one lock; /dev/mem in root's lock directory.
bool takeOwnership(const char *path, int fd, bool physical)
{
    const OwnerLock::Result r =
        physical ? ramOwner.takeInDirectory(kPhysicalMemoryLockDir, kPhysicalMemoryLockName,
                                            OwnerLock::kEngine)
                 : ramOwner.take(fd, OwnerLock::kEngine);
    switch (r) {
    case OwnerLock::kTaken:
        return true;
    case OwnerLock::kHeld:
        if (ramOwner.holderPid > 0)
            printf("nux_drv: %s is in use by another program (pid %d); only one program may "
                   "drive the dual-port RAM.\r\n",
                   path, ramOwner.holderPid);
        else
            printf("nux_drv: %s is in use by another program; only one program may drive the "
                   "dual-port RAM.\r\n",
                   path);
        return false;
    case OwnerLock::kError:
        break;
    }
    const char *why =
        ramOwner.problem != nullptr ? ramOwner.problem : std::strerror(ramOwner.errorNumber);
    if (physical)
        printf("nux_drv: cannot take the lock file %s/%s for %s: %s; only one program may drive "
               "the dual-port RAM, so nothing is mapped\r\n",
               kPhysicalMemoryLockDir, kPhysicalMemoryLockName, path, why);
    else
        printf("nux_drv: cannot lock %s: %s; only one program may drive the dual-port RAM, so "
               "nothing is mapped\r\n",
               path, why);
    return false;
}

void unmap(volatile uint8_t **slot, uint32_t length)
{
    if (*slot != nullptr)
        munmap(const_cast<uint8_t *>(*slot), length);
    *slot = nullptr;
}

void unmapAll()
{
    for (const Mapping &m : kMappings)
        unmap(m.slot, m.length);
}

volatile uint8_t *mapBlock(int fd, const Mapping &m, uint64_t base, int index)
{
    if (index == failMapIndex)
        return nullptr;
    void *p = mmap(nullptr, m.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(base));
    return p == MAP_FAILED ? nullptr : static_cast<volatile uint8_t *>(p);
}

// What the driver maps of a chip must fit in a stand-in's window.
static_assert(kChipWindowLen <= kStandInMinWindow, "a stand-in window holds a chip window");

// Where each mapping is made: at its true address, except that on the real
// /dev/mem the device tree's stand-in (device_tree.h), when it passes every
// rule, moves the two chip windows into RAM set aside for them. A register
// never moves: the board's own blocks are programmed where they are.
void placeMappings(const char *root, bool physical, unsigned long long *bases)
{
    for (int i = 0; i < kMappingCount; ++i)
        bases[i] = kMappings[i].base;
    if (!physical)
        return;
    const StandIn standIn = findDpramStandIn(root);
    if (standIn.verdict == StandIn::kNoNode)
        return; // every board's own device tree
    if (standIn.verdict != StandIn::kAccepted) {
        printf("nux_drv: %s; the chip windows stay at 0x%08x and 0x%08x\r\n", standIn.why,
               unsigned(kCs0Base), unsigned(kCs1Base));
        return;
    }
    for (int w = 0; w < 2; ++w)
        if (!standInWindowIsSafe(standIn.base[w], standIn.size[w])) {
            printf("nux_drv: dual-port RAM stand-in %s refused: window %d (0x%llx, 0x%llx bytes) "
                   "is outside the i.MX 6's RAM or over one of its blocks; the chip windows stay "
                   "at 0x%08x and 0x%08x\r\n",
                   standIn.node, w, static_cast<unsigned long long>(standIn.base[w]),
                   static_cast<unsigned long long>(standIn.size[w]), unsigned(kCs0Base),
                   unsigned(kCs1Base));
            return;
        }
    for (int i = 0; i < kMappingCount; ++i) {
        if (kMappings[i].slot == &cs0_base_map)
            bases[i] = standIn.base[0];
        else if (kMappings[i].slot == &cs1_base_map)
            bases[i] = standIn.base[1];
    }
    printf("nux_drv: dual-port RAM stand-in %s: CS0_MEM_BASE at 0x%08llx, CS1_MEM_BASE at "
           "0x%08llx; every register at its true address\r\n",
           standIn.node, static_cast<unsigned long long>(standIn.base[0]),
           static_cast<unsigned long long>(standIn.base[1]));
}

} // namespace

void nux_drv_place_mappings(const char *root, bool physical, unsigned long long bases[6])
{
    static_assert(kMappingCount == 6, "the six mappings");
    placeMappings(root, physical, bases);
}

void nux_drv_fail_map_for_test(int index)
{
    failMapIndex = index;
}

bool nux_drv_machine_is_imx6(const char *root)
{
    return machineIsImx6(root);
}

extern "C" int imx_init_drv(void)
{
    // A second start begins from nothing mapped and nothing owned.
    unmapAll();
    ramOwner.release();

    const char *path = devicePath();
    struct stat named;
    bool physical = false;
    if (!acceptDevice(path, &named, &physical))
        return refuse(path);
    // O_NOFOLLOW and the same inode as checked: the name cannot be swapped for
    // something else between the check and the open.
    int fd = open(path, O_RDWR | O_SYNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 &&
        (fstat(fd, &st) != 0 || st.st_dev != named.st_dev || st.st_ino != named.st_ino)) {
        printf("nux_drv: %s changed while it was being opened; nothing is mapped\r\n", path);
        close(fd);
        fd = -1;
    }
    if (fd >= 0 && !physical && !isMemoryFileOpen(path, fd)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0)
        return refuse(path);
    if (!takeOwnership(path, fd, physical)) {
        close(fd);
        return failed();
    }
    printf("Open %s sucessed:fd=%d\r\n", path, fd);

    unsigned long long bases[kMappingCount];
    placeMappings("", physical, bases);
    for (int i = 0; i < kMappingCount; ++i) {
        const Mapping &m = kMappings[i];
        *m.slot = mapBlock(fd, m, bases[i], i);
        if (*m.slot == nullptr) {
            printf("Map %s failed.\n\r", m.name);
            close(fd);
            unmapAll();
            ramOwner.release();
            return failed();
        }
        printf("Map %s sucessed:%08lx\r\n", m.name, addressOf(*m.slot));
    }
    close(fd); // the mappings stay valid

    volatile uint32_t &gpr1 = reg32(iomux_base_map, kIomuxGpr1);
    uint32_t v = gpr1;
    printf("IOMUX_GPR1 init 0x%x\n", v);
    v = (v & ~kGpr1CsMask) | kGpr1CsConfig;
    gpr1 = v;
    printf("IOMUX_GPR1 write val 0x%x,read back 0x%x\n", v, uint32_t(gpr1));
    unmap(&iomux_base_map, kIomuxcMapLen);

    reg32(ccm_ccgr_base_map, kCcmCcgr6) |= kCcgr6EimClockOn;
    unmap(&ccm_ccgr_base_map, kCcmMapLen);

    // A read-back that differs is only printed: the register may not hold
    // every bit written.
    for (const EimRegister &r : kEimRegisters) {
        volatile uint32_t &reg = reg32(eim_base_map, r.offset);
        reg = r.value;
        printf("%s val 0x%x,read back 0x%x\n", r.name, r.value, uint32_t(reg));
    }
    unmap(&eim_base_map, kEimMapLen);

    reg32(gpio5_base_map, kGpio5Dir) |= kChipInUseMask;
    fflush(stdout);
    return NUX_OK;
}

extern "C" int imx_deinit_drv(void)
{
    // The GPIO5 block stays mapped, as the line keeps its last level.
    unmap(&cs0_base_map, kChipWindowLen);
    unmap(&cs1_base_map, kChipWindowLen);
    ramOwner.release();
    return NUX_OK;
}

extern "C" void *imx_get_psram(int chip)
{
    if (chip > 1) {
        puts("imx_get_psram:Invalid Parms");
        return nullptr;
    }
    volatile uint8_t *window = (chip == 0) ? cs0_base_map : cs1_base_map;
    return const_cast<uint8_t *>(window);
}

extern "C" void imx_lock_psram(void)
{
    if (gpio5_base_map != nullptr)
        reg32(gpio5_base_map, kGpio5Data) |= kChipInUseMask;
}

extern "C" void imx_unlock_psram(void)
{
    if (gpio5_base_map != nullptr)
        reg32(gpio5_base_map, kGpio5Data) &= ~kChipInUseMask;
}

extern "C" void imx_switch_psram(void)
{
    imx_unlock_psram();
    usleep(10);
    imx_lock_psram();
    usleep(10);
    imx_unlock_psram();
    usleep(10);
}
