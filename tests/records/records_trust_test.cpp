// What another user may have put in place is never used: the file a command is told to
// write (a device, a FIFO, a link), an SQLite path through a link or in a folder open to all,
// a spool or station file that someone else could write, a record planted in the spool.
#include "record_samples.h"

#include "factory/core/station_settings.h"
#include "factory/report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace factory;
using namespace records_test;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 22), QTime(9, 29, 8, 123), Qt::UTC);
constexpr uid_t kNobody = 65534;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

class RecordTrust : public IsolatedData
{
protected:
    int report(const QString &out, QString *error)
    {
        ReportRequest request;
        request.dbUrl = sqliteUrl();
        request.outFile = out;
        QString text, problems;
        QTextStream o(&text), e(&problems);
        const int status = writeReport(request, o, e);
        e.flush();
        *error = problems;
        return status;
    }
};

} // namespace

// report --out renames its page into place: over a device node, a FIFO or a link it would put
// a regular file where the node was. Those are refused and left as they are; a regular file is
// replaced and keeps its mode.
TEST_F(RecordTrust, ReportOutReplacesOnlyARegularFileAndKeepsItsMode)
{
    QString message;
    ASSERT_EQ(int(storeRecord(sampleRecord("SN1", kStart), sqliteUrl(), &message)),
              int(StoreResult::Stored))
        << message.toStdString();
    const QString device = path("null"), fifo = path("fifo"), link = path("link"),
                  target = path("target"), kept = path("kept.txt");
    const bool haveDevice =
        ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(writeBytes(target, "not to be touched"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    const struct {
        QString file;
        const char *what;
        mode_t type;
    } refused[] = {
        {device, "a device", S_IFCHR},
        {fifo, "a FIFO", S_IFIFO},
        {link, "a link", S_IFLNK},
        {path("folder"), "a folder", S_IFDIR},
    };
    for (const auto &r : refused) {
        if (r.type == S_IFCHR && !haveDevice)
            continue;
        QString error;
        EXPECT_EQ(report(r.file, &error), 2) << r.file.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(r.what))) << error.toStdString();
        EXPECT_EQ(modeOf(r.file) & S_IFMT, r.type) << r.file.toStdString() << " left as it is";
    }
    EXPECT_EQ(readAll(target), "not to be touched");

    ASSERT_TRUE(writeBytes(kept, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0600), 0);
    QString error;
    ASSERT_EQ(report(kept, &error), 0) << error.toStdString();
    EXPECT_EQ(modeOf(kept) & 07777, mode_t(0600));
    EXPECT_TRUE(readAll(kept).contains("yield")) << readAll(kept).toStdString();
    ASSERT_EQ(report(path("new.txt"), &error), 0) << error.toStdString();
    EXPECT_EQ(modeOf(path("new.txt")) & 07777, mode_t(0644));
}

// SQLite opens through a link at its name; a folder others may write lets anyone plant one
// (at the file's name or its journal's) before the file is made.
TEST_F(RecordTrust, SqlitePathThroughALinkOrInAFolderOpenToAllIsRefused)
{
    const QString victim = path("victim");
    ASSERT_TRUE(writeBytes(victim, "another program's file"));
    ASSERT_TRUE(QFile::link(victim, path("rec.db")));
    for (const char *folder : {"open", "sticky"})
        ASSERT_TRUE(QDir().mkpath(path(folder)));
    ASSERT_EQ(::chmod(QFile::encodeName(path("open")).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path("sticky")).constData(), 01777), 0);
    const struct {
        QString file;
        const char *why; // nullptr: accepted
    } cases[] = {
        {path("rec.db"), "is a link"},
        {path("open/rec.db"), "a folder others may write"},
        {path("sticky/rec.db"), "a folder others may write"},
        {path("open/new/rec.db"), "a folder others may write"},
        {path("mine/rec.db"), nullptr},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(checkDbUrl("sqlite://" + c.file, &error), c.why == nullptr)
            << c.file.toStdString() << ": " << error.toStdString();
        if (c.why) {
            EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        }
    }
    QString message;
    EXPECT_NE(int(storeRecord(sampleRecord("SN1", kStart), sqliteUrl("rec.db"), &message)),
              int(StoreResult::Stored));
    EXPECT_EQ(readAll(victim), "another program's file");
    EXPECT_TRUE(QFileInfo(path("rec.db")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(path("open/rec.db")));
}

// A station file says where records go and which serials pass: one that another user wrote,
// or could have (it or its folder open to others), is refused, naming why.
TEST_F(RecordTrust, StationFileOfAnotherOrOpenToOthersIsRefused)
{
    const QString config = path("config"), folder = config + "/kovra-factory",
                  file = folder + "/station.json";
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeBytes(file, R"({"station": "line-2"})"));
    const QByteArray f = QFile::encodeName(file), d = QFile::encodeName(folder);
    const struct {
        const char *name;
        uid_t fileOwner;
        mode_t fileMode, folderMode;
        const char *why; // nullptr: read
    } cases[] = {
        {"ours", 0, 0644, 0755, nullptr},
        {"another user's file", kNobody, 0644, 0755, "owned by uid 65534"},
        {"file others may write", 0, 0666, 0755, "others may write it"},
        {"folder others may write", 0, 0644, 0777, "its folder"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(::chown(f.constData(), c.fileOwner, 0), 0);
        ASSERT_EQ(::chmod(f.constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(d.constData(), c.folderMode), 0);
        StationSettings s;
        QString error;
        EXPECT_EQ(loadStationSettings(&s, &error), c.why == nullptr)
            << c.name << ": " << error.toStdString();
        if (c.why) {
            EXPECT_TRUE(error.contains(QLatin1String(c.why)))
                << c.name << ": " << error.toStdString();
            EXPECT_TRUE(error.contains(file)) << error.toStdString();
        } else {
            EXPECT_EQ(s.station, "line-2");
        }
    }
    qunsetenv("XDG_CONFIG_HOME");
}

// Root's sync stores what the spool holds: a spool folder others may write, or a record file of
// another user's in it, is refused, and the database a planted record names is never reached.
TEST_F(RecordTrust, SpoolOthersCouldWriteIsNotTrusted)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const QString planted =
        QStringLiteral("postgresql://kovra@127.0.0.1:%1/records").arg(ntohs(address.sin_port));

    const QString url = sqliteUrl();
    QString error;
    ASSERT_EQ(int(storeRecord(sampleRecord("KQ-0000", kStart), url, &error)),
              int(StoreResult::Stored))
        << error.toStdString();
    const Record mine = sampleRecord("KQ-0001", kStart), theirs = sampleRecord("KQ-0002", kStart);
    ASSERT_FALSE(spoolRecord(mine, url, &error).isEmpty()) << error.toStdString();
    const QString theirFile = spoolRecord(theirs, planted, &error);
    ASSERT_FALSE(theirFile.isEmpty()) << error.toStdString();
    ASSERT_EQ(::chown(QFile::encodeName(theirFile).constData(), kNobody, kNobody), 0);
    const QByteArray spool = QFile::encodeName(spoolDir());

    QString text;
    QTextStream out(&text);
    ASSERT_EQ(::chmod(spool.constData(), 0777), 0);
    EXPECT_EQ(syncSpool(url, out), 1);
    Record extra = sampleRecord("KQ-0003", kStart);
    EXPECT_TRUE(spoolRecord(extra, url, &error).isEmpty());
    EXPECT_TRUE(error.contains("refused")) << error.toStdString();
    ASSERT_EQ(::chmod(spool.constData(), 0700), 0);
    EXPECT_EQ(syncSpool(url, out), 1);
    out.flush();
    EXPECT_TRUE(text.contains("others may write it")) << text.toStdString();
    EXPECT_TRUE(
        text.contains(theirFile + ": not a readable record (" + theirFile + ": owned by uid 65534"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("1 sent, 0 already stored, 1 left")) << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(theirFile));
    EXPECT_EQ(rowCount(url, "runs"), 2);
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the planted URL's server was reached";
    ::close(listener);
}
