// The files of a run, side by side in the output directory:
// <serial>-<UTC time>.json, .xml (JUnit) and .html.
#include "factory/record/record_internal.h"
#include "factory/record/record_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace factory {

namespace {

constexpr int kMaxSerialBytes = 128; // with the time and suffix, well inside NAME_MAX

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0);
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
    if (!why)
        return true;
    *error = QStringLiteral("serial number \"%1\" refused: %2 (it names the record files, "
                            "which stay inside their directory)")
                 .arg(printable(serial, false), QLatin1String(why));
    return false;
}

bool writeFileDurably(const QString &path, const QByteArray &bytes, bool replace, QString *error)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QString temp = dir + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp");
    const QByteArray tempName = QFile::encodeName(temp), finalName = QFile::encodeName(path);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = systemError(QStringLiteral("cannot create"), temp);
        return false;
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        *error = systemError(QStringLiteral("cannot write"), temp);
        ::close(fd);
        ::unlink(tempName.constData());
        return false;
    }
    ::close(fd);
    // link() refuses an existing name where rename() would replace it. A
    // file system without hard links (a FAT stick, some shares) gets a check
    // and a rename instead: one station writes its folder, so nothing races it.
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
    if (moved != 0) {
        *error = systemError(QStringLiteral("cannot create"), path);
        ::unlink(tempName.constData());
        return false;
    }
    if (!replace)
        ::unlink(tempName.constData());
    const int dirFd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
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
    if (!checkSerial(record.dutId, error))
        return {};
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the output directory %1").arg(dir);
        return {};
    }
    // A second run of the same unit within one second gets "-2", "-3", ...
    const QString stem =
        QDir(dir).absoluteFilePath(record.dutId + QLatin1Char('-') + fileStamp(record.startTime));
    QString base = stem;
    for (int n = 2; QFileInfo::exists(base + QStringLiteral(".json")); ++n)
        base = stem + QLatin1Char('-') + QString::number(n);

    const struct {
        const char *suffix;
        QByteArray bytes;
    } files[] = {{".json", recordToJson(record)},
                 {".xml", recordToJunitXml(record)},
                 {".html", recordToHtml(record)}};
    QStringList written;
    for (const auto &f : files) {
        const QString path = base + QLatin1String(f.suffix);
        if (!writeFileDurably(path, f.bytes, false, error))
            return {};
        written << path;
    }
    return written;
}

} // namespace factory
