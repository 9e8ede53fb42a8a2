#include "factory/store/spool_database_sink.h"

namespace factory {

void SpoolDatabaseSink::secure(const Record &record)
{
    m_spoolError.clear();
    m_spooled = spoolRecord(record, m_dbUrl, &m_spoolError);
    m_secured = true;
    // The verdict comes next: a signal from here on ends the run at once, the record spooled.
    m_interruptible.reset();
    if (!m_spooled.isEmpty())
        m_interruptible = std::make_unique<InterruptibleWait>(
            m_spooled, shownDbUrl(m_dbUrl.isEmpty() ? defaultDbUrl() : m_dbUrl));
}

RecordSink::Kept SpoolDatabaseSink::keep(const Record &record)
{
    if (!m_secured)
        secure(record);
    m_secured = false;
    QString message;
    m_result = storeSpooled(record, m_dbUrl, m_spooled, m_spoolError, &message);
    m_interruptible.reset();
    return {m_result != StoreResult::Failed, message};
}

} // namespace factory
