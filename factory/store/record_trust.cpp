/*
 * Turns a path's owner and mode bits into a reason to refuse it, empty when there is none; the
 * file check applies that test to up to three paths and stops at the first reason.
 */
#include "factory/store/record_trust.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace factory {

QString distrusted(const QString &path, mode_t writers)
{
    struct stat st;
    // A missing path ends here too: the system's error text is non-empty, so it counts as a
    // refusal.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("owned by uid %1, neither this user nor root").arg(st.st_uid);
    // Mode 0664 passes for kOthersWrite (0664 & 0002 = 0) but not for kGroupOrOthersWrite, which
    // leaves 0020, the group's bit.
    if ((st.st_mode & writers & kGroupOrOthersWrite) == 0)
        return QString();
    return (st.st_mode & writers & kOthersWrite) != 0 ? QStringLiteral("others may write it")
                                                      : QStringLiteral("its group may write it");
}

QString distrustedFile(const QString &path)
{
    const QFileInfo info(path);
    QString why = distrusted(path, kOthersWrite);
    if (!why.isEmpty())
        return why;
    // absolutePath() resolves no links, so this is the folder holding the link itself.
    const QString folder = info.absolutePath();
    why = distrusted(folder, kOthersWrite);
    if (!why.isEmpty())
        return QStringLiteral("its folder %1: %2").arg(folder, why);
    const QString target = info.canonicalFilePath();
    // A target in the same folder needs no second look.
    if (target.isEmpty() || QFileInfo(target).absolutePath() == folder)
        return QString();
    why = distrusted(QFileInfo(target).absolutePath(), kOthersWrite);
    return why.isEmpty()
               ? QString()
               : QStringLiteral("the folder of %1, which it links to: %2").arg(target, why);
}

} // namespace factory
