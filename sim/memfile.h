// The memory file that stands in for the physical address space: the
// simulator maps the GPIO5 block (for the chip-in-use line) and the first
// image of both chip windows at the same offsets as the console's bus driver.
#ifndef KOVRA_SIM_MEMFILE_H
#define KOVRA_SIM_MEMFILE_H

#include "common/owner_lock.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace sim {

class MemFile
{
public:
    MemFile() = default;
    ~MemFile();
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    // Opens (creating it, sparse, if it is missing) and maps the memory file.
    // Only a memory file is accepted (common/memory_file.h), never one under
    // /dev outside /dev/shm, and one that exists is never extended: the
    // simulator never maps a device or a data file, nor makes a file where
    // devices live. One
    // simulator serves a memory file: the simulator's lock on the file itself
    // (apart from the console's) is taken here and held until close.
    bool open(const QString &path, QString *error);
    // Serves the chips in the RAM the running device tree sets aside for them
    // (common/device_tree.h) through /dev/mem, and follows the real GPIO5
    // line; refused, with nothing opened, unless the stand-in passes every
    // rule. Only a test system (an emulated board) has one.
    bool openPhysical(QString *error);
    void close();

    // Level of the chip-in-use line: true while the console works on CS0.
    bool chipInUseLine() const;
    // The image at the start of chip 0 (CS0) or 1 (CS1).
    uint8_t *chip(int n) const { return m_chip[n & 1]; }
    const QString &path() const { return m_path; }
    // The file's identity, to recognise it under another name.
    dev_t device() const { return m_dev; }
    ino_t inode() const { return m_ino; }

private:
    struct Mapping {
        void *base = nullptr;
        size_t len = 0;
    };
    uint8_t *map(int fd, uint32_t offset, size_t len, Mapping *m, QString *error);
    static int create(const QByteArray &name);
    bool lock(int fd, QString *error);

    QString m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    kovra::OwnerLock m_owner;
    Mapping m_gpioMap, m_chipMap[2];
    const uint32_t *m_gpioData = nullptr;
    uint8_t *m_chip[2] = {nullptr, nullptr};
};

} // namespace sim

#endif
