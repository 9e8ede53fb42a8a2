// What the simulator decides on its own: which chip it works on and when, what
// it makes of anything the console writes, its log, the scenario files it
// refuses and its command line. A fake console plays the other side by hand.
#include "api/kovra-q580-func.h"
#include "common/owner_lock.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "tests/support/engine_support.h"
#include "tests/support/sim_log_match.h"
#include "tests/support/sim_process.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

using namespace kovra;
using kovra_support::cmd;
using kovra_support::countMatching;
using kovra_support::readLog;
using kovra_support::readText;
using kovra_support::SimProcess;
using kovra_support::TempDir;
using kovra_support::waitFor;
using kovra_support::with;
using namespace std::chrono_literals;

namespace {

// ------------------------------------------- the simulator on its own

// Plays the console by hand: the chip-in-use line and the images, through
// the same mappings the bus driver makes.
class FakeConsole
{
public:
    explicit FakeConsole(const std::string &path)
    {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0)
            return;
        m_gpio = map(fd, kGpio5Base, 4096);
        m_chip[0] = map(fd, kCs0Base, kImageSize);
        m_chip[1] = map(fd, kCs1Base, kImageSize);
        ::close(fd);
    }
    ~FakeConsole()
    {
        for (auto &m : m_maps)
            munmap(m.first, m.second);
    }
    bool ok() const { return m_gpio && m_chip[0] && m_chip[1]; }

    // Line high: the console works on CS0.
    void setLine(bool high)
    {
        uint32_t v;
        std::memcpy(&v, m_gpio + kGpio5Data, 4);
        v = high ? (v | kChipInUseMask) : (v & ~kChipInUseMask);
        __atomic_store_n(reinterpret_cast<uint32_t *>(m_gpio + kGpio5Data), v, __ATOMIC_RELEASE);
    }
    uint8_t *chip(int n) { return m_chip[n]; }

    // What the console's exchange leaves on a chip: the inbound area taken
    // (zero) and an outbound area with its header, counter and end marker.
    void exchange(int n, uint32_t seq)
    {
        std::memset(m_chip[n], 0, kImageSize);
        wr16(m_chip[n], kOutHeader, kOutHeaderMarker);
        wrCounter(m_chip[n], kOutCounterHi, seq);
        wr16(m_chip[n], kEndMarker, kEndMarkerValue);
    }

private:
    uint8_t *map(int fd, uint32_t off, size_t len)
    {
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off);
        if (p == MAP_FAILED)
            return nullptr;
        m_maps.push_back({p, len});
        return static_cast<uint8_t *>(p);
    }
    uint8_t *m_gpio = nullptr;
    uint8_t *m_chip[2] = {nullptr, nullptr};
    std::vector<std::pair<void *, size_t>> m_maps;
};

class SimAlone : public ::testing::Test
{
protected:
    void startSim()
    {
        m_mem = m_dir.file("kovra.mem");
        m_log = m_dir.file("sim.log");
        ASSERT_TRUE(m_sim.start({"--mem", m_mem, "--log", m_log, "--quiet"}, m_dir.file("sim.out"),
                                m_dir.file("sim.err")));
        ASSERT_TRUE(waitFor([&] { return countMatching(readLog(m_log), {{"event", "start"}}); }));
    }
    TempDir m_dir;
    std::string m_mem, m_log;
    SimProcess m_sim;
};

TEST_F(SimAlone, WorksOnlyOnTheChipTheConsoleLeftAndOnlyOnceTheConsoleTookItsLastAnswer)
{
    startSim();
    FakeConsole console(m_mem);
    ASSERT_TRUE(console.ok());
    auto header = [&](int n) { return rd16(console.chip(n), kInHeader); };
    auto counter = [&](int n) { return rdCounter(console.chip(n), kInCounterHi); };

    console.setLine(true); // the console takes CS0: CS1 is the simulator's
    ASSERT_TRUE(waitFor([&] { return header(1) == kInHeaderMarker; }));
    for (size_t i = kInArea; i < kInArea + kInClearSize; ++i)
        ASSERT_EQ(console.chip(0)[i], 0) << "CS0 untouched, offset " << i;
    const uint32_t c1 = counter(1);

    console.setLine(false); // the console takes CS1: CS0 is the simulator's
    ASSERT_TRUE(waitFor([&] { return header(0) == kInHeaderMarker; }));
    EXPECT_EQ(counter(0), c1 + 1) << "the co-processor's counter counts every answer";

    // Back to CS0 without having exchanged with CS1: the answer on CS1 has not
    // been taken, so the simulator leaves it as it is.
    console.setLine(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(counter(1), c1);

    // The console exchanges with CS1 (takes the answer, leaves three bytes for
    // RS485-1) and moves on to CS0. Like the console, it holds each level for
    // a cycle.
    console.setLine(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    console.exchange(1, 7);
    const size_t tx = uartTxRegion(1);
    wr16(console.chip(1), tx + kRegionMarker, kUartTxMarker);
    wr16(console.chip(1), tx + kRegionLength, 3);
    std::memcpy(console.chip(1) + tx + kRegionData, "abc", 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    console.setLine(true);
    const size_t rx = uartRxRegion(1);
    ASSERT_TRUE(waitFor([&] { return header(1) == kInHeaderMarker; }));
    EXPECT_EQ(rd16(console.chip(1), rx + kRegionMarker), kUartRxMarker);
    EXPECT_EQ(rd16(console.chip(1), rx + kRegionLength), 3);
    EXPECT_EQ(0, std::memcmp(console.chip(1) + rx + kRegionData, "abc", 3));
    EXPECT_EQ(counter(1), c1 + 2);
    const QJsonObject send =
        with(with(with(cmd("RS485", 1, "send"), "count", 3), "data", "61 62 63"), "seq", 7);
    EXPECT_EQ(countMatching(readLog(m_log), send), 1);
    // The outbound area is the console's: the simulator never writes it.
    EXPECT_EQ(rd16(console.chip(1), kOutHeader), kOutHeaderMarker);
    EXPECT_EQ(rd16(console.chip(1), tx + kRegionLength), 3);
    EXPECT_EQ(m_sim.stop(SIGINT), 0);
}

TEST_F(SimAlone, NothingTheConsoleWritesCrashesIt)
{
    startSim();
    FakeConsole console(m_mem);
    ASSERT_TRUE(console.ok());
    std::mt19937 rng(20171229);
    for (int i = 0; i < 60; ++i) {
        const int n = i & 1;
        console.setLine(n == 0); // leave chip n to the simulator next
        uint8_t *c = console.chip(n);
        // Random bytes over the whole outbound area, every length and count
        // word included; in half of the rounds under valid markers.
        for (size_t off = kOutHeader; off < kImageSize; ++off)
            c[off] = uint8_t(rng());
        wr16(c, kOutHeader, kOutHeaderMarker);
        wrCounter(c, kOutCounterHi, uint32_t(i));
        wr16(c, kEndMarker, kEndMarkerValue);
        if (i % 4 < 2) {
            for (const Marker &m : kOutMarkers)
                wr16(c, m.off, m.value);
            wr16(c, kCfgBlock + kCfgPending, 1);
        }
        console.setLine(n != 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_sim.running());
    const QList<QJsonObject> lines = readLog(m_log);
    EXPECT_GT(countMatching(lines, {{"event", "protocol"}}), 0);
    EXPECT_GT(countMatching(lines, {{"board", "CAN"}, {"command", "send"}}), 0);
    EXPECT_EQ(m_sim.stop(SIGTERM), 0);
}

// A log reader that stops reading (a pager left open, `| head`) must cost log
// lines, never an answer: the simulator keeps serving every exchange, counts
// the lines it had no room for, and says so in the log once the reader reads
// again.
TEST_F(SimAlone, ALogReaderThatStopsReadingCostsLinesNeverAnAnswer)
{
    m_mem = m_dir.file("kovra.mem");
    const std::string fifo = m_dir.file("log.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(m_sim.start({"--mem", m_mem, "--log", fifo, "--status-interval", "0.2"},
                            m_dir.file("sim.out"), m_dir.file("sim.err")));
    struct stat st = {};
    ASSERT_TRUE(waitFor([&] { return stat(m_mem.c_str(), &st) == 0 && st.st_size > 0; }));
    FakeConsole console(m_mem);
    ASSERT_TRUE(console.ok());

    // Every serial port and CAN channel full in every exchange: some 25 KB of log each, so
    // the pipe (64 KiB) is full after three and the simulator's queue soon after.
    auto round = [&](int i) {
        const int n = i & 1;
        console.setLine(n == 0); // leave chip n to the simulator next
        console.exchange(n, uint32_t(i + 1));
        uint8_t *c = console.chip(n);
        for (int ch = 1; ch <= 2; ++ch) {
            wr16(c, canTxRegion(ch) + kRegionMarker, uint16_t(kCanTxMarker + ch - 1));
            wr16(c, canTxRegion(ch) + kRegionLength, uint16_t(kCanTxDataSize));
            std::memset(c + canTxRegion(ch) + kRegionData, 0x11 * ch, kCanTxDataSize);
        }
        for (int u = 1; u <= 6; ++u) {
            wr16(c, uartTxRegion(u) + kRegionMarker, uint16_t(kUartTxMarker + u - 1));
            wr16(c, uartTxRegion(u) + kRegionLength, uint16_t(kUartTxMaxBytes));
            std::memset(c + uartTxRegion(u) + kRegionData, 0x30 + u, kUartTxMaxBytes);
        }
        console.setLine(n != 0);
        return waitFor([&] { return rd16(c, kInHeader) == kInHeaderMarker; }, 500ms);
    };
    // A simulator that waits on the pipe answers nothing after the third round; a machine
    // loaded beyond its cores (the sanitizer suite in parallel) may cost an odd round, as
    // the simulator's status line counts, and the last rounds are answered either way.
    int unanswered = 0, lastUnanswered = 0;
    for (int i = 0; i < 120; ++i) {
        const bool answered = round(i);
        unanswered += answered ? 0 : 1;
        if (i >= 110)
            lastUnanswered += answered ? 0 : 1;
    }
    EXPECT_LE(unanswered, 6) << "exchanges left unanswered while the log reader stood still";
    EXPECT_LE(lastUnanswered, 1) << "the simulator stopped answering once the pipe was full";
    ASSERT_TRUE(waitFor([&] {
        const std::string out = readText(m_dir.file("sim.out"));
        const size_t at = out.rfind("lines dropped: log ");
        return at != std::string::npos && std::atoll(out.c_str() + at + 19) > 0;
    })) << readText(m_dir.file("sim.out"));

    // The reader reads again: the lines that follow begin with how many were lost.
    std::mutex textLock;
    std::string text;
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        char buf[65536];
        while (draining) {
            const ssize_t n = read(reader, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> g(textLock);
                text.append(buf, size_t(n));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    auto told = [&] {
        std::lock_guard<std::mutex> g(textLock);
        return text.find("\"event\":\"log-dropped\"") != std::string::npos;
    };
    for (int i = 120; i < 400 && !told(); ++i)
        round(i);
    draining = false;
    drain.join();
    EXPECT_TRUE(told()) << "no log-dropped line once the reader read again";
    EXPECT_EQ(m_sim.stop(SIGTERM), 0);
    close(reader);
}

// ------------------------------------------------------ the command line

struct BadScenario {
    const char *text;
    const char *key;    // the key the message must name
    const char *reason; // and part of what it says is wrong
};

class BadScenarioFile : public ::testing::TestWithParam<BadScenario>
{
};

TEST_P(BadScenarioFile, IsRefusedNamingTheFileTheKeyAndTheProblem)
{
    TempDir dir;
    const std::string file = dir.write("bad.json", GetParam().text);
    const int rc = SimProcess::run({"--mem", dir.file("mem"), "--scenario", file}, dir.file("out"),
                                   dir.file("err"));
    const std::string err = readText(dir.file("err"));
    EXPECT_EQ(rc, 2) << err;
    EXPECT_NE(err.find(file), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().key), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
}

std::string caseName(const ::testing::TestParamInfo<BadScenario> &info)
{
    std::string name = "Key_";
    for (const char *p = info.param.key; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScenarioFile,
    ::testing::Values(
        BadScenario{R"({"boards": {"AI-25": {}}})", "\"boards.AI-25\"", "unknown key"},
        BadScenario{R"({"boards": {"AI-24": {"status": 70000}}})", "\"boards.AI-24.status\"",
                    "0 to 65535"},
        BadScenario{R"({"ai24": {"level": [1, 2]}})", "\"ai24.level\"", "array of 4"},
        BadScenario{R"({"ai24": {"modeReg": "0x1000000"}})", "\"ai24.modeReg\"", "0 to 16777215"},
        BadScenario{R"({"ai12": {"blockSize": 0}})", "\"ai12.blockSize\"", "from 1 to 255"},
        BadScenario{R"({"ai24": {"blockSize": 256}})", "\"ai24.blockSize\"", "0 to 255"},
        BadScenario{R"({"loopback": "yes"})", "\"loopback\"", "expected true, false"},
        BadScenario{R"({"faults": [{"at": 1, "type": "explode"}]})", "\"faults[0].type\"",
                    "unknown fault type"},
        BadScenario{R"({"faults": [{}, {"type": "count", "region": "DI", "value": 3}]})",
                    "\"faults[0].type\"", "missing"},
        BadScenario{R"({"faults": [{"type": "count", "region": "DI", "value": 3}]})",
                    "\"faults[0].region\"", "unknown region"},
        BadScenario{R"({"faults": [{"type": "pause", "at": -1}]})", "\"faults[0].at\"",
                    "from 0 to"},
        BadScenario{R"({"faults": [{"type": "set", "settings": {"can": {"bus": 1}}}]})",
                    "\"faults[0].settings.can.bus\"", "expected true or false"},
        BadScenario{"{\"boards\": {\n \"AI-24\": ", "line 2", "not valid JSON"},
        BadScenario{"[1, 2]", "bad.json", "one JSON object"},
        BadScenario{R"({"serialWiring": {"RS485-1": "RS485-9"}})", "\"serialWiring.RS485-1\"",
                    "unknown port \"RS485-9\" (expected one of: RS485-1, RS485-2"},
        BadScenario{R"({"serialWiring": {"RS485-1": 2}})", "\"serialWiring.RS485-1\"",
                    "expected a text, got 2"},
        BadScenario{R"({"serialWiring": {"RS485-5": "RS485-1"}})", "\"serialWiring.RS485-5\"",
                    "unknown key (expected one of: RS485-1"},
        BadScenario{R"({"dioWiring": {"DO1": "DO2"}})", "\"dioWiring.DO1\"",
                    "unknown input \"DO2\" (expected one of: DI1"},
        BadScenario{R"({"faults": [{"type": "set", "settings": {"dioWiring": ["DI2"]}}]})",
                    "\"faults[0].settings.dioWiring\"", "expected an object, got an array"},
        BadScenario{R"({"loopback": {"RS485-2": false, "RS485-2": true}})", "\"loopback.RS485-2\"",
                    "duplicate key"},
        // one block a 10 ms exchange: 100 samples/s, not the rate of 1000 asked for
        BadScenario{R"({"ai12": {"blockSize": 1}})", "\"ai12.blockSize\"",
                    "at most 100 samples/s, below its rate of 1000/s; give at least 10"},
        BadScenario{R"({"ai12": {"rate": [1000, 1000, 1000, 5001, 1000, 1000, 1000, 1000],
                                 "blockSize": 50}})",
                    "\"ai12.blockSize\"", "CH4: blocks of 50 samples"},
        BadScenario{R"({"ai12": {"blockSize": 5, "rate": 500},
                       "faults": [{"type": "set", "at": 1, "settings": {"ai12": {"rate": 1000}}}]})",
                    "\"faults[0].settings.ai12.blockSize\"", "at most 500 samples/s"}),
    caseName);

// Runs kovra-sim with its address space limited to `limit` bytes; its exit code.
int runLimited(const std::vector<std::string> &args, rlim_t limit, const TempDir &dir)
{
    SimProcess sim;
    sim.limitAddressSpace(limit);
    return sim.start(args, dir.file("out"), dir.file("err")) ? sim.wait(60s) : -1;
}

// Every argument and input kovra-sim refuses: one line that says why, exit
// code 2, and nothing made or truncated where it must not be.
TEST(CommandLine, RefusedArgumentsAndInputsSayWhyAndExitWith2)
{
    TempDir dir;
    const std::string mem = dir.file("kovra.mem");
    ASSERT_EQ(symlink("/dev/null", dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string big = dir.write("big.json", "{}");
    ASSERT_EQ(truncate(big.c_str(), off_t(4 << 20) + 1), 0);
    const std::string octal = dir.write("octal.json", R"({"ai12": {"blockSize": "0256"}})");
    struct stat devMem;
    const bool hadDevMem = lstat("/dev/mem", &devMem) == 0;
    struct Case {
        std::vector<std::string> args;
        const char *reason;
    };
    const Case cases[] = {
        // the memory file: only a regular file, never under /dev, never empty
        {{"--mem", "/dev/null"}, "not a regular file"},
        {{"--mem", dir.file("no/such/dir/mem")}, "cannot open"},
        {{"--mem", dir.file("")}, "cannot open"}, // a directory
        {{"--mem", dir.file("link")}, "symbolic link"},
        {{"--mem", ""}, "--mem: the path is empty"},
        {{"--mem", "/dev/mem"}, hadDevMem ? "not a regular file" : "under /dev"},
        {{"--mem", "/dev/kovra-sim-test.mem"}, "under /dev"},
        // the log: never the memory file, under any name
        {{"--mem", mem, "--log", mem}, "is the memory file"},
        {{"--mem", mem, "--log", dir.file("./kovra.mem")}, "is the memory file"},
        // the scenario: a regular file of at most 4 MiB, integers in decimal
        {{"--mem", mem, "--scenario", dir.file("fifo")}, "not a regular file"},
        {{"--mem", mem, "--scenario", "/dev/zero"}, "not a regular file"},
        {{"--mem", mem, "--scenario", big}, "more than the 4 MiB"},
        {{"--mem", mem, "--scenario", octal}, "got \"0256\""},
        // the status interval: finite, none (0) or at least a tenth of a second
        {{"--mem", mem, "--status-interval", "nan"}, "--status-interval: expected 0 (none)"},
        {{"--mem", mem, "--status-interval", "inf"}, "--status-interval: expected 0 (none)"},
        {{"--mem", mem, "--status-interval", "1e-9"}, "--status-interval: expected 0 (none)"},
        {{"--mem", mem, "--status-interval", "0.05"}, "--status-interval: expected 0 (none)"},
        {{"--mem", mem, "--status-interval", "-1"}, "--status-interval: expected 0 (none)"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += " '" + a + "'";
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = SimProcess::run(c.args, dir.file("out"), dir.file("err"));
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string err = readText(dir.file("err"));
        EXPECT_EQ(rc, 2) << line << ": " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << line << ": " << err;
        EXPECT_LT(took, 2.0) << line << ": refused at once, not after a hang";
    }
    struct stat st = {};
    EXPECT_EQ(stat(mem.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(kMemFileMinSize)) << "the log left it whole";
    EXPECT_NE(access("/dev/kovra-sim-test.mem", F_OK), 0);
    struct stat after;
    if (hadDevMem)
        EXPECT_EQ(lstat("/dev/mem", &after) == 0 && after.st_ino == devMem.st_ino, true);
    else
        EXPECT_NE(lstat("/dev/mem", &after), 0) << "a file named /dev/mem was made";
}

TEST(CommandLine, DecimalStringsAndTheStatusIntervalsItAcceptsStartIt)
{
    TempDir dir;
    const std::string nine =
        dir.write("nine.json", R"({"ai12": {"blockSize": "09", "rate": 900}, "seed": "0x0A"})");
    const std::vector<std::vector<std::string>> cases = {
        {"--scenario", nine}, {"--status-interval", "0.1"}, {"--status-interval", "0"}};
    int n = 0;
    for (const auto &extra : cases) {
        const std::string log = dir.file("log" + std::to_string(++n));
        std::vector<std::string> args = {"--mem", dir.file("mem"), "--log", log};
        args.insert(args.end(), extra.begin(), extra.end());
        SimProcess sim;
        ASSERT_TRUE(sim.start(args, dir.file("out"), dir.file("err")));
        EXPECT_TRUE(waitFor([&] {
            return countMatching(readLog(log), {{"event", "start"}});
        })) << extra.back()
            << ": " << readText(dir.file("err"));
        EXPECT_EQ(sim.stop(SIGTERM), 0) << extra.back();
    }
}

TEST(CommandLine, OneSimulatorPerMemoryFile)
{
    TempDir dir;
    const std::string mem = dir.file("kovra.mem");
    const std::string hardLink = dir.file("other-name.mem");
    SimProcess first;
    ASSERT_TRUE(first.start({"--mem", mem, "--quiet"}, dir.file("out1"), dir.file("err1")));
    ASSERT_TRUE(waitFor(
        [&] { return OwnerLock::holderOf(mem.c_str(), OwnerLock::kSimulator) == first.pid(); }));
    ASSERT_EQ(link(mem.c_str(), hardLink.c_str()), 0);
    // Under its own name and under another one, the same file is served once.
    for (const std::string &name : {mem, hardLink}) {
        EXPECT_EQ(SimProcess::run({"--mem", name}, dir.file("out"), dir.file("err")), 2);
        EXPECT_NE(
            readText(dir.file("err"))
                .find("served by another kovra-sim (pid " + std::to_string(first.pid()) + ")"),
            std::string::npos)
            << name << ": " << readText(dir.file("err"));
    }
    EXPECT_EQ(first.stop(SIGTERM), 0);
    EXPECT_EQ(OwnerLock::holderOf(mem.c_str(), OwnerLock::kSimulator), 0)
        << "the lock goes with the simulator";
    SimProcess again;
    ASSERT_TRUE(again.start({"--mem", hardLink, "--log", dir.file("log")}, dir.file("out"),
                            dir.file("err")));
    EXPECT_TRUE(waitFor([&] {
        return countMatching(readLog(dir.file("log")), {{"event", "start"}});
    }));
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOVRA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KOVRA_SANITIZED 1
#endif
#endif

// Out of memory while a scenario is read is an error like any other, not an
// uncaught exception.
TEST(CommandLine, RunningOutOfMemoryOnAScenarioExitsWith2)
{
#ifdef KOVRA_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit here";
#else
    TempDir dir;
    std::string text = "{\"faults\": [0";
    while (text.size() < (size_t(4) << 20) - 16)
        text += ",0";
    const std::string large = dir.write("large.json", text + "]}");
    // The least address space in which kovra-sim starts at all, then a little more: enough to
    // start, not enough to parse 4 MiB of JSON.
    rlim_t base = 0;
    for (rlim_t mib = 16; mib <= 1024 && !base; mib += 8)
        if (runLimited({"--help"}, mib << 20, dir) == 0)
            base = mib << 20;
    ASSERT_NE(base, 0u) << readText(dir.file("err"));
    const int rc =
        runLimited({"--mem", dir.file("mem"), "--scenario", large}, base + (8 << 20), dir);
    const std::string err = readText(dir.file("err"));
    EXPECT_EQ(rc, 2) << err;
    EXPECT_NE(err.find("kovra-sim: out of memory"), std::string::npos) << err;
#endif
}

TEST(CommandLine, MemoryFileIsCreatedSparseAtTheDriversSize)
{
    TempDir dir;
    const std::string mem = dir.file("kovra.mem");
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--mem", mem, "--quiet"}, dir.file("out"), dir.file("err")));
    struct stat st = {};
    ASSERT_TRUE(waitFor([&] { return stat(mem.c_str(), &st) == 0 && st.st_size > 0; }));
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(kMemFileMinSize));
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20) << "sparse, not 162 MiB of zeros";
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST(CommandLine, HelpDocumentsTheOptionsAndTheScenarioFormat)
{
    TempDir dir;
    EXPECT_EQ(SimProcess::run({"--help"}, dir.file("out"), dir.file("err")), 0);
    const std::string help = readText(dir.file("out"));
    for (const char *word : {"--mem",        "--scenario",       "--log",       "--status-interval",
                             "--quiet",      "KOVRA_MEM_DEVICE", "\"faults\"",  "marker-missing",
                             "\"count\"",    "\"random\"",       "\"pause\"",   "\"resume\"",
                             "board-absent", "selfCheck",        "openCircuit", "loopback",
                             "serialFaults", "canFaults",        "stuck",       "serialWiring",
                             "dioWiring"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_EQ(SimProcess::run({"--no-such-option"}, dir.file("out"), dir.file("err")), 2);
}

TEST(CommandLine, ShippedScenariosLoad)
{
    for (const char *name :
         {"factory.json", "faults.json", "boards-missing.json", "broken-rs485-3-corrupt.json",
          "broken-rs232-1-drop.json", "broken-can1-drop.json", "broken-di5-stuck.json",
          "broken-ai24-ch2-level.json", "broken-ai12-ch4-noisy.json", "broken-crossed-rs485.json",
          "broken-crossed-dio.json"}) {
        TempDir dir;
        SimProcess sim;
        const std::string log = dir.file("log");
        ASSERT_TRUE(sim.start({"--mem", dir.file("mem"), "--log", log, "--quiet", "--scenario",
                               std::string(KOVRA_SIM_SCENARIOS "/") + name},
                              dir.file("out"), dir.file("err")));
        EXPECT_TRUE(waitFor([&] {
            return countMatching(readLog(log), {{"event", "start"}});
        })) << name
            << ": " << readText(dir.file("err"));
        EXPECT_EQ(sim.stop(SIGTERM), 0) << name;
    }
}

} // namespace
