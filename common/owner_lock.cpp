#include "common/owner_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovra {

namespace {

int readPid(int fd)
{
    char buf[32];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    char *end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return (end != buf && pid > 0 && pid < 0x7FFFFFFF) ? int(pid) : 0;
}

bool writePid(int fd, int pid)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%d\n", pid);
    return ftruncate(fd, 0) == 0 && pwrite(fd, buf, size_t(n), 0) == n;
}

} // namespace

OwnerLock::Result OwnerLock::take(const char *lockPath)
{
    release();
    holderPid = 0;
    errorNumber = 0;
    if (std::snprintf(path, sizeof path, "%s", lockPath) >= int(sizeof path)) {
        errorNumber = ENAMETOOLONG;
        return kError;
    }
    // The owner before us removes the file while it still holds the lock; a
    // file we opened just before that is no longer the lock, so try again on
    // the one under the name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int f =
            open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
        if (f < 0) {
            errorNumber = errno;
            return kError;
        }
        struct stat st;
        if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(f);
            errorNumber = EINVAL;
            return kError;
        }
        if (flock(f, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EWOULDBLOCK)
                holderPid = readPid(f);
            close(f);
            errorNumber = e;
            return e == EWOULDBLOCK ? kHeld : kError;
        }
        struct stat named;
        if (stat(path, &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
            close(f);
            continue;
        }
        ownerPid = int(getpid());
        if (!writePid(f, ownerPid)) {
            errorNumber = errno;
            unlink(path);
            close(f);
            return kError;
        }
        fd = f;
        return kTaken;
    }
    errorNumber = EAGAIN;
    return kError;
}

void OwnerLock::release()
{
    if (fd < 0)
        return;
    if (ownerPid == int(getpid()))
        unlink(path); // while still locked, so nobody takes the file being removed
    close(fd);
    fd = -1;
    ownerPid = 0;
}

} // namespace kovra
