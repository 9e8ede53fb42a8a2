// Database URLs: what they may name, and the only form of one that is ever
// shown (no password, whichever way the URL carries it).
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <sys/stat.h>

namespace factory {

namespace {

bool isPasswordKey(const QString &key)
{
    return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

// QUrl's own error text quotes the whole URL, password and all: only its
// leading phrase ("Invalid port or port number too large") is kept.
QString urlProblem(const QUrl &u)
{
    static const QRegularExpression phrase(QStringLiteral("^[A-Za-z ]*[A-Za-z]"));
    const QString what = phrase.match(u.errorString()).captured(0);
    return what.isEmpty() ? QStringLiteral("not a valid URL")
                          : QStringLiteral("not a valid URL (%1)").arg(what.toLower());
}

// The nearest folder of `path` that exists, resolved: where the file would be.
QString existingFolder(const QString &path)
{
    QFileInfo dir(QFileInfo(path).absolutePath());
    while (!dir.exists() && !dir.isRoot())
        dir = QFileInfo(dir.absolutePath());
    return dir.canonicalFilePath();
}

bool under(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// SQLite writes a journal beside its file: a device (sqlite:///dev/null) would
// get "/dev/null-journal" made in /dev. Only a regular file, or none yet, and
// not in /dev, except the memory file system /dev/shm. SQLite opens through a
// link, so a link is refused, and so is a folder others may write, where one
// could be planted at the file's (or its journal's) name before it is made.
bool checkSqlitePath(const QString &file, QString *why)
{
    struct stat st;
    if (::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        *why = QStringLiteral("%1 is a link, which is not followed").arg(file);
        return false;
    }
    if (::stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file").arg(file);
        return false;
    }
    const QString folder = existingFolder(file);
    if (under(folder, QStringLiteral("/dev")) && !under(folder, QStringLiteral("/dev/shm"))) {
        *why = QStringLiteral("%1 is under /dev (only /dev/shm may hold a database)").arg(file);
        return false;
    }
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && (st.st_mode & S_IWOTH)) {
        *why = QStringLiteral("%1 is in %2, a folder others may write (a link planted there "
                              "would be followed)")
                   .arg(file, folder);
        return false;
    }
    return true;
}

bool parseSqlite(const QUrl &u, const QString &shown, DbTarget *t, QString *error)
{
    t->driver = QStringLiteral("QSQLITE");
    t->database = u.path();
    if (t->database.isEmpty() || !u.host().isEmpty()) {
        *error =
            QStringLiteral("database URL %1: give the file as sqlite:///path/file.db").arg(shown);
        return false;
    }
    QString why;
    if (!checkSqlitePath(t->database, &why)) {
        *error = QStringLiteral("database URL %1: %2").arg(shown, why);
        return false;
    }
    return true;
}

bool parsePostgres(const QUrl &u, const QString &shown, DbTarget *t, QString *error)
{
    t->driver = QStringLiteral("QPSQL");
    t->host = u.host();
    t->port = u.port(-1);
    t->user = u.userName();
    t->password = u.password();
    t->database = u.path().mid(1);
    if (t->database.isEmpty() || t->database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("database URL %1: name the database, as in "
                                "postgresql://user@host/dbname")
                     .arg(shown);
        return false;
    }
    // Without a time-out of its own, a connection to a host that has gone
    // away waits for TCP to give up: minutes, at the end of a run.
    QStringList options{QStringLiteral("connect_timeout=5")};
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.:/-]*$"));
    for (const auto &item : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
        if (isPasswordKey(item.first)) {
            t->password = item.second;
            continue;
        }
        // The driver joins options with spaces: a value may not split itself.
        if (!plain.match(item.first).hasMatch() || !plain.match(item.second).hasMatch() ||
            item.first.isEmpty()) {
            *error = QStringLiteral("database URL %1: option \"%2\" is not a plain key=value")
                         .arg(shown, printable(item.first, false));
            return false;
        }
        if (item.first == QLatin1String("connect_timeout"))
            options.removeFirst();
        options << item.first + QLatin1Char('=') + item.second;
    }
    t->options = options.join(QLatin1Char(';'));
    return true;
}

} // namespace

bool parseDbUrl(const QString &text, DbTarget *t, QString *error)
{
    const QString url = text.isEmpty() ? defaultDbUrl() : text;
    const QString shown = shownDbUrl(url);
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid()) {
        *error = QStringLiteral("database URL %1: %2").arg(shown, urlProblem(u));
        return false;
    }
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("sqlite"))
        return parseSqlite(u, shown, t, error);
    if (scheme == QLatin1String("postgresql") || scheme == QLatin1String("postgres"))
        return parsePostgres(u, shown, t, error);
    *error = QStringLiteral("database URL %1: not postgresql://user@host[:port]/dbname nor "
                            "sqlite:///path/file.db")
                 .arg(shown);
    return false;
}

QString defaultDbUrl()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QUrl::fromLocalFile(dir + QStringLiteral("/kovra-factory/records.db"))
        .toString()
        .replace(QStringLiteral("file://"), QStringLiteral("sqlite://"));
}

QString shownDbUrl(const QString &dbUrl)
{
    QUrl u(dbUrl, QUrl::StrictMode);
    if (u.isValid()) {
        QUrlQuery kept;
        const QUrlQuery given(u);
        for (const auto &item : given.queryItems(QUrl::FullyDecoded))
            if (!isPasswordKey(item.first))
                kept.addQueryItem(item.first, item.second);
        if (!given.isEmpty())
            u.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded));
        return printable(u.toString(QUrl::RemovePassword), false);
    }
    // Unparsable: whatever stands between the user's ':' and the last '@',
    // and any password= item, stays out.
    QString text = dbUrl;
    text.replace(QRegularExpression(QStringLiteral("^([^/]*//[^/:@]*):.*@")),
                 QStringLiteral("\\1@"));
    const int query = text.indexOf(QLatin1Char('?'));
    if (query < 0)
        return printable(text, false);
    QStringList kept;
    for (const QString &item : text.mid(query + 1).split(QLatin1Char('&'))) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        if (!isPasswordKey(QUrl::fromPercentEncoding(key.toUtf8())))
            kept << item;
    }
    return printable(text.left(kept.isEmpty() ? query : query + 1) + kept.join(QLatin1Char('&')),
                     false);
}

bool checkDbUrl(const QString &dbUrl, QString *error)
{
    DbTarget t;
    return parseDbUrl(dbUrl, &t, error);
}

bool isSqliteUrl(const QString &dbUrl, QString *file)
{
    DbTarget t;
    QString ignored;
    if (!parseDbUrl(dbUrl, &t, &ignored) || t.driver != QLatin1String("QSQLITE"))
        return false;
    *file = t.database;
    return true;
}

} // namespace factory
