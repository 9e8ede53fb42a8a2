/*
 * Records CAN frames, serial bytes, analog samples and results into four text files without
 * holding up the threads that hand them over. A hand-over stamps the wall-clock time and copies
 * the data into one of two rings; a single writer thread drains both, sorts each batch by time,
 * formats lines and writes and rotates the files. Hand-overs reach the capture through an atomic
 * pointer that stays null until a first start or refusal, so before that they do nothing. An error
 * in the writer ends the capture and stays in the status until the next start.
 */
#include "app/capture.h"

#include "app/loss_counter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace capture {

namespace {

// The kind travels in the record header and tells format() how to read the payload and which file
// receives it.
enum Kind : uint8_t { KindCanRx, KindCanTx, KindSerial, KindAi24, KindAi12, KindJson };

// Records are padded to 8 bytes, so that every header in the ring and in the
// writer's copy is aligned.
struct Header {
    // Filled in by Ring::push. The writer steps from one record to the next by it, so it must
    // include the padding.
    uint32_t size;   // header, payload and padding
    uint32_t length; // payload
    uint8_t kind;
    // Zero-based for CAN, the caller's own number for serial and analog, 0 for results. Values
    // must fit in eight bits.
    uint8_t channel;
    uint8_t sent;
    uint8_t pad[5];
    int64_t usec; // wall clock, microseconds since the epoch
};
static_assert(sizeof(Header) % 8 == 0, "records stay aligned");

int64_t nowUsec()
{
    // The realtime clock gives times that can be compared with other logs, but it may step when
    // the system time is set. Nanoseconds are truncated: 1 s and 999999999 ns gives 1999999.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A byte ring with one producer at a time and one consumer. A producer that
// finds the ring taken by another producer, or too full, drops its record: a
// hand-over must never wait.
class Ring
{
public:
    // The capacity must be a power of two, because positions are turned into indexes by masking
    // with capacity - 1.
    explicit Ring(size_t capacity) : m_buf(capacity), m_mask(capacity - 1) {}

    bool push(Header h, const void *payload, size_t length)
    {
        // A try-lock among producers: whoever finds it set gives up at once. While it is held,
        // m_head has one writer, which is why the next load of it can be relaxed.
        if (m_busy.test_and_set(std::memory_order_acquire))
            return false;
        // Rounds up to a multiple of 8. With the 24-byte header, a 13-byte payload needs 37 bytes
        // and takes 40; the three padding bytes keep whatever the ring held before.
        const size_t need = (sizeof(Header) + length + 7) & ~size_t(7);
        const size_t head = m_head.load(std::memory_order_relaxed);
        // Pairs with the release in drain(): space counts as free only once the consumer has
        // finished copying out of it.
        const size_t tail = m_tail.load(std::memory_order_acquire);
        // Head and tail only grow and are never wrapped to the capacity, so their difference is
        // the number of bytes in use, and a full ring is distinct from an empty one.
        bool ok = need <= m_buf.size() - (head - tail);
        if (ok) {
            h.size = uint32_t(need);
            h.length = uint32_t(length);
            put(head, &h, sizeof h);
            put(head + sizeof h, payload, length);
            // Publishing the head last makes the record visible whole or not at all; stored
            // earlier, the writer could read a half-copied record.
            m_head.store(head + need, std::memory_order_release);
        }
        m_busy.clear(std::memory_order_release);
        return ok;
    }

    // Appends every queued record (header and payload) to out.
    void drain(std::vector<uint8_t> *out)
    {
        size_t tail = m_tail.load(std::memory_order_relaxed);
        // Acquire makes the bytes below this head visible. Records pushed after this load wait for
        // the next drain.
        const size_t head = m_head.load(std::memory_order_acquire);
        const size_t n = head - tail;
        const size_t at = out->size();
        out->resize(at + n);
        get(tail, out->data() + at, n);
        // Hands the space back to the producers, so it must follow the copy.
        m_tail.store(tail + n, std::memory_order_release);
    }

    // Empties the ring while no producer can be inside (the capture refuses them).
    void reset()
    {
        // Unlike push(), this waits: a producer that was already inside finishes its copy first.
        // The consumer must not be running, since the tail is moved here from another thread.
        while (m_busy.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
        m_tail.store(m_head.load());
        m_busy.clear(std::memory_order_release);
    }

private:
    // Copies across the end of the ring in two parts, either of which may be empty.
    void put(size_t pos, const void *src, size_t n)
    {
        // In a 16-byte ring, position 30 is index 14, so 5 bytes are split into 2 at the end and 3
        // at the start.
        const size_t at = pos & m_mask, first = std::min(n, m_buf.size() - at);
        if (first)
            std::memcpy(&m_buf[at], src, first);
        if (n > first)
            std::memcpy(&m_buf[0], static_cast<const uint8_t *>(src) + first, n - first);
    }
    void get(size_t pos, uint8_t *dst, size_t n) const
    {
        const size_t at = pos & m_mask, first = std::min(n, m_buf.size() - at);
        if (first)
            std::memcpy(dst, &m_buf[at], first);
        if (n > first)
            std::memcpy(dst + first, &m_buf[0], n - first);
    }

    std::vector<uint8_t> m_buf;
    size_t m_mask;
    // Running byte counts since construction; the producer moves m_head and the consumer moves
    // m_tail.
    std::atomic<size_t> m_head{0}, m_tail{0};
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

// One output file: its size, its rotation, its error.
struct File {
    const char *name;
    const char *header; // first line of every part, or null
    int fd = -1;
    // Bytes already in the file, including those found there when it was opened; pending is not
    // counted until written.
    uint64_t size = 0;
    // Whole lines waiting for flush(), which empties it even when the write fails.
    std::string pending;
};

// Indexes into the array built in run(), whose initializers must keep this order.
enum FileId { FileCan, FileSerial, FileAnalog, FileResults, FileCount };

constexpr size_t kEngineRing = size_t(4) << 20; // receive functions: CAN, serial, samples
constexpr size_t kGuiRing = size_t(1) << 20;    // pages and results
// The pause between passes. The rings have to hold what arrives in the meantime, and stop() may
// wait this long for the writer to notice.
constexpr auto kWriterPeriod = std::chrono::milliseconds(20);
// A busy file is written as soon as this much is pending; otherwise its lines wait for the end of
// the pass.
constexpr size_t kFlushBytes = 64 * 1024;

class Capture
{
public:
    Capture() : m_rings{Ring(kEngineRing), Ring(kGuiRing)} {}

    void start(const QString &dir, uint64_t limit)
    {
        // Joins an earlier writer first. Resetting the rings needs the consumer gone, and
        // assigning to a std::thread that is still joinable would end the program.
        stop();
        for (Ring &r : m_rings)
            r.reset();
        {
            std::lock_guard<std::mutex> lock(m_statusLock);
            m_status = Status();
            m_status.state = State::Running;
            m_status.dir = dir;
        }
        m_dir = QFile::encodeName(dir).toStdString();
        // The limit is raised to at least 4096 bytes. It and m_dir are set before the thread
        // exists, so the writer reads them without a lock.
        m_limit = std::max<uint64_t>(limit, 4096);
        m_dropped.store(0);
        m_quit.store(false);
        // Opened before the writer runs; records handed over in between wait in the rings.
        m_accepting.store(true, std::memory_order_release);
        m_thread = std::thread([this] { run(); });
    }

    void stop()
    {
        // Refusing new records comes before asking the writer to quit, so that its last pass finds
        // the rings settling. Calling this again, or with no capture running, does no harm.
        m_accepting.store(false);
        if (!m_thread.joinable())
            return;
        m_quit.store(true);
        // Waits for the last drain and for the files to be closed. A writer that ended by itself
        // after an error is still joinable and is joined here too.
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_statusLock);
        // Only a running capture becomes Off; a failed one keeps its state and error message for
        // the user to see.
        if (m_status.state == State::Running)
            m_status.state = State::Off;
    }

    // A capture asked for that cannot run: said once, and shown as stopped.
    void refuse(const QString &dir, const std::string &what, const char *why)
    {
        stop();
        {
            std::lock_guard<std::mutex> lock(m_statusLock);
            m_status = Status();
            m_status.dir = dir;
        }
        m_dropped.store(0);
        m_written.store(0);
        // With the writer joined, this only reports: it prints the message and sets the state to
        // Failed over the fresh status.
        fail(what, why);
    }

    bool accepting() const { return m_accepting.load(std::memory_order_acquire); }

    void push(int ring, Kind kind, int channel, bool sent, const void *payload, size_t length)
    {
        if (!accepting())
            return;
        // The time is taken here, on the caller's thread, so the log shows when data was handed
        // over and not when it was written. Size and length are filled in by the ring.
        Header h{0, 0, kind, uint8_t(channel), uint8_t(sent), {}, nowUsec()};
        // A refused record is counted once, however many frames or samples it carried.
        if (!m_rings[ring].push(h, payload, length))
            m_dropped.fetch_add(1, std::memory_order_relaxed);
    }

    Status status()
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        // The counters live outside m_status as atomics, so that hand-overs and writes never take
        // this lock; they are merged into the copy.
        Status s = m_status;
        s.dropped = m_dropped.load(std::memory_order_relaxed);
        s.written = m_written.load(std::memory_order_relaxed);
        return s;
    }

private:
    void run()
    {
        File files[FileCount] = {{"can.log", nullptr, -1, 0, {}},
                                 {"serial.log", nullptr, -1, 0, {}},
                                 {"analog.csv", "time,channel,volts\n", -1, 0, {}},
                                 {"results.jsonl", nullptr, -1, 0, {}}};
        m_written.store(0);
        bool ok = openDirectory();
        // The first failure skips the files after it, which keep fd -1 and so are passed over when
        // closing.
        for (File &f : files)
            ok = ok && open(f, false);
        std::vector<uint8_t> bytes;
        std::vector<const Header *> records;
        while (ok) {
            // Read before draining, not after. If it is set, one full pass still follows and picks
            // up what was queued before the stop; read afterwards, records that arrived between
            // the drain and the check would be lost.
            const bool last = m_quit.load();
            bytes.clear();
            for (Ring &r : m_rings)
                r.drain(&bytes);
            records.clear();
            for (size_t at = 0; at < bytes.size();) {
                // Valid because sizes are multiples of 8. The pointers are collected only after
                // both drains, since growing the vector would move the records.
                const Header *h = reinterpret_cast<const Header *>(&bytes[at]);
                records.push_back(h);
                at += h->size;
            }
            // the two queues merged in time order
            std::stable_sort(records.begin(), records.end(),
                             [](const Header *a, const Header *b) { return a->usec < b->usec; });
            for (const Header *h : records) {
                if (!(ok = format(*h, files)))
                    break;
            }
            // Every pass ends with nothing pending, so a quiet file still shows its newest lines
            // after about one period.
            for (File &f : files)
                ok = ok && flush(f);
            if (!ok || last)
                break;
            std::this_thread::sleep_for(kWriterPeriod);
        }
        for (File &f : files)
            if (f.fd >= 0)
                ::close(f.fd);
        if (m_dirFd >= 0)
            ::close(m_dirFd);
        m_dirFd = -1;
    }

    // For messages only; the files themselves are reached through m_dirFd.
    std::string path(const File &f) const { return m_dir + "/" + f.name; }

    bool fail(const std::string &what, int err) { return fail(what, std::strerror(err)); }

    // Closes the gate to new records, reports on stderr and in the status, and returns false so
    // that callers can fail and return in one statement.
    bool fail(const std::string &what, const char *why)
    {
        m_accepting.store(false);
        std::fprintf(stderr, "kovra-q580: capture stopped: %s: %s\n", what.c_str(), why);
        std::fflush(stderr);
        std::lock_guard<std::mutex> lock(m_statusLock);
        m_status.state = State::Failed;
        m_status.error =
            QStringLiteral("%1: %2").arg(QString::fromStdString(what), QString::fromLocal8Bit(why));
        return false;
    }

    // The files' directory, made if missing. Used only when it is this user's or root's and
    // others may not write it: nobody else can then plant a link or a FIFO under our names.
    // The files are opened relative to it, so a name swapped afterwards changes nothing.
    bool openDirectory()
    {
        // Makes only the last component of the path; a missing parent is an error. An existing
        // entry is accepted here and examined below.
        if (::mkdir(m_dir.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(m_dir, errno);
        m_dirFd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        // The checks use the opened descriptor, so they describe the very directory the files will
        // be created in.
        if (m_dirFd < 0 || ::fstat(m_dirFd, &st) != 0)
            return fail(m_dir, errno);
        if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH) != 0)
            return fail(m_dir, "a directory that others may write, or that is neither this "
                               "user's nor root's; capture writes only where nobody else can");
        return true;
    }

    // Regular files of our own only: never through a link, and never waiting on a FIFO's
    // reader (which would hold the window's exit for good).
    bool open(File &f, bool fresh)
    {
        const std::string p = path(f);
        // At startup an existing log is continued with O_APPEND. After a rotation the name must be
        // free, and O_EXCL fails if something has taken it.
        f.fd = ::openat(m_dirFd, f.name,
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                            (fresh ? O_EXCL : O_APPEND),
                        0644);
        const char *notOurs = "not a regular file of this user's with one link (a symbolic "
                              "link, a FIFO, a device or another's file); capture writes only "
                              "its own files";
        // O_NOFOLLOW reports a symbolic link as ELOOP, and a non-blocking open for writing of a
        // FIFO without a reader gives ENXIO. A FIFO that has a reader opens and is caught by the
        // S_ISREG test.
        if (f.fd < 0)
            return errno == ELOOP || errno == ENXIO ? fail(p, notOurs) : fail(p, errno);
        struct stat st;
        if (::fstat(f.fd, &st) != 0)
            return fail(p, errno);
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
            return fail(p, notOurs);
        f.size = uint64_t(st.st_size);
        // Only an empty file gets the header, so continuing an old analog.csv does not repeat it.
        // Assigning loses no lines: pending is empty at startup and flushed before a rotation.
        if (f.size == 0 && f.header)
            f.pending = f.header;
        return true;
    }

    bool writeAll(File &f, const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(f.fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            // A write may take only part of the data, so the loop goes on with the rest. Zero
            // bytes written sets no errno and is reported as a full disk, which also keeps the
            // loop from spinning.
            if (w <= 0)
                return fail(path(f), w < 0 ? errno : ENOSPC);
            p += w;
            n -= size_t(w);
            f.size += uint64_t(w);
            m_written.fetch_add(uint64_t(w), std::memory_order_relaxed);
        }
        return true;
    }

    bool flush(File &f)
    {
        if (f.pending.empty())
            return true;
        const bool ok = writeAll(f, f.pending.data(), f.pending.size());
        f.pending.clear();
        return ok;
    }

    // Queues one line for the file, rotating first when it would pass the limit.
    bool line(File &f, const char *text, size_t n)
    {
        // With a limit of 4096, 4000 bytes in the file and 50 pending, a 60-byte line would reach
        // 4110 and rotates first. A line longer than the limit is still written whole, because an
        // empty part is not rotated.
        if (f.size + f.pending.size() + n > m_limit && f.size + f.pending.size() > 0) {
            // The pending lines belong to the old part and must be written before its descriptor
            // is closed.
            if (!flush(f))
                return false;
            ::close(f.fd);
            // Cleared at once, so that a failure below does not make run() close the same number
            // twice.
            f.fd = -1;
            const std::string old = std::string(f.name) + ".1";
            // Replaces an earlier ".1", so each log keeps the current part and one older part.
            if (::renameat(m_dirFd, f.name, m_dirFd, old.c_str()) != 0)
                return fail(path(f), errno);
            if (!open(f, true))
                return false;
        }
        f.pending.append(text, n);
        return f.pending.size() < kFlushBytes || flush(f);
    }

    bool format(const Header &h, File *files)
    {
        // The payload follows its header directly in the batch, so this works only on a record
        // inside that buffer, not on a copied Header.
        const uint8_t *payload = reinterpret_cast<const uint8_t *>(&h + 1);
        const size_t length = h.length;
        char time[32];
        // 1500000042 microseconds becomes "1500.000042"; the zero padding keeps the fraction at
        // six digits.
        std::snprintf(time, sizeof time, "%lld.%06lld", (long long)(h.usec / 1000000),
                      (long long)(h.usec % 1000000));
        char text[3200];
        static const char kHex[] = "0123456789ABCDEF";
        switch (h.kind) {
        case KindCanRx:
        case KindCanTx: {
            // One record holds a whole array of frames, which share one time. The step follows the
            // kind, though each frame is read as a CanTxFrame.
            const size_t stride = h.kind == KindCanRx ? sizeof(CanRxFrame) : sizeof(CanTxFrame);
            for (size_t at = 0; at + stride <= length; at += stride) {
                // the two records share their first 13 bytes: identifier, length, data
                CanTxFrame fr;
                std::memcpy(&fr, payload + at, sizeof fr);
                // Identifier 0x123 with data 01 AB on the first channel gives "(1500.000042) can1
                // 00000123#01AB". The mask keeps the 29 identifier bits.
                int n = std::snprintf(text, sizeof text, "(%s) can%d %08X#", time, h.channel + 1,
                                      unsigned(fr.Id & 0x1FFFFFFFu));
                // A length above 8 is cut to 8, the most that is read from the data.
                for (int i = 0; i < std::min<int>(fr.Dlc, 8); ++i) {
                    text[n++] = kHex[fr.Data[i] >> 4];
                    text[n++] = kHex[fr.Data[i] & 15];
                }
                text[n++] = '\n';
                if (!line(files[FileCan], text, size_t(n)))
                    return false;
            }
            return true;
        }
        case KindSerial: {
            int n = std::snprintf(text, sizeof text, "%s %s %s", time, loss::channelName(h.channel),
                                  h.sent ? "TX" : "RX");
            std::string s(text, size_t(n));
            // Three characters per byte and the newline. The line is built in a string because the
            // payload may be longer than text.
            s.reserve(s.size() + 3 * length + 1);
            for (size_t i = 0; i < length; ++i) {
                s += ' ';
                s += kHex[payload[i] >> 4];
                s += kHex[payload[i] & 15];
            }
            s += '\n';
            return line(files[FileSerial], s.data(), s.size());
        }
        case KindAi24:
        case KindAi12: {
            const char *board = h.kind == KindAi24 ? "AI-24" : "AI-12";
            for (size_t at = 0; at + sizeof(float) <= length; at += sizeof(float)) {
                float v;
                std::memcpy(&v, payload + at, sizeof v);
                // Nine significant digits are enough to read back the same float.
                const int n = std::snprintf(text, sizeof text, "%s,%s CH%d,%.9g\n", time, board,
                                            h.channel, double(v));
                if (!line(files[FileAnalog], text, size_t(n)))
                    return false;
            }
            return true;
        }
        case KindJson: {
            // Puts the time in front as a first field: {"kind":"x"} becomes
            // {"time":1500.000042,"kind":"x"}. The payload must be a non-empty object, or the
            // comma would be left dangling; result() turns empty ones away.
            std::string s = std::string("{\"time\":") + time + ",";
            s.append(reinterpret_cast<const char *>(payload) + 1, length - 1); // past the '{'
            s += '\n';
            return line(files[FileResults], s.data(), s.size());
        }
        }
        return true;
    }

    // Indexed by kEngineThread and kGuiThread, in the order of the sizes given in the constructor.
    // Separate rings keep the two sides from making each other drop records.
    Ring m_rings[2];
    std::atomic<bool> m_accepting{false}, m_quit{false};
    std::atomic<uint64_t> m_dropped{0}, m_written{0};
    std::thread m_thread;
    std::string m_dir;
    int m_dirFd = -1; // the writer thread's
    uint64_t m_limit = 0;
    std::mutex m_statusLock;
    Status m_status;
};

// Created at the first start and kept to the end of the program: a receive
// function may still be inside a hand-over while the capture stops.
Capture *g_capture = nullptr;
std::once_flag g_once;
// What the hand-overs read. The release store after a start or refusal pairs with their acquire
// load, so they see a constructed Capture; stopping does not clear it.
std::atomic<Capture *> g_live{nullptr};

Capture *instance()
{
    std::call_once(g_once, [] { g_capture = new Capture; });
    return g_capture;
}

constexpr int kEngineThread = 0, kGuiThread = 1;

} // namespace

namespace {

constexpr uint64_t kDefaultMiB = 64, kMaxMiB = (uint64_t(1) << 20) - 1;

// A whole number of MiB, 1 .. kMaxMiB, in decimal digits and nothing else: strtoull alone
// would take "-1" as a huge number and " 8" as 8.
bool parseMiB(const char *text, uint64_t *mb)
{
    uint64_t v = 0;
    for (const char *c = text; *c; ++c) {
        // The range is checked at every digit, so v never exceeds 1048575 before it is multiplied
        // by 10 and cannot overflow. Leading zeros are accepted.
        if (*c < '0' || *c > '9' || (v = v * 10 + uint64_t(*c - '0')) > kMaxMiB)
            return false;
    }
    *mb = v;
    // Rejects the empty text and zero, which pass through the loop.
    return *text != '\0' && v > 0;
}

} // namespace

// True means that a capture was asked for, not that it runs: a bad limit or a directory that fails
// later shows only in the status.
bool startFromEnvironment()
{
    const char *dir = secure_getenv("KOVRA_CAPTURE_DIR");
    if (!dir || !*dir)
        return false;
    uint64_t mb = kDefaultMiB;
    const char *max = secure_getenv("KOVRA_CAPTURE_MAX_MB");
    if (max && !parseMiB(max, &mb)) {
        Capture *c = instance();
        c->refuse(QFile::decodeName(dir), "KOVRA_CAPTURE_MAX_MB",
                  "not a whole number of MiB from 1 to 1048575; nothing is captured");
        // Published although nothing runs, so that status() can show the refusal.
        g_live.store(c, std::memory_order_release);
        return true;
    }
    // MiB to bytes: 64 becomes 67108864.
    start(QFile::decodeName(dir), mb << 20);
    return true;
}

void start(const QString &dir, uint64_t fileLimit)
{
    // Past a file size limit (RLIMIT_FSIZE) the kernel would end the process with SIGXFSZ;
    // ignored, the write fails with EFBIG and only the capture stops.
    std::signal(SIGXFSZ, SIG_IGN);
    Capture *c = instance();
    c->start(dir, fileLimit);
    g_live.store(c, std::memory_order_release);
}

void stop()
{
    if (Capture *c = g_live.load(std::memory_order_acquire))
        c->stop();
}

Status status()
{
    Capture *c = g_live.load(std::memory_order_acquire);
    return c ? c->status() : Status();
}

void canReceived(int canChannel, const CanRxFrame *frames, unsigned count)
{
    Capture *c = g_live.load(std::memory_order_acquire);
    // Channels are 1 or 2 here and stored from 0; other numbers are ignored without counting as
    // dropped.
    if (c && frames && count && canChannel >= 1 && canChannel <= 2)
        c->push(kEngineThread, KindCanRx, canChannel - 1, false, frames, count * sizeof *frames);
}

void canSent(int canChannel, const CanTxFrame *frames, unsigned count)
{
    Capture *c = g_live.load(std::memory_order_acquire);
    if (c && frames && count && canChannel >= 1 && canChannel <= 2)
        c->push(kGuiThread, KindCanTx, canChannel - 1, true, frames, count * sizeof *frames);
}

void serial(int lossChannel, bool sent, const uint8_t *data, unsigned length)
{
    Capture *c = g_live.load(std::memory_order_acquire);
    // Sent and received bytes come from different threads and so go to different rings; the writer
    // merges them by time.
    if (c && data && length)
        c->push(sent ? kGuiThread : kEngineThread, KindSerial, lossChannel, sent, data, length);
}

void samples(bool ai24, int channel, const float *values, unsigned count)
{
    Capture *c = g_live.load(std::memory_order_acquire);
    if (c && values && count)
        c->push(kEngineThread, ai24 ? KindAi24 : KindAi12, channel, false, values,
                count * sizeof *values);
}

void result(const QJsonObject &obj)
{
    Capture *c = g_live.load(std::memory_order_acquire);
    // Checked ahead of push() to spare the JSON conversion when no capture is accepting; push()
    // checks again.
    if (!c || !c->accepting() || obj.isEmpty())
        return;
    const QByteArray json = QJsonDocument(obj).toJson(QJsonDocument::Compact);
    c->push(kGuiThread, KindJson, 0, false, json.constData(), size_t(json.size()));
}

// The array sizes in the parameters are not enforced by the language, so callers must pass at
// least that many entries.
void selfCheck(const __CAN_Check_Rst can[KOVRA_CAN_CHANNEL_COUNT],
               const __RS422_Check_Rst rs485[KOVRA_RS485_CHANNEL_COUNT],
               const __RS422_Check_Rst rs232[KOVRA_RS232_CHANNEL_COUNT],
               const __DATARECBRD_MemCheck_Rst &memory)
{
    if (!g_live.load(std::memory_order_acquire))
        return;
    // Turns raw bytes into a JSON array of numbers, in their original order.
    auto flags = [](const uint8_t *f, int n) {
        QJsonArray a;
        for (int i = 0; i < n; ++i)
            a.append(int(f[i]));
        return a;
    };
    QJsonArray canResults, rs485Results, rs232Results;
    for (int i = 0; i < KOVRA_CAN_CHANNEL_COUNT; ++i)
        canResults.append(QJsonObject{{QStringLiteral("passed"), can[i].Passed != 0},
                                      {QStringLiteral("fault"), flags(can[i].Fault, 4)}});
    for (int i = 0; i < KOVRA_RS485_CHANNEL_COUNT; ++i)
        rs485Results.append(QJsonObject{{QStringLiteral("passed"), rs485[i].Passed != 0},
                                        {QStringLiteral("detail"), flags(rs485[i].Detail, 2)}});
    for (int i = 0; i < KOVRA_RS232_CHANNEL_COUNT; ++i)
        rs232Results.append(QJsonObject{{QStringLiteral("passed"), rs232[i].Passed != 0},
                                        {QStringLiteral("detail"), flags(rs232[i].Detail, 2)}});
    // Goes through result() as one object, so the whole self-check is one line in results.jsonl.
    result({{QStringLiteral("kind"), QStringLiteral("self-check")},
            {QStringLiteral("can"), canResults},
            {QStringLiteral("rs485"), rs485Results},
            {QStringLiteral("rs232"), rs232Results},
            {QStringLiteral("memory"),
             QJsonObject{{QStringLiteral("passed"), memory.Passed != 0},
                         {QStringLiteral("errCode"), int(memory.ErrCode)}}}});
}

} // namespace capture
