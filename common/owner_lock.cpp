#include "common/owner_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra {

namespace {

// The byte of each role, and above it each role's range of PID bytes: locks
// may lie past a file's end, and Linux PIDs stay below 2^22.
constexpr off_t kPidSpan = off_t(1) << 22;
constexpr off_t kPidBase = off_t(1) << 24;

off_t roleByte(OwnerLock::Role role)
{
    return off_t(role);
}

off_t pidBase(OwnerLock::Role role)
{
    return kPidBase * (off_t(role) + 1);
}

int lockRange(int fd, short type, off_t start, off_t len)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return fcntl(fd, F_OFD_SETLK, &fl);
}

// The first lock of another open file over [start, start + len), or false.
bool otherLock(int fd, off_t start, off_t len, struct flock *fl)
{
    *fl = {};
    fl->l_type = F_WRLCK;
    fl->l_whence = SEEK_SET;
    fl->l_start = start;
    fl->l_len = len;
    return fcntl(fd, F_OFD_GETLK, fl) == 0 && fl->l_type != F_UNLCK;
}

int holderOnFile(int fd, OwnerLock::Role role)
{
    struct flock fl;
    if (!otherLock(fd, roleByte(role), 1, &fl))
        return 0;
    if (!otherLock(fd, pidBase(role), kPidSpan, &fl))
        return -1; // between the holder's two locks, or not one of ours
    return int(fl.l_start - pidBase(role));
}

bool rootsAlone(const struct stat &st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whoever may open a lock file may lock it: a read lock on the role's byte and
// on a PID byte of his choosing would hold root's programs off, named as
// someone else. So only root may open it at all.
bool rootsOnly(const struct stat &st)
{
    return st.st_uid == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

OwnerLock::Result OwnerLock::take(int file, Role role)
{
    release();
    holderPid = 0;
    errorNumber = 0;
    problem = nullptr;
    const int f = fcntl(file, F_DUPFD_CLOEXEC, 3);
    if (f < 0) {
        errorNumber = errno;
        return kError;
    }
    if (lockRange(f, F_WRLCK, roleByte(role), 1) != 0) {
        const int e = errno;
        if (e == EAGAIN || e == EACCES) {
            const int h = holderOnFile(f, role);
            holderPid = h > 0 ? h : 0;
        }
        close(f);
        errorNumber = e;
        return (e == EAGAIN || e == EACCES) ? kHeld : kError;
    }
    // Only the role's holder has a lock in its PID range, so this one cannot
    // be refused; should it be, the lock holds all the same, without a name.
    lockRange(f, F_WRLCK, pidBase(role) + getpid(), 1);
    ownerPid = int(getpid());
    fd = f;
    return kTaken;
}

OwnerLock::Result OwnerLock::takeInDirectory(const char *dir, const char *name, Role role)
{
    release();
    problem = nullptr;
    errorNumber = 0;
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
        errorNumber = errno;
        return kError;
    }
    const int d = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (d < 0 || fstat(d, &st) != 0) {
        errorNumber = errno;
        if (d >= 0)
            close(d);
        return kError;
    }
    if (!rootsAlone(st)) {
        close(d);
        errorNumber = EPERM;
        problem = "its directory is not root's alone (owned by root, writable by nobody else)";
        return kError;
    }
    const int f =
        openat(d, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    errorNumber = errno;
    close(d);
    if (f < 0)
        return kError;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || !rootsOnly(st)) {
        close(f);
        errorNumber = EPERM;
        problem = "it is not root's own regular file (one link, mode 0600: nobody else may read or "
                  "write it)";
        return kError;
    }
    const Result r = take(f, role);
    close(f);
    return r;
}

void OwnerLock::release()
{
    if (fd < 0)
        return;
    // The lock belongs to the open file, which a forked child shares: only
    // the owner unlocks, a child just lets go of its descriptor.
    if (ownerPid == int(getpid()))
        lockRange(fd, F_UNLCK, 0, 0);
    close(fd);
    fd = -1;
    ownerPid = 0;
}

int OwnerLock::holderOf(const char *path, Role role)
{
    const int f = open(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0)
        return -1;
    const int h = holderOnFile(f, role);
    close(f);
    return h;
}

} // namespace kovra
