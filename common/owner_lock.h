// An exclusive owner of a shared resource, as a lock file: a non-blocking
// flock on the file, which holds the owner's PID so that a refused program can
// say who holds it. The kernel drops the lock when its owner dies, so a crash
// never leaves the resource taken; the file is removed on release.
//
// The bus driver takes one for the dual-port RAM (beside the memory file, or
// under /run/lock for /dev/mem), kovra-sim its own one for the memory file it
// serves. Plain C-style state: no allocation, no destructor, usable as a
// global.
#ifndef KOVRA_OWNER_LOCK_H
#define KOVRA_OWNER_LOCK_H

namespace kovra {

struct OwnerLock {
    enum Result {
        kTaken, // this process owns it now
        kHeld,  // another open file owns it; holderPid says who, where known
        kError  // the lock file cannot be made or locked; errorNumber says why
    };

    // Takes the lock on `path` (created mode 0644 if missing; never through a
    // symbolic link). Releases any lock this object held before.
    Result take(const char *path);
    // Removes the lock file and drops the lock; harmless when none is held.
    // In a child forked from the owner it only closes the inherited
    // descriptor: the lock stays with the parent.
    void release();
    bool held() const { return fd >= 0; }

    int fd = -1;
    int ownerPid = 0;    // the process that took it
    int holderPid = 0;   // after kHeld: the PID in the file, 0 when unknown
    int errorNumber = 0; // after kError
    char path[4096] = {};
};

} // namespace kovra

#endif
