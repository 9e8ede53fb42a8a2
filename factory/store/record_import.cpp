// Sets of records into the database through several connections at once (see record_internal.h).
// Every connection takes the next set waiting; a set's aggregate rows go out in the order of
// their keys in every transaction (report_batch.cpp), so two sets of the same day wait for each
// other's commit there and never lock each other out.
#include "factory/store/control_states.h"
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <malloc.h>
#include <mutex>

namespace factory {

namespace {

// Parallel backends of a PostgreSQL server: beyond a few, the sets of one day queue at the
// day's aggregate rows instead.
constexpr int kPostgresSessions = 8;
// The records handed over and not yet stored: enough that every connection has a set to store
// and the next waits, while the reader makes one more.
constexpr qint64 kBytesInFlight = 64 << 20;

qint64 textBytes(const QString &s)
{
    return qint64(sizeof(QString)) + (s.isEmpty() ? 0 : 24 + 2 * s.size());
}

qint64 setBytes(const QVector<Record> &set)
{
    qint64 n = 0;
    for (const Record &r : set)
        n += recordBytes(r);
    return n;
}

} // namespace

qint64 recordBytes(const Record &r)
{
    qint64 n = sizeof(Record) + textBytes(r.engineLog) + textBytes(r.leftAsFound);
    for (const TextField &f : kTextFields)
        n += textBytes(r.*f.member);
    for (const Step &s : r.steps) {
        n += sizeof(Step) + textBytes(s.name) + textBytes(s.message) +
             qint64(s.samples.size()) * qint64(sizeof(double));
        for (const Measurement &m : s.measurements)
            n += sizeof(Measurement) + textBytes(m.name) + textBytes(m.unit);
    }
    return n;
}

struct RecordImport::Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int, QVector<Record>>> waiting;
    QVector<SetResult> results;
    QVector<qint64> bytes; // of each set handed over, until it is stored
    qint64 inFlight = 0;
    int added = 0, done = 0, opened = 0, failed = 0;
    int chartTurn = 0; // the set whose charts go next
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
    const qint64 bytes = setBytes(set);
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    // One set goes whatever its size: a record never waits for itself.
    m_queue->changed.wait(lock, [&] {
        return m_queue->inFlight == 0 || m_queue->inFlight + bytes <= kBytesInFlight;
    });
    m_queue->waiting.emplace_back(m_queue->added++, set);
    m_queue->results.resize(m_queue->added);
    m_queue->bytes << bytes;
    m_queue->inFlight += bytes;
    m_queue->changed.notify_all();
}

QVector<RecordImport::SetResult> RecordImport::finish()
{
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    m_queue->changed.wait(lock, [&] { return m_queue->done == m_queue->added; });
    lock.unlock();
    judgeDirtyCharts();
    lock.lock();
    return m_queue->results;
}

// The sets lock their charts in the order they came: each, once its rows are written, waits
// until the set before it holds its charts' locks, and passes the turn on once it holds its
// own. The charts then take the runs in time order wherever the sets were (a chart that gets
// an older run is judged again from its values); the aggregates of one set are summed while
// the one before advances its charts. A set never waits for a later one there: a set that
// waits longer (a run in both) goes on, out of turn.
void RecordImport::waitForChartTurn(int set)
{
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    m_queue->changed.wait_for(lock, std::chrono::seconds(20),
                              [&] { return m_queue->chartTurn >= set; });
}

void RecordImport::passChartTurn(int set)
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->chartTurn = std::max(m_queue->chartTurn, set + 1);
    m_queue->changed.notify_all();
}

// The charts whose points came out of time order (sets stored at once, files of
// any age) judged again from their values, once every set is in. A chart left
// marked is judged when next read.
void RecordImport::judgeDirtyCharts()
{
    RecordDb db(m_url);
    QString error;
    if (!db.open(RecordDb::Access::ExistingOnly, &error))
        return;
    QSqlDatabase d = db.database();
    judgeDirtyControlStates(d, &error);
}

// A run id already there is the same record, or one refused as another's: an import never
// files one record as another that it is not.
RecordImport::SetResult RecordImport::store(RecordDb &db, const QVector<Record> &set)
{
    SetResult result;
    result.ok = db.insertAll(set, &result.results, &result.error);
    for (int i = 0; result.ok && i < set.size(); ++i) {
        if (result.results[i] != RecordDb::Insert::AlreadyStored)
            continue;
        Record stored;
        bool found = false;
        result.ok = db.loadRun(set[i].runId, &stored, &found, &result.error);
        if (result.ok && found && stored != set[i])
            result.differing.append({i, set[i].runId});
    }
    return result;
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
        db.setChartTurn([this, index = set.first] { waitForChartTurn(index); },
                        [this, index = set.first] { passChartTurn(index); });
        SetResult result = store(db, set.second);
        passChartTurn(set.first);
        set.second.clear();
        // Each connection's thread has a heap of its own, which keeps what a set took once the
        // set is gone: given back, the import's memory is that of the sets at hand, not of as
        // many sets at their largest as there are connections.
        ::malloc_trim(0);
        lock.lock();
        m_queue->results[set.first] = result;
        m_queue->inFlight -= m_queue->bytes[set.first];
        ++m_queue->done;
        m_queue->changed.notify_all();
    }
}

} // namespace factory
