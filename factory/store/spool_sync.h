// What the sync and history commands read of the spool (record_spool.cpp): its heads, the
// databases its records name, one database's share sent, and a unit's runs stored or spooled.
#ifndef KOVRA_FACTORY_SPOOL_SYNC_H
#define KOVRA_FACTORY_SPOOL_SYNC_H

#include "factory/store/store_internal.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

namespace factory {

// What waits in the spool, by the heads of its files; a spool refused is named in *problems.
QVector<SpoolHead> spoolHeads(QStringList *problems);

// The spooled records meant for one database, and how to reach it.
struct SyncTarget {
    QString shown;   // the URL the records name (never with a password)
    QString connect; // the URL to connect with: --db's own, password and all, when it names this
    QVector<SpoolHead> records;
};

// Each record goes to the database it names; a record spooled before records
// named one goes to the database of the command.
QVector<SyncTarget> syncTargets(const QVector<SpoolHead> &spooled, const QString &dbUrl);

struct SyncCount {
    int sent = 0, already = 0, left = 0;
    bool missing = false; // a database named is not there
};

// Sends one database's records, a line each on `out`, counted in *count.
void syncTarget(const SyncTarget &t, QTextStream &out, SyncCount *count);

// Every run of the unit, stored or still in the spool (*waiting says which),
// oldest first. False, with what there is in the spool, when the database
// cannot be read.
bool unitRuns(const QString &serial, const QString &dbUrl, QVector<Record> *runs,
              QVector<bool> *waiting, QString *error);

} // namespace factory

#endif
