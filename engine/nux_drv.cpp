// Bus driver of the dual-port RAM (see nux_drv.h).
//
// The device is /dev/mem, or the file named by KOVRA_MEM_DEVICE: a sparse file
// of at least kMemFileMinSize bytes that stands in for the physical address
// space, mapped at the same offsets, so the driver runs unchanged on a
// development machine, register read-backs included.
#include "engine/nux_drv.h"

#include "engine/image_layout.h"

#include <cerrno>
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
    // secure_getenv: a privileged (set-user-ID) process ignores the variable.
    const char *path = secure_getenv("KOVRA_MEM_DEVICE");
    return (path != nullptr && path[0] != '\0') ? path : "/dev/mem";
}

// The real physical memory: /dev/mem by name, or any node of the mem device.
bool isPhysicalMemory(const char *path)
{
    if (std::strcmp(path, "/dev/mem") == 0)
        return true;
    struct stat st;
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 &&
           minor(st.st_rdev) == 1;
}

// Reads a small system file whole (the device-tree string list holds NULs).
size_t readSmallFile(const char *path, char *buf, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    return size_t(n);
}

bool containsBytes(const char *buf, size_t len, const char *needle)
{
    size_t n = std::strlen(needle);
    for (size_t i = 0; i + n <= len; ++i)
        if (std::memcmp(buf + i, needle, n) == 0)
            return true;
    return false;
}

// True when this machine identifies as an i.MX 6 by its device tree or its
// SoC id.
bool machineIsImx6()
{
    char buf[1024];
    size_t n = readSmallFile("/proc/device-tree/compatible", buf, sizeof buf);
    if (n > 0 && containsBytes(buf, n, "fsl,imx6"))
        return true;
    n = readSmallFile("/sys/devices/soc0/soc_id", buf, sizeof buf);
    return n > 0 && std::strncmp(buf, "i.MX6", 5) == 0;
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

volatile uint8_t *mapBlock(int fd, const Mapping &m, int index)
{
    if (index == failMapIndex)
        return nullptr;
    void *p = mmap(nullptr, m.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(m.base));
    return p == MAP_FAILED ? nullptr : static_cast<volatile uint8_t *>(p);
}

int failed()
{
    puts("map_imx_regs failed");
    fflush(stdout);
    return NUX_ERR;
}

} // namespace

void nux_drv_fail_map_for_test(int index)
{
    failMapIndex = index;
}

extern "C" int imx_init_drv(void)
{
    // A second start begins from nothing mapped.
    unmapAll();

    const char *path = devicePath();
    if (isPhysicalMemory(path) && !machineIsImx6()) {
        // A PC must never have its own physical memory written.
        printf("nux_drv: this machine is not an i.MX 6, so %s is not opened and nothing is "
               "mapped (KOVRA_MEM_DEVICE names a memory file to use instead)\r\n",
               path);
        printf("Open %s failed.\r\n", path);
        return failed();
    }

    int fd = open(path, O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        printf("Open %s failed.\r\n", path);
        return failed();
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < off_t(kMemFileMinSize)) {
        // Touching a mapping past the end of a file would kill the process.
        printf("nux_drv: %s holds %lld bytes, fewer than the 0x%08x a memory file needs\r\n", path,
               static_cast<long long>(st.st_size), unsigned(kMemFileMinSize));
        close(fd);
        printf("Open %s failed.\r\n", path);
        return failed();
    }
    printf("Open %s sucessed:fd=%d\r\n", path, fd);

    for (int i = 0; i < kMappingCount; ++i) {
        const Mapping &m = kMappings[i];
        *m.slot = mapBlock(fd, m, i);
        if (*m.slot == nullptr) {
            printf("Map %s failed.\n\r", m.name);
            close(fd);
            unmapAll();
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
