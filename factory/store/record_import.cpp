// Sets of records into the database through several connections at once (see record_internal.h).
// Every connection takes the next set waiting; a set's aggregate rows go out in the order of
// their keys in every transaction (report_batch.cpp), so two sets of the same day wait for each
// other's commit there and never lock each other out.
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace factory {

namespace {

// Parallel backends of a PostgreSQL server: beyond a few, the sets of one day queue at the
// day's aggregate rows instead.
constexpr int kPostgresSessions = 8;
constexpr int kSetsWaitingPerSession = 2;

} // namespace

struct RecordImport::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int, QVector<Record>>> waiting;
    QVector<SetResult> results;
    int added = 0, done = 0, opened = 0, failed = 0;
    QString openError;
    bool closing = false;
};

RecordImport::RecordImport(const QString &dbUrl)
    : m_url(dbUrl), m_shown(shownDbUrl(dbUrl.isEmpty() ? defaultDbUrl() : dbUrl)),
      m_queue(std::make_unique<Queue>())
{
    DbTarget t;
    QString ignored;
    if (parseDbUrl(dbUrl, &t, &ignored) && t.driver == QLatin1String("QPSQL"))
        m_sessions = kPostgresSessions;
}

RecordImport::~RecordImport()
{
    {
        // Without finish(), the sets not yet begun are not stored; those begun are ended.
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->waiting.clear();
        m_queue->closing = true;
    }
    m_queue->changed.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

bool RecordImport::open(QString *error)
{
    // One connection first, which makes or updates the schema; the others then find it made. A
    // server that takes fewer connections (its limit, a pooler's) gets the ones it took.
    const int wanted = m_sessions;
    for (int i = 0; i < wanted; ++i) {
        m_threads.emplace_back([this] { work(); });
        std::unique_lock<std::mutex> lock(m_queue->mutex);
        m_queue->changed.wait(
            lock, [&] { return m_queue->opened + m_queue->failed == int(m_threads.size()); });
        if (m_queue->failed == 0)
            continue;
        if (m_queue->opened == 0) {
            *error = m_queue->openError;
            return false;
        }
        break;
    }
    m_sessions = m_queue->opened;
    return true;
}

void RecordImport::add(const QVector<Record> &set)
{
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    m_queue->changed.wait(
        lock, [&] { return int(m_queue->waiting.size()) < kSetsWaitingPerSession * m_sessions; });
    m_queue->waiting.emplace_back(m_queue->added++, set);
    m_queue->results.resize(m_queue->added);
    m_queue->changed.notify_all();
}

QVector<RecordImport::SetResult> RecordImport::finish()
{
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    m_queue->changed.wait(lock, [&] { return m_queue->done == m_queue->added; });
    return m_queue->results;
}

void RecordImport::work()
{
    RecordDb db(m_url);
    QString error;
    const bool opened = db.open(RecordDb::Access::CreateIfMissing, &error);
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    if (!opened) {
        m_queue->openError = error;
        ++m_queue->failed;
        m_queue->changed.notify_all();
        return;
    }
    ++m_queue->opened;
    m_queue->changed.notify_all();
    for (;;) {
        m_queue->changed.wait(lock, [&] { return m_queue->closing || !m_queue->waiting.empty(); });
        if (m_queue->waiting.empty())
            return;
        std::pair<int, QVector<Record>> set = std::move(m_queue->waiting.front());
        m_queue->waiting.pop_front();
        m_queue->changed.notify_all();
        lock.unlock();
        SetResult result;
        result.ok = db.insertAll(set.second, &result.results, &result.error);
        lock.lock();
        m_queue->results[set.first] = result;
        ++m_queue->done;
        m_queue->changed.notify_all();
    }
}

} // namespace factory
