// An exclusive owner of a shared resource: an open file description lock
// (F_OFD_SETLK) on the file itself, so that every name of the file (other
// spellings, hard links) meets the same lock, and the kernel drops it when its
// owner dies: a crash never leaves the resource taken.
//
// Each role locks a byte of its own, so the console's engine and the simulator
// share one memory file and each is alone in its role. Beside the role's byte
// the owner locks one more, at an offset that is its PID: a refused program
// reads the holder from the lock itself, and nothing is written anywhere that
// could go stale or be faked by writing a file.
//
// A memory file is locked in itself. The real /dev/mem is one device however
// many nodes name it, so its lock is a lock file in a directory that only root
// can write (kPhysicalMemoryLockDir), made 0600; a lock file there that is not
// root's own regular file, or that anyone else may read or write, is refused. Plain C-style state:
// no allocation, no destructor, usable as a global.
#ifndef KOVRA_OWNER_LOCK_H
#define KOVRA_OWNER_LOCK_H

namespace kovra {

// Where the lock of the real dual-port RAM lives, made 0755 by root when missing.
constexpr char kPhysicalMemoryLockDir[] = "/run/kovra-q580-lock";
constexpr char kPhysicalMemoryLockName[] = "dpram.lock";

struct OwnerLock {
    enum Role {
        kEngine,   // the program that drives the dual-port RAM (console, runner, soak)
        kSimulator // the program that plays the co-processor on it
    };
    enum Result {
        kTaken, // this process owns it now
        kHeld,  // another open file owns it; holderPid says who, where known
        kError  // the file cannot be locked; errorNumber, or problem, says why
    };

    // Takes `role`'s lock on the open file `file` (open for writing); the lock
    // keeps a descriptor of its own, so `file` may be closed afterwards.
    // Releases any lock this object held before.
    Result take(int file, Role role);
    // Takes `role`'s lock on the lock file `name` in `dir`. Both must be
    // root's, the directory writable by nobody else (made 0755 if missing),
    // the file opened by nobody else (made 0600); anything else is refused
    // with `problem` set.
    Result takeInDirectory(const char *dir, const char *name, Role role);
    // Drops the lock; harmless when none is held. In a child forked from the
    // owner it only closes the inherited descriptor: the lock stays with the
    // parent.
    void release();
    bool held() const { return fd >= 0; }

    // Who holds `role`'s lock on the file at `path`: 0 when nobody does, the
    // PID, or -1 when it is held by a PID not known (or the file cannot be
    // opened).
    static int holderOf(const char *path, Role role);

    int fd = -1;
    int ownerPid = 0;              // the process that took it
    int holderPid = 0;             // after kHeld: the holder's PID, 0 when unknown
    int errorNumber = 0;           // after kError
    const char *problem = nullptr; // after kError: why a lock file was refused, if it was
};

} // namespace kovra

#endif
