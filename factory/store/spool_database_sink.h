// The first sink of every run: the record written durably to the spool before
// anything else (before the verdict is shown), then stored in the database,
// its spool file removed only once the database has committed it.
#ifndef KOVRA_FACTORY_SPOOL_DATABASE_SINK_H
#define KOVRA_FACTORY_SPOOL_DATABASE_SINK_H

#include "factory/record/record_sink.h"
#include "factory/store/record_store.h"

#include <QString>

#include <memory>

namespace factory {

class SpoolDatabaseSink : public RecordSink
{
public:
    explicit SpoolDatabaseSink(const QString &dbUrl) : m_dbUrl(dbUrl) {}

    void secure(const Record &record) override;
    Kept keep(const Record &record) override;

    // What became of the last record kept: stored, only in the spool, or neither.
    StoreResult result() const { return m_result; }
    // Its spool file ("" when it could not be written).
    QString spoolFile() const { return m_spooled; }

private:
    QString m_dbUrl, m_spooled, m_spoolError;
    // From the record's spooling (before the verdict is shown) until it is stored.
    std::unique_ptr<InterruptibleWait> m_interruptible;
    bool m_secured = false;
    StoreResult m_result = StoreResult::Failed;
};

} // namespace factory

#endif
