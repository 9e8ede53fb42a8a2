#include "factory/store/spool_database_sink.h"

namespace factory {

void SpoolDatabaseSink::secure(const Record &record)
{
    m_spoolError.clear();
    m_spooled = spoolRecord(record, m_dbUrl, &m_spoolError);
    m_secured = true;
}

RecordSink::Kept SpoolDatabaseSink::keep(const Record &record)
{
    if (!m_secured)
        secure(record);
    m_secured = false;
    QString message;
    m_result = storeSpooled(record, m_dbUrl, m_spooled, m_spoolError, &message);
    return {m_result != StoreResult::Failed, message};
}

} // namespace factory
