// The files of a run, side by side in the output directory:
// <serial>-<UTC time>.json, .xml (JUnit) and .html.
#include "factory/record/record_files.h"
#include "factory/record/record_internal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace factory {

namespace {

constexpr int kMaxSerialBytes = 128; // with the time and suffix, well inside NAME_MAX

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0);
}

bool isInvisible(QChar c)
{
    const QChar::Category k = c.category();
    return k == QChar::Other_Format || k == QChar::Separator_Line ||
           k == QChar::Separator_Paragraph;
}

QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(strerror(errno)));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// The file name stamp: basic ISO 8601, no ':' (which some file shares refuse).
QString fileStamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace

QString printable(const QString &text, bool keepLines)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        const bool line =
            c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t');
        // Lone surrogates are no characters in XML either.
        out += (isControl(c) && !(keepLines && line)) || c.isSurrogate() ? QChar(0xfffd) : c;
    }
    return out;
}

bool checkSerial(const QString &serial, QString *error)
{
    const char *why = nullptr;
    if (serial.isEmpty())
        why = "it is empty";
    else if (serial.toUtf8().size() > kMaxSerialBytes)
        why = "it is longer than 128 bytes";
    else if (serial.contains(QLatin1Char('/')))
        why = "it holds '/'";
    else if (serial.contains(QLatin1String("..")))
        why = "it holds \"..\"";
    else if (std::any_of(serial.begin(), serial.end(), isControl))
        why = "it holds a control character";
    // A zero-width or direction-changing character makes another unit that prints as this one.
    else if (std::any_of(serial.begin(), serial.end(), isInvisible))
        why = "it holds an invisible or direction-changing character";
    // What stands in for bytes that are not UTF-8: two different serials would file as one.
    else if (serial.contains(QChar(QChar::ReplacementCharacter)))
        why = "it is not valid UTF-8";
    if (why) {
        *error = QStringLiteral("serial number \"%1\" refused: %2 (it names the record files, "
                                "which stay inside their directory)")
                     .arg(printable(serial, false), QLatin1String(why));
        return false;
    }
    // A scanner that sends a blank after the code must not make a second unit.
    if (serial.front().isSpace() || serial.back().isSpace()) {
        *error = QStringLiteral("serial number \"%1\" refused: it begins or ends with a blank")
                     .arg(printable(serial, false));
        return false;
    }
    return true;
}

namespace {

// A temporary beside `path` under a name no one can foresee (mkostemp opens
// it O_CREAT|O_EXCL, so a link planted there is never followed), written
// whole and flushed to the disk.
bool stageFile(const QString &path, const QByteArray &bytes, QString *temp, QString *error,
               mode_t mode = 0644)
{
    const QFileInfo info(path);
    QByteArray name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                        info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(QStringLiteral("cannot create"), path);
        return false;
    }
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        errno = written ? errno : writeErrno;
        *error = systemError(QStringLiteral("cannot write"), path);
        ::unlink(name.constData());
        return false;
    }
    *temp = QFile::decodeName(name);
    return true;
}

// Gives the staged file its name. link() refuses an existing name where
// rename() would replace it. A file system without hard links (a FAT stick,
// some shares) gets a check and a rename instead: one station writes its
// folder, so nothing races it.
bool publishFile(const QString &temp, const QString &path, bool replace, QString *error)
{
    const QByteArray tempName = QFile::encodeName(temp), finalName = QFile::encodeName(path);
    int moved;
    if (replace) {
        moved = ::rename(tempName.constData(), finalName.constData());
    } else {
        moved = ::link(tempName.constData(), finalName.constData());
        if (moved != 0 && errno != EEXIST && ::access(finalName.constData(), F_OK) != 0)
            moved = ::rename(tempName.constData(), finalName.constData());
        else if (moved != 0)
            errno = EEXIST;
    }
    if (moved != 0)
        *error = systemError(QStringLiteral("cannot create"), path);
    ::unlink(tempName.constData());
    return moved == 0;
}

void removeFiles(const QStringList &paths)
{
    for (const QString &p : paths)
        ::unlink(QFile::encodeName(p).constData());
}

} // namespace

void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

// What a file replaced keeps: only a regular file is replaced (a rename over a device, a FIFO
// or a link would put a file where the node was), and it keeps its mode. 0644 for a new one.
bool replaceableMode(const QString &path, mode_t *mode, QString *error)
{
    struct stat st;
    *mode = 0644;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return true;
    if (S_ISREG(st.st_mode)) {
        *mode = st.st_mode & 07777;
        return true;
    }
    const char *what = S_ISLNK(st.st_mode)                          ? "a link"
                       : S_ISDIR(st.st_mode)                        ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                    : "not a regular file";
    *error = QStringLiteral("%1 is %2, not a regular file: left as it is (name a new file or a "
                            "regular one to replace)")
                 .arg(printable(path, false), QLatin1String(what));
    return false;
}

} // namespace

bool writeFileDurably(const QString &path, const QByteArray &bytes, bool replace, QString *error)
{
    QString temp;
    mode_t mode = 0644;
    if (replace && !replaceableMode(path, &mode, error))
        return false;
    if (!stageFile(path, bytes, &temp, error, mode) || !publishFile(temp, path, replace, error))
        return false;
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

namespace {

// Opens `path` for readRegularFile: -1 with *why set when it may not be read.
int openRegular(const QString &path, qint64 maxBytes, bool ownOnly, qint64 *size, QString *why)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? QStringLiteral("a link, which is not followed")
                              : QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        *why = QString::fromLocal8Bit(strerror(errno));
    else if (!S_ISREG(st.st_mode))
        *why = QStringLiteral("not a regular file");
    else if (st.st_size > maxBytes)
        *why = QStringLiteral("larger than %1 KiB").arg(maxBytes >> 10);
    else if (ownOnly && st.st_uid != ::geteuid())
        *why = QStringLiteral("owned by uid %1, not by this user (uid %2): not ours to trust")
                   .arg(st.st_uid)
                   .arg(::geteuid());
    if (!why->isEmpty()) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

} // namespace

bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error,
                     bool ownOnly, qint64 headBytes)
{
    QString why;
    qint64 size = 0;
    const int fd = openRegular(path, maxBytes, ownOnly, &size, &why);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    const bool head = headBytes >= 0 && headBytes < size;
    if (head)
        size = headBytes;
    // One byte more than its size: a file that grows while it is read is not
    // the one that was checked.
    QByteArray data(int(size) + (head ? 0 : 1), Qt::Uninitialized);
    qint64 got = 0;
    ssize_t n = 1;
    while (got < data.size() && n != 0) {
        n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        got += n;
    }
    if (n < 0)
        why = QString::fromLocal8Bit(strerror(errno));
    else if (got > size)
        why = QStringLiteral("it grew while it was read");
    ::close(fd);
    if (!why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    data.truncate(int(got));
    *bytes = data;
    return true;
}

QString failedSteps(const Record &record)
{
    QStringList names;
    for (const Step &s : record.steps)
        if (s.outcome == Outcome::Fail || s.outcome == Outcome::Error)
            names << s.name;
    return names.join(QStringLiteral(", "));
}

int stepsWith(const Record &record, Outcome outcome)
{
    return int(std::count_if(record.steps.begin(), record.steps.end(),
                             [&](const Step &s) { return s.outcome == outcome; }));
}

QStringList writeRecordFiles(const Record &record, const QString &dir, QString *error)
{
    return writeRecordFileSet(record, dir,
                              {{".json", recordToJson(record)},
                               {".xml", recordToJunitXml(record)},
                               {".html", recordToHtml(record)}},
                              error);
}

namespace {

// The temporaries of a set whose run was killed before it named them: hidden,
// a record file's name and stageFile's six characters, ours, a regular file,
// left for longer than any run writes its set. Their record is in the spool
// or the database already (it was secured before any file was written).
void removeStaleTemporaries(const QString &dir)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..+-\\d{8}T\\d{6}Z(-\\d+)?\\.(json|xml|html)\\.[A-Za-z0-9]{6}$"));
    constexpr time_t kStaleSeconds = 60;
    const time_t now = ::time(nullptr);
    const QStringList names =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(QDir(dir).absoluteFilePath(name));
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && now - st.st_mtime > kStaleSeconds)
            ::unlink(path.constData());
    }
}

} // namespace

QStringList writeRecordFileSet(const Record &record, const QString &dir,
                               const std::vector<RecordFile> &files, QString *error)
{
    if (!checkSerial(record.dutId, error))
        return {};
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the output directory %1").arg(dir);
        return {};
    }
    removeStaleTemporaries(dir);
    // A second run of the same unit within one second gets "-2", "-3", ...
    const QString stem =
        QDir(dir).absoluteFilePath(record.dutId + QLatin1Char('-') + fileStamp(record.startTime));
    QString base = stem;
    const QString first = QLatin1String(files.empty() ? ".json" : files.front().suffix);
    for (int n = 2; QFileInfo::exists(base + first); ++n)
        base = stem + QLatin1Char('-') + QString::number(n);

    // The set is whole or not there: all three are written out before any
    // gets its name, and a name that cannot be given takes the others back.
    QStringList paths, staged;
    for (const auto &f : files) {
        QString temp;
        paths << base + QLatin1String(f.suffix);
        if (!stageFile(paths.last(), f.bytes, &temp, error)) {
            removeFiles(staged);
            *error += QStringLiteral(" (none of the record files was kept)");
            return {};
        }
        staged << temp;
    }
    for (int i = 0; i < paths.size(); ++i) {
        if (!publishFile(staged[i], paths[i], false, error)) {
            removeFiles(paths.mid(0, i) + staged.mid(i + 1));
            *error += QStringLiteral(" (none of the record files was kept)");
            return {};
        }
    }
    syncFolder(dir);
    return paths;
}

} // namespace factory
