// kovra-sim's physical-memory mode: on a test system whose device tree sets
// two windows of RAM aside for the chips (common/device_tree.h), the simulator
// serves them through /dev/mem while it follows the board's real GPIO5 line.
// The same gate as the bus driver's, so the simulator maps exactly the RAM the
// console would; without it nothing is opened. The GPIO5 block is mapped
// read-only: the simulator only watches the line the console drives.
#include "memfile.h"

#include "common/device_tree.h"
#include "engine/image_layout.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sim {

namespace {

const char kPhysicalMemory[] = "/dev/mem";

// Reads errno as it is now, so call it before anything else can change it.
QString sysError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// Goes from checks that touch nothing, through the lock, to opening and mapping. Each failure sets
// error and returns false, with the lock and any mapping given back. The pointers that chip() and
// chipInUseLine() use are set only once all three mappings exist.
bool MemFile::openPhysical(QString *error)
{
    // Drops the mappings and lock of an earlier open, so the object can be opened again.
    close();
    m_path = QString::fromLatin1(kPhysicalMemory);
    if (!kovra::machineIsImx6("")) {
        *error = QStringLiteral("--physical: this machine is not an i.MX 6 of the driver's memory "
                                "map (6Quad, 6QuadPlus, 6DualLite, 6Solo); nothing is opened");
        return false;
    }
    const kovra::StandIn standIn = kovra::findDpramStandIn("");
    if (standIn.verdict == kovra::StandIn::kNoNode) {
        *error = QStringLiteral("--physical: the device tree has no %1 node in "
                                "/reserved-memory, so there is no RAM to serve the chips in "
                                "(a real unit has its chips); nothing is opened")
                     .arg(QLatin1String(kovra::kStandInCompatible));
        return false;
    }
    // Tests for the one good verdict instead of listing the bad ones, so a verdict added later is
    // refused by default.
    if (standIn.verdict != kovra::StandIn::kAccepted) {
        *error = QStringLiteral("--physical: %1; nothing is opened")
                     .arg(QString::fromLocal8Bit(standIn.why));
        return false;
    }
    for (int w = 0; w < 2; ++w)
        if (!kovra::standInWindowIsSafe(standIn.base[w], standIn.size[w])) {
            *error = QStringLiteral("--physical: dual-port RAM stand-in %1 refused: window %2 "
                                    "(0x%3, 0x%4 bytes) is outside the i.MX 6's RAM or over one "
                                    "of its blocks; nothing is opened")
                         .arg(QString::fromLocal8Bit(standIn.node))
                         .arg(w)
                         .arg(qulonglong(standIn.base[w]), 0, 16)
                         .arg(qulonglong(standIn.size[w]), 0, 16);
            return false;
        }
    // The real dual-port RAM's lock, in the simulator's role: one simulator at a time.
    switch (m_owner.takeInDirectory(kovra::kPhysicalMemoryLockDir, kovra::kPhysicalMemoryLockName,
                                    kovra::OwnerLock::kSimulator)) {
    case kovra::OwnerLock::kTaken:
        break;
    case kovra::OwnerLock::kHeld:
        *error = QStringLiteral("--physical: another kovra-sim (pid %1) serves the stand-in")
                     .arg(m_owner.holderPid);
        return false;
    case kovra::OwnerLock::kError:
        *error = QStringLiteral("--physical: cannot take the lock file %1/%2: %3")
                     .arg(QLatin1String(kovra::kPhysicalMemoryLockDir),
                          QLatin1String(kovra::kPhysicalMemoryLockName),
                          m_owner.problem != nullptr
                              ? QString::fromLocal8Bit(m_owner.problem)
                              : QString::fromLocal8Bit(std::strerror(m_owner.errorNumber)));
        return false;
    }
    // Read and write access is needed for the shared writable mappings of the chip windows,
    // although GPIO5 is only read.
    const int fd = ::open(kPhysicalMemory, O_RDWR | O_SYNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    // The order matters: fstat() runs only on a valid descriptor, and st is read only after
    // fstat() succeeded. Character device 1:1 is the memory device on Linux, so another file under
    // that name is refused.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != 1 ||
        minor(st.st_rdev) != 1) {
        *error = fd < 0 ? QStringLiteral("--physical: cannot open /dev/mem: %1").arg(sysError())
                        : QStringLiteral("--physical: /dev/mem is not the memory device");
        if (fd >= 0)
            ::close(fd);
        // Nothing is mapped yet, so releasing the lock is enough here; the later failures go
        // through close(), which unmaps as well.
        m_owner.release();
        return false;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;

    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // mmap() takes only page-aligned offsets, so the mapping starts at the page below and lead is
    // the way back up. A block 0x4000 into a 64 KiB page gives lead 0x4000; one that starts on a
    // page boundary gives 0.
    const uint32_t lead = kovra::kGpio5Base % page;
    void *gpio = mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, off_t(kovra::kGpio5Base - lead));
    if (gpio == MAP_FAILED) {
        *error = QStringLiteral("--physical: cannot map GPIO5 at 0x%1: %2 (the kernel needs "
                                "iomem=relaxed)")
                     .arg(kovra::kGpio5Base, 8, 16, QLatin1Char('0'))
                     .arg(sysError());
        ::close(fd);
        // m_gpioMap is still empty at this point, so close() skips it and releases the lock.
        close();
        return false;
    }
    // Recorded before the chips are mapped, so that close() can unmap it if one of them fails.
    m_gpioMap.base = gpio;
    m_gpioMap.len = page;
    uint8_t *cs0 = map(fd, uint32_t(standIn.base[0]), kovra::kImageSize, &m_chipMap[0], error);
    // Tried only when the first window succeeded, so error keeps the first failure's text and a
    // null cs1 stands for either one failing.
    uint8_t *cs1 =
        cs0 ? map(fd, uint32_t(standIn.base[1]), kovra::kImageSize, &m_chipMap[1], error) : nullptr;
    ::close(fd);
    if (!cs1) {
        close();
        return false;
    }
    // lead steps from the start of the page to the block, kGpio5Data from there to the data
    // register. The page is mapped read-only, so a write through it would fault.
    m_gpioData =
        reinterpret_cast<const uint32_t *>(static_cast<uint8_t *>(gpio) + lead + kovra::kGpio5Data);
    m_chip[0] = cs0;
    m_chip[1] = cs1;
    return true;
}

} // namespace sim
