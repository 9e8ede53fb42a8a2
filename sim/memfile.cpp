#include "sim/memfile.h"

#include "common/memory_file.h"
#include "engine/image_layout.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

QString sysError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// /dev holds devices (a mistyped --mem /dev/mem on a PC without that node
// would make a 162 MiB file there); /dev/shm is the one tmpfs for files.
bool underDev(const QByteArray &name)
{
    const int slash = name.lastIndexOf('/');
    const QByteArray dir = slash < 0    ? QByteArray(".")
                           : slash == 0 ? QByteArray("/")
                                        : name.left(slash);
    char real[PATH_MAX];
    const QByteArray canon = realpath(dir.constData(), real) ? QByteArray(real) : dir;
    auto within = [&](const char *top) {
        const QByteArray t(top);
        return canon == t || canon.startsWith(t + '/');
    };
    return within("/dev") && !within("/dev/shm");
}

} // namespace

MemFile::~MemFile()
{
    close();
}

// A new file appears under its name at its full size: it is made under a
// temporary name and linked into place, so that a console that opens it as
// soon as it exists never maps past its end.
int MemFile::create(const QByteArray &name)
{
    QByteArray tmp = name + ".XXXXXX";
    const int tfd = mkostemp(tmp.data(), O_CLOEXEC); // mode 0600
    if (tfd < 0)
        return -1;
    const bool sized = ftruncate(tfd, kovra::kMemFileMinSize) == 0;
    const int sizeErr = errno;
    const bool linked = sized && (link(tmp.constData(), name.constData()) == 0 || errno == EEXIST);
    const int linkErr = errno;
    unlink(tmp.constData());
    ::close(tfd);
    if (!sized || !linked) {
        errno = sized ? linkErr : sizeErr;
        return -1;
    }
    return ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

uint8_t *MemFile::map(int fd, uint32_t offset, size_t len, Mapping *m, QString *error)
{
    // The blocks are 4 KiB aligned; on a machine with larger pages map from
    // the page below and step forward.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t lead = offset % page;
    m->len = (lead + len + page - 1) / page * page;
    void *p = mmap(nullptr, m->len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(offset - lead));
    if (p == MAP_FAILED) {
        *error = QStringLiteral("memory file %1: cannot map offset 0x%2: %3")
                     .arg(m_path)
                     .arg(offset, 8, 16, QLatin1Char('0'))
                     .arg(sysError());
        m->base = nullptr;
        m->len = 0;
        return nullptr;
    }
    m->base = p;
    return static_cast<uint8_t *>(p) + lead;
}

bool MemFile::lock(int fd, QString *error)
{
    switch (m_owner.take(fd, kovra::OwnerLock::kSimulator)) {
    case kovra::OwnerLock::kTaken:
        return true;
    case kovra::OwnerLock::kHeld:
        *error = (m_owner.holderPid > 0
                      ? QStringLiteral("memory file %1: served by another kovra-sim (pid %2); one "
                                       "simulator per memory file")
                            .arg(m_path)
                            .arg(m_owner.holderPid)
                      : QStringLiteral("memory file %1: served by another kovra-sim; one simulator "
                                       "per memory file")
                            .arg(m_path));
        return false;
    case kovra::OwnerLock::kError:
        break;
    }
    *error = QStringLiteral("memory file %1: cannot lock it: %2")
                 .arg(m_path, QString::fromLocal8Bit(std::strerror(m_owner.errorNumber)));
    return false;
}

bool MemFile::open(const QString &path, QString *error)
{
    close();
    m_path = path;
    const QByteArray name = path.toLocal8Bit();
    if (name.isEmpty()) {
        *error = QStringLiteral("memory file: the path is empty");
        return false;
    }
    const QString notRegular =
        QStringLiteral("memory file %1: not a regular file; kovra-sim works only on a memory file, "
                       "never on a device")
            .arg(path);
    if (underDev(name)) {
        // Not even opened: opening some devices does something (a watchdog starts).
        struct stat st;
        *error = lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)
                     ? notRegular
                     : QStringLiteral("memory file %1: under /dev, where devices live; kovra-sim "
                                      "makes and uses memory files elsewhere only (/dev/shm, /tmp)")
                           .arg(path);
        return false;
    }
    // O_NOFOLLOW: the default file lives in a shared directory (/dev/shm or /tmp), where a
    // planted symbolic link must not make us extend and write into someone else's file.
    int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = create(name);
    if (fd < 0) {
        *error = errno == ELOOP
                     ? QStringLiteral("memory file %1: is a symbolic link; give the file itself")
                           .arg(path)
                     : QStringLiteral("memory file %1: cannot open: %2").arg(path, sysError());
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Never a device: on a PC, /dev/mem is the machine's own memory.
        *error = notRegular;
        ::close(fd);
        return false;
    }
    // Only a file that is one, never extended or changed otherwise: a mistyped name must not
    // turn a data file into the co-processor's memory.
    char why[320];
    if (!kovra::isMemoryFile(fd, kovra::kMemFileMinSize, kovra::kMappedBlocks, why, sizeof why)) {
        *error = QStringLiteral("memory file %1: not a memory file: %2; nothing is changed")
                     .arg(path, QString::fromLocal8Bit(why));
        ::close(fd);
        return false;
    }
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    // Locked before it is mapped: a second simulator changes nothing.
    if (!lock(fd, error)) {
        ::close(fd);
        return false;
    }
    uint8_t *gpio = map(fd, kovra::kGpio5Base, kovra::kGpio5MapLen, &m_gpioMap, error);
    uint8_t *cs0 =
        gpio ? map(fd, kovra::kCs0Base, kovra::kImageSize, &m_chipMap[0], error) : nullptr;
    uint8_t *cs1 =
        cs0 ? map(fd, kovra::kCs1Base, kovra::kImageSize, &m_chipMap[1], error) : nullptr;
    ::close(fd); // the mappings stay valid
    if (!cs1) {
        close();
        return false;
    }
    m_gpioData = reinterpret_cast<const uint32_t *>(gpio + kovra::kGpio5Data);
    m_chip[0] = cs0;
    m_chip[1] = cs1;
    return true;
}

void MemFile::close()
{
    for (Mapping *m : {&m_gpioMap, &m_chipMap[0], &m_chipMap[1]}) {
        if (m->base)
            munmap(m->base, m->len);
        m->base = nullptr;
        m->len = 0;
    }
    m_gpioData = nullptr;
    m_chip[0] = m_chip[1] = nullptr;
    m_owner.release();
}

bool MemFile::chipInUseLine() const
{
    // The console changes the register with a read-modify-write from another
    // process; one aligned 32-bit load sees either the old or the new value.
    return (__atomic_load_n(m_gpioData, __ATOMIC_ACQUIRE) & kovra::kChipInUseMask) != 0;
}

} // namespace sim
