// Opening the record database only to read it (report, history): nothing is written, not even
// the schema. The newest version is read as it is; an SQLite file of an earlier one is copied
// into memory and brought up to date there, the file itself only read, so a station's old
// database on read-only media is reported as a new one would be.
#include "factory/store/record_schema.h"
#include "factory/store/store_internal.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

namespace factory {

namespace {

bool run(QSqlQuery &q, const QString &sql, QString *error)
{
    if (q.exec(sql))
        return true;
    *error = q.lastError().text().simplified();
    return false;
}

// The old file's tables, rows and indexes, as they are, in the memory database.
bool copyAttached(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db), each(db);
    q.setForwardOnly(true);
    if (!run(q,
             QStringLiteral("SELECT type, name, sql FROM old.sqlite_master WHERE sql IS NOT "
                            "NULL AND name NOT LIKE 'sqlite_%' ORDER BY type = 'index', rowid"),
             error))
        return false;
    QVector<QPair<QString, QString>> objects;
    while (q.next())
        objects.append({q.value(1).toString(), q.value(2).toString()});
    q.finish();
    for (const auto &o : objects) {
        if (!run(each, o.second, error))
            return false;
        if (o.second.startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive) &&
            !run(each,
                 QStringLiteral("INSERT INTO main.\"%1\" SELECT * FROM old.\"%1\"").arg(o.first),
                 error))
            return false;
    }
    return true;
}

} // namespace

bool RecordDb::checkReadable(bool sqlite, const QString &file, QString *error)
{
    QSqlDatabase db = database();
    int version = 0;
    if (!readSchemaVersion(db, m_shown, &version, error))
        return false;
    if (version == kRecordSchemaVersion)
        return true;
    if (version > kRecordSchemaVersion) {
        *error = QStringLiteral("%1 has record schema version %2; this program knows version %3 "
                                "and leaves it alone")
                     .arg(m_shown)
                     .arg(version)
                     .arg(kRecordSchemaVersion);
        return false;
    }
    if (!sqlite) {
        *error = QStringLiteral("%1 has record schema version %2; reading it needs version %3, "
                                "which a command that stores records there (run, import, sync) "
                                "brings it to")
                     .arg(m_shown)
                     .arg(version)
                     .arg(kRecordSchemaVersion);
        return false;
    }
    db = QSqlDatabase();
    return readFromCopy(file, error);
}

bool RecordDb::readFromCopy(const QString &file, QString *error)
{
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    if (!db.open()) {
        *error = QStringLiteral("cannot read %1: %2").arg(m_shown, db.lastError().text());
        return false;
    }
    QSqlQuery attach(db);
    attach.prepare(QStringLiteral("ATTACH DATABASE ? AS old"));
    attach.addBindValue(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) +
                        QStringLiteral("?mode=ro"));
    QString why;
    bool copied = attach.exec();
    if (!copied)
        why = attach.lastError().text().simplified();
    attach.finish();
    QSqlQuery detach(db);
    copied = copied && copyAttached(db, &why) &&
             run(detach, QStringLiteral("DETACH DATABASE old"), &why);
    if (!copied) {
        *error = QStringLiteral("cannot read %1 (an earlier version, read from a copy): %2")
                     .arg(m_shown, why);
        return false;
    }
    return prepareSchema(db, m_shown, error);
}

} // namespace factory
