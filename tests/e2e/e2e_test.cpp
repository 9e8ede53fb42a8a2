// End-to-end tests: the real exchange engine and board access API in this
// process, a kovra-sim process on the other side of a shared memory file.
// Everything waits with deadlines; nothing sleeps for long.
#include "api/kovra-q580-func.h"
#include "common/owner_lock.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "tests/support/engine_support.h"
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
using kovra_support::readLog;
using kovra_support::readText;
using kovra_support::SimProcess;
using kovra_support::TempDir;
using kovra_support::waitFor;
using namespace std::chrono_literals;

namespace {

// ------------------------------------------------------ receive callbacks

struct Block {
    // The sample count as the callback reported it. Tests check it against the block size they
    // expect, such as 255 or 250.
    int count;
    // Time stamp in microseconds, as a 32-bit value that wraps. Subtract two stamps as uint32_t
    // before converting the difference to anything wider.
    uint32_t timer;
    std::vector<float> samples;
};

// Collects what the receive callbacks deliver, so that a test can compare it with what was sent.
// The callbacks append while holding m, and the tests read either through copy() or under a lock
// of their own. Indices start at 0, so port or channel 1 is element 0.
struct Received {
    std::mutex m;
    // Elements 0 to 3 are RS485-1 to RS485-4 and elements 4 and 5 are RS232-1 and RS232-2, the
    // order that sendSerial uses for its ports 1 to 6.
    std::vector<uint8_t> uart[6];
    std::vector<CanRxFrame> can[2];
    std::vector<Block> ai24[4];
    std::vector<Block> ai12[8];

    // The object is global and outlives each test, so SetUp calls this to keep one test's data out
    // of the next. The fault test calls it again after the resume, to compare exactly what arrives
    // from then on.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m);
        for (auto &u : uart)
            u.clear();
        for (auto &c : can)
            c.clear();
        for (auto &a : ai24)
            a.clear();
        for (auto &a : ai12)
            a.clear();
    }
    // Takes a reference to one of this object's own members and returns a copy made under the
    // lock, so the caller can loop over it and run checks while the callbacks go on appending. The
    // mutex is not recursive: code that already holds m must read the members directly instead of
    // calling this.
    template <class T> T copy(const T &v)
    {
        std::lock_guard<std::mutex> lock(m);
        return v;
    }
};
// Global because the callbacks are plain functions that receive just their data, with no argument
// through which a test object could be passed.
Received g_rx;

// One instance exists per port, with the port fixed at compile time by N. Bytes are appended
// without batch boundaries, so tests compare the whole stream of a port, however many exchanges it
// was spread over.
template <size_t N> void uartRx(unsigned char *data, unsigned short n)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    g_rx.uart[N].insert(g_rx.uart[N].end(), data, data + n);
}

template <size_t N> void canRx(__CanRxBuffer *buf)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    // The count comes from the received buffer, so it is capped before it becomes the end of the
    // copied range. A larger value would make the insert read beyond the frames.
    const int n = std::min<int>(buf->Count, KOVRA_CAN_RX_MAX_FRAMES);
    g_rx.can[N].insert(g_rx.can[N].end(), buf->Frames, buf->Frames + n);
}

// Blocks are kept apart here, unlike the serial bytes, because the rate check needs the count and
// the time stamp of each one.
template <size_t N> void ai24Rx(float *samples, unsigned short n, unsigned int timer)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    g_rx.ai24[N].push_back(Block{n, timer, std::vector<float>(samples, samples + n)});
}

template <size_t N> void ai12Rx(float *samples, unsigned short n, unsigned int timer)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    g_rx.ai12[N].push_back(Block{n, timer, std::vector<float>(samples, samples + n)});
}

void registerCallbacks()
{
    // Each lambda receives an index whose value is part of its type, which is what lets a function
    // parameter serve as the template argument in uartRx<i>. The result is an ordinary function
    // pointer for that port or channel.
    kovra_support::registerReceivers(
        [](auto i) { return uartRx<i>; }, [](auto i) { return canRx<i>; },
        [](auto i) { return ai24Rx<i>; }, [](auto i) { return ai12Rx<i>; });
}

// Numbers the six serial ports through: 1 to 4 go to RS485 and 5 and 6 to RS232-1 and RS232-2, so
// port 6 becomes 6 - 4 = 2. There is no range check; callers pass 1 to 6.
void sendSerial(int uart, const std::vector<uint8_t> &bytes)
{
    if (uart <= 4)
        KOVRASetRS485xSendData(unsigned(uart), bytes.data(), unsigned(bytes.size()));
    else
        KOVRASetRS232xSendData(unsigned(uart - 4), bytes.data(), unsigned(bytes.size()));
}

// A log line matches when it holds every key of want with the same value.
bool matches(const QJsonObject &line, const QJsonObject &want)
{
    // Keys that appear just in the log line are ignored, so a short want matches many lines and an
    // empty one matches every line. A key missing from the line reads as undefined, which differs
    // from the values wanted here.
    for (auto it = want.begin(); it != want.end(); ++it)
        if (line.value(it.key()) != it.value())
            return false;
    return true;
}

// Besides exact counts, callers use the result as a condition inside waitFor, where 0 means not
// yet.
int countMatching(const QList<QJsonObject> &log, const QJsonObject &want)
{
    int n = 0;
    for (const QJsonObject &line : log)
        n += matches(line, want) ? 1 : 0;
    return n;
}

// Builds the pattern for a command line in the log. With channel 0 the key is left out, which
// suits commands for a whole board. Such a pattern would also match a line that does carry a
// channel, since matches() checks just the keys it is given.
QJsonObject cmd(const char *board, int channel, const char *command)
{
    QJsonObject o{{"board", board}, {"command", command}};
    if (channel > 0)
        o.insert("channel", channel);
    return o;
}

// Takes the object by value and returns the extended copy, so calls can be nested to add several
// keys to one cmd() pattern.
QJsonObject with(QJsonObject o, const char *key, const QJsonValue &v)
{
    o.insert(QString::fromLatin1(key), v);
    return o;
}

// The total over both chips; consecutive exchanges alternate between them, which is why
// waitExchanges(8) means about four on each.
uint64_t engineExchanges()
{
    PsramEncodeStats st;
    PsramEncodeGetStats(&st);
    return st.exchanges;
}

// The sum of the counts of all blocks but the last, against the time stamps of
// the first and the last block: a converter at `rate` delivers exactly that.
void expectBlocksFollowRate(const std::vector<Block> &blocks, double rate, const char *what)
{
    // At least two blocks are needed for a span, and front() and back() need a block that exists.
    // A failed ASSERT returns from this helper; the calling test carries on.
    ASSERT_GE(blocks.size(), 2u) << what;
    // The last block is left out because the distance between the first and last stamps covers one
    // block fewer than there are. Three blocks of 255 at 4800 samples/s give a sum of 510 and a
    // span of 510 / 4800 = 0.10625 s.
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        sum += uint64_t(blocks[i].count);
    // Subtracting as uint32_t keeps the span right when the microsecond timer wraps between the
    // two blocks: from 4294967000 to 704 is 1000, not a large negative number. This holds for
    // spans below about 4295 s.
    const double span = double(uint32_t(blocks.back().timer - blocks.front().timer)) * 1e-6;
    // The tolerance is two samples in all, not per block, so a steady error in the rate shows up
    // as more blocks are collected.
    EXPECT_NEAR(double(sum), span * rate, 2.0) << what;
}

// ------------------------------------------------------------ the fixture

class EngineAndSim : public ::testing::Test
{
protected:
    // Prepares paths and the environment but starts nothing, because each test chooses its own
    // scenario. The order in a test is startSim, then startEngine: the variable names a memory
    // file that the simulator creates, and it has to be set before KOVRA_Q580Init runs.
    void SetUp() override
    {
        m_mem = m_dir.file("kovra.mem");
        m_log = m_dir.file("sim.log");
        setenv("KOVRA_MEM_DEVICE", m_mem.c_str(), 1);
        g_rx.clear();
    }

    void TearDown() override
    {
        // The engine is stopped first, while the simulator still serves the memory file. The
        // simulator is asked to end last, after its log has been read for the notes below.
        PsramEncodeDeInit();
        // Missed exchanges do not fail a test by themselves. The count is printed with a failure
        // so that a timing problem of the machine can be told from a real error.
        const int missed = countMatching(log(), {{"event", "missed"}});
        if (HasFailure() && missed > 0)
            std::fprintf(stderr,
                         "note: kovra-sim missed console exchanges %d times: it was not "
                         "scheduled within 10 ms (an overloaded machine?)\n",
                         missed);
        // Set KOVRA_E2E_DUMP to any value to get the simulator's log and error output on a
        // failure; the temporary directory belongs to the fixture and goes with it.
        if (HasFailure() && std::getenv("KOVRA_E2E_DUMP")) {
            std::fputs(readText(m_log).c_str(), stderr);
            std::fputs(readText(m_dir.file("sim.err")).c_str(), stderr);
        }
        // A test may have failed before the simulator came up, or the simulator may have ended
        // early, and then there is no process to stop.
        if (m_sim.running()) {
            EXPECT_EQ(m_sim.stop(SIGTERM), 0) << "kovra-sim ends cleanly on SIGTERM";
        }
    }

    // The scenario is JSON text, written to a file in the test's directory. Without text the
    // option is left out and the simulator uses its defaults.
    void startSim(const std::string &scenario = std::string())
    {
        std::vector<std::string> args = {"--mem", m_mem, "--log", m_log, "--quiet"};
        if (!scenario.empty())
            args.insert(args.end(), {"--scenario", m_dir.write("scenario.json", scenario)});
        ASSERT_TRUE(m_sim.start(args, m_dir.file("sim.out"), m_dir.file("sim.err")));
        // The start line in the log is the sign that the simulator is up. Going on earlier could
        // let the engine open the memory file before it exists.
        ASSERT_TRUE(waitFor([&] {
            return countMatching(log(), {{"event", "start"}}) == 1;
        })) << readText(m_dir.file("sim.err"));
    }

    // Starts the engine and, like an operator, waits for the boards to answer
    // before doing anything.
    void startEngine()
    {
        // The callbacks are registered after the initialisation, and again on each restart, since
        // the self-check test calls this method a second time after KOVRA_Q580DeInit.
        KOVRA_Q580Init();
        registerCallbacks();
        ASSERT_TRUE(PsramEncodeRunning());
        // One answering analog board is enough. The scenario that makes AI-12 absent still gets
        // past this wait through AI-24.
        ASSERT_TRUE(
            waitFor([] { return CurAI24BrdConnected.load() || CurAI12BrdConnected.load(); }));
    }

    // Lets the engine do n more exchanges (n / 2 on each chip).
    void waitExchanges(uint64_t n)
    {
        // Counts from the moment of the call and guarantees at least n more exchanges, possibly a
        // few more. If the engine stops, the counter stands still and the wait ends at its
        // deadline with a failure instead of hanging.
        const uint64_t target = engineExchanges() + n;
        ASSERT_TRUE(waitFor([&] { return engineExchanges() >= target; }));
    }

    // Reads and parses the whole file on every call, so polling it sees new lines. Take one
    // snapshot when several counts must refer to the same moment.
    QList<QJsonObject> log() const { return readLog(m_log); }

    // Waits for the first matching line and says nothing about how many follow. To show that
    // something happened once, let more exchanges pass and then use countMatching.
    bool logged(const QJsonObject &want) const
    {
        return waitFor([&] { return countMatching(log(), want) > 0; });
    }

    // Declared first and therefore destroyed last: the directory with the memory file and log
    // outlives m_sim, whose process uses them.
    TempDir m_dir;
    std::string m_mem, m_log;
    SimProcess m_sim;
};

// ------------------------------------------------------------------ tests

TEST_F(EngineAndSim, CommandRaisedThroughTheApiIsLoggedOnceWithItsValue)
{
    startSim();
    startEngine();
    // The log reports all 24 outputs of the board, not just the one that was set, so the pattern
    // is a full list with a 1 at index 11 for output 12.
    QJsonArray do24(
        QJsonArray{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Pairs an API call with the log line it must produce. The pattern includes the value, so a
    // command that arrives with a wrong argument does not match.
    struct Case {
        std::function<void()> raise;
        QJsonObject want;
    };
    const Case cases[] = {
        {[] { KOVRASetAI24AdcModReg(2, 0x080001); },
         with(cmd("AI-24", 2, "write-mode-reg"), "value", 0x080001)},
        {[] { KOVRASetAI24AdcConfigReg(3, 0x000110); },
         with(cmd("AI-24", 3, "write-config-reg"), "value", 0x000110)},
        {[] { KOVRASetAI24ExtPgaGain(4, 0x1004); },
         with(cmd("AI-24", 4, "write-ext-gain"), "value", 0x1004)},
        {[] { KOVRASetAI24AdcStart(3); }, cmd("AI-24", 3, "start")},
        {[] { KOVRAGetAI24AdcStatusRegCmd(1); }, cmd("AI-24", 1, "read-status-reg")},
        {[] { KOVRASetAI12ExtPgaGain(5, 8); }, with(cmd("AI-12", 5, "write-ext-gain"), "value", 8)},
        {[] { KOVRASetAI12AdcStop(8); }, cmd("AI-12", 8, "stop")},
        {[] { KOVRASetAO2Output(12, 20.0f); }, with(cmd("AO-2", 12, "set-current"), "value", 20.0)},
        {[] { KOVRASetAO1Output(1, 4.5f); }, with(cmd("AO-1", 1, "set-current"), "value", 4.5)},
        {[] { KOVRASetAO1ClearOutput(3); }, cmd("AO-1", 3, "clear")},
        {[] { KOVRAGetAO2FaultStatus(5); }, cmd("AO-2", 5, "fault-query")},
        {[] { KOVRASetDO24Output(12, 1); }, with(cmd("DO-24", 0, "set-outputs"), "values", do24)},
        {[] { KOVRASetDO8Output(7, 1); },
         with(cmd("DO-8", 0, "set-outputs"), "values", QJsonArray{0, 0, 0, 0, 0, 0, 1, 0})},
        {[] { KOVRAGetAI24BrdConnectStatus(nullptr); }, cmd("AI-24", 0, "connect-query")},
        {[] {
             // The log pattern checks the bit rate, the second member; the first member is passed
             // but not compared.
             KOVRASetCanxConfig(2, CanChannelCfg{1, 125});
         },
         with(cmd("CAN", 2, "config"), "bitRate", 125)},
        {[] {
             // The last three members are what the log shows as baud rate 9600, stop bits 4 and
             // parity 2. The first one is not compared.
             KOVRAtRS232xConfig(2, UartChannelCfg{1, 9600, 4, 2});
         },
         with(with(with(cmd("RS232", 2, "config"), "baudRate", 9600), "stopBits", 4), "parity", 2)},
    };
    // Every command is raised before the first wait, so many are pending at the same time and none
    // may push another out.
    for (const Case &c : cases)
        c.raise();
    // This loop shows that each command arrived at all; the exact count further down is meaningful
    // just because of it. A count taken straight away could find 0 or 1 by timing alone.
    for (const Case &c : cases)
        EXPECT_TRUE(logged(c.want)) << QJsonDocument(c.want).toJson().constData();
    // Each command sits on one chip until the engine's next exchange with that
    // chip; however many exchanges follow, the simulator takes it once.
    waitExchanges(8);
    // One snapshot serves all cases, taken after four more exchanges on each chip, in which a
    // command that was not cleared would have been logged again.
    const QList<QJsonObject> lines = log();
    for (const Case &c : cases)
        EXPECT_EQ(countMatching(lines, c.want), 1) << QJsonDocument(c.want).toJson().constData();
}

TEST_F(EngineAndSim, BytesSentOnEverySerialPortComeBackThroughTheReceiveCallbacks)
{
    startSim();
    startEngine();
    std::vector<uint8_t> expect[6];
    // The second batch is sent when the first has come back on every port, so it also shows that a
    // port works again after a transfer.
    for (int batch = 0; batch < 2; ++batch) {
        for (int u = 1; u <= 6; ++u) {
            // Different lengths and contents per port, up to the 511-byte limit.
            const size_t len = batch == 1 && u == 1 ? 511 : 100 + 60 * size_t(u) + size_t(batch);
            // The first batch has 160 to 460 bytes, for ports 1 to 6. The second has one byte more
            // on each port, except that port 1 sends 511.
            std::vector<uint8_t> bytes(len);
            // The factor 37 gives each port its own pattern and 7 makes neighbouring bytes differ,
            // so swapped ports and lost or shifted bytes show in the comparison. Port 1 begins
            // with 37, 44, 51 in the first batch.
            for (size_t i = 0; i < len; ++i)
                bytes[i] = uint8_t(u * 37 + i * 7 + batch);
            sendSerial(u, bytes);
            // The receive side accumulates over both batches, so the expected stream has to grow
            // in the same way.
            expect[u - 1].insert(expect[u - 1].end(), bytes.begin(), bytes.end());
        }
        // The wait compares lengths alone, which keeps polling cheap. Content is compared once at
        // the end, where surplus bytes fail the equality too.
        EXPECT_TRUE(waitFor([&] {
            for (int u = 0; u < 6; ++u)
                if (g_rx.copy(g_rx.uart[u]).size() < expect[u].size())
                    return false;
            return true;
        }));
    }
    for (int u = 0; u < 6; ++u)
        EXPECT_EQ(g_rx.copy(g_rx.uart[u]), expect[u]) << "UART" << u + 1;
}

// Crossed plugs: what leaves on one port comes back on the other, each
// port's own bytes (a pattern of its own, so a swap shows); the rest of
// the ports stay plugged to themselves. The same for DO8 to DI8.
TEST_F(EngineAndSim, CrossedWiringBringsWhatOnePortSendsBackOnTheOther)
{
    startSim(R"({"serialWiring": {"RS485-1": "RS485-2", "RS485-2": "RS485-1"},
                 "dioWiring": {"DO1": "DI2", "DO2": "DI1"}})");
    startEngine();
    std::vector<uint8_t> sent[3];
    // The ports send 250, 300 and 350 bytes, so a stream that came back on the wrong port differs
    // in length as well as in content.
    for (int u = 1; u <= 3; ++u) {
        for (size_t i = 0; i < 200 + 50 * size_t(u); ++i)
            sent[u - 1].push_back(uint8_t(u * 61 + i * 3));
        sendSerial(u, sent[u - 1]);
    }
    // Points into sent, so sent must not change or move while this is in use. Element u names what
    // port u + 1 is expected to receive.
    const std::vector<uint8_t> *back[3] = {&sent[1], &sent[0], &sent[2]}; // on RS485-1, -2, -3
    EXPECT_TRUE(waitFor([&] {
        for (int u = 0; u < 3; ++u)
            if (g_rx.copy(g_rx.uart[u]).size() < back[u]->size())
                return false;
        return true;
    }));
    for (int u = 0; u < 3; ++u)
        EXPECT_EQ(g_rx.copy(g_rx.uart[u]), *back[u]) << "received on RS485-" << u + 1;

    struct Wire {
        int out, in, other; // DO driven high, the DI that follows it, the DI that does not
    };
    // The first two rows follow the crossed wires: DO1 drives DI2 while DI1 stays low, and the
    // reverse for DO2. The third shows that DO3, which the scenario does not mention, still drives
    // DI3.
    for (const Wire &w : {Wire{1, 2, 1}, Wire{2, 1, 2}, Wire{3, 3, 4}}) {
        KOVRASetDO8Output(w.out, 1);
        EXPECT_TRUE(waitFor([&] { return KOVRAGetDI8InputStatus(w.in) == 1; })) << "DO" << w.out;
        EXPECT_EQ(KOVRAGetDI8InputStatus(w.other), 0) << "DO" << w.out;
        // The output goes low again before the next row, and the input is seen to follow. If DO1
        // stayed high, DI2 would still read 1 in the second row, where it is the input that must
        // read 0.
        KOVRASetDO8Output(w.out, 0);
        EXPECT_TRUE(waitFor([&] { return KOVRAGetDI8InputStatus(w.in) == 0; })) << "DO" << w.out;
    }
}

TEST_F(EngineAndSim, FrameSentOnOneCanChannelArrivesOnTheOtherWithATimeStamp)
{
    startSim();
    startEngine();
    // 100 frames: more than one transmit region (64) and one receive region
    // (51) carry, so both sides spread them over several exchanges.
    std::vector<CanTxFrame> toCan2(100);
    // Each frame has its own Id, 0x18FF0000 to 0x18FF0063, so a lost or reordered frame is
    // visible. The length runs through 0 to 8 and starts over, which covers every Dlc several
    // times.
    for (size_t i = 0; i < toCan2.size(); ++i) {
        toCan2[i] = CanTxFrame{};
        toCan2[i].Id = uint32_t(0x18FF0000 + i);
        toCan2[i].Dlc = uint8_t(i % 9);
        for (int b = 0; b < 8; ++b)
            toCan2[i].Data[b] = uint8_t(i + b);
    }
    // The opposite direction uses other Ids and a few frames of 3 bytes. Data[1] stays 0 between
    // two bytes that are set, apart from the first frame, where Data[2] is 0 as well.
    std::vector<CanTxFrame> toCan1(3);
    for (size_t i = 0; i < toCan1.size(); ++i) {
        toCan1[i] = CanTxFrame{};
        toCan1[i].Id = uint32_t(0x123 + i);
        toCan1[i].Dlc = 3;
        toCan1[i].Data[0] = 0xA0;
        toCan1[i].Data[2] = uint8_t(i);
    }
    KOVRASetCanxSendData(1, toCan2.data(), unsigned(toCan2.size()));
    // Element 1 is CAN2, since a frame sent on CAN1 is received by the other channel. The reply
    // direction starts after all of these have arrived.
    ASSERT_TRUE(waitFor([&] { return g_rx.copy(g_rx.can[1]).size() >= toCan2.size(); }));
    KOVRASetCanxSendData(2, toCan1.data(), unsigned(toCan1.size()));
    ASSERT_TRUE(waitFor([&] { return g_rx.copy(g_rx.can[0]).size() >= toCan1.size(); }));
    // Gives echoes or repeated frames time to arrive before the copies are taken. Without it the
    // exact size check below could pass too early.
    waitExchanges(4);

    // Holds the sent frames by reference and the received ones as a copy, so the checks below run
    // without the lock.
    struct Direction {
        const std::vector<CanTxFrame> &sent;
        std::vector<CanRxFrame> got;
    };
    Direction dirs[] = {{toCan2, g_rx.copy(g_rx.can[1])}, {toCan1, g_rx.copy(g_rx.can[0])}};
    for (const Direction &d : dirs) {
        // Must be an ASSERT: the loop below indexes got by the size of sent and would read past
        // its end if frames were missing.
        ASSERT_EQ(d.got.size(), d.sent.size()) << "no frame lost, none echoed or doubled";
        uint32_t lastStamp = 0;
        for (size_t i = 0; i < d.sent.size(); ++i) {
            EXPECT_EQ(d.got[i].Id, d.sent[i].Id) << i;
            EXPECT_EQ(d.got[i].Dlc, d.sent[i].Dlc) << i;
            // All eight data bytes are compared, whatever the Dlc says, so the bytes beyond the
            // frame's length must come through unchanged as well.
            EXPECT_EQ(0, std::memcmp(d.got[i].Data, d.sent[i].Data, 8)) << i;
            EXPECT_NE(d.got[i].TimeStamp, 0u) << i;
            // Equal stamps are accepted, because several frames may share one; going backwards is
            // not.
            EXPECT_GE(d.got[i].TimeStamp, lastStamp) << i;
            lastStamp = d.got[i].TimeStamp;
        }
    }
}

// A fixed AI-24 block too small for the rate the console sets: the simulator says so, once,
// on standard error and in its log, rather than drop unseen what the blocks cannot carry.
TEST_F(EngineAndSim, AnAnalogBlockTooSmallForItsRateIsSaidOnce)
{
    startSim(R"({"ai24": {"blockSize": 5}})");
    startEngine();
    KOVRASetAI24AdcModReg(1, 0x080001); // filter word 1: 4800 samples/s, blocks of 5 carry 500
    KOVRASetAI24AdcStart(1);
    KOVRASetAI24AdcStart(2); // power-on filter word 96: 50 samples/s, which they carry
    ASSERT_TRUE(logged({{"event", "blocks-too-small"}, {"board", "AI-24"}, {"channel", 1}}));
    // Leaves the simulator fifty more exchanges in which it could repeat the message, so that the
    // count of 1 below means something.
    waitExchanges(50);
    // The pattern has no channel, so a line about CH2 would raise the count as well. CH2 needs 50
    // samples/s and its blocks carry 5 x 100 = 500.
    EXPECT_EQ(countMatching(log(), {{"event", "blocks-too-small"}}), 1) << "once, not for CH2";
    const std::string err = readText(m_dir.file("sim.err"));
    EXPECT_NE(err.find("AI-24 CH1: blocks of 5 samples, one per 10 ms exchange, carry at most "
                       "500 samples/s, below its rate of 4800/s"),
              std::string::npos)
        << err;
}

TEST_F(EngineAndSim, AnalogSamplesReachTheCallbacksInBlocksThatFollowTheDataRate)
{
    startSim();
    startEngine();
    KOVRASetAI24AdcModReg(1, 0x080001); // filter word 1: 4800 samples/s
    KOVRASetAI24AdcStart(1);
    KOVRASetAI24AdcStart(2); // power-on mode register, filter word 96: 50 samples/s
    for (unsigned k = 1; k <= 8; ++k)
        KOVRASetAI12AdcStart(k);
    // The condition holds the lock itself and reads g_rx directly, because calling copy() here
    // would lock the same mutex twice.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(g_rx.m);
        bool ai12 = true;
        for (auto &c : g_rx.ai12)
            ai12 = ai12 && c.size() >= 3;
        // Ten blocks of 255 at 4800 samples/s take about half a second, while three blocks of 25
        // at 50 samples/s take about one and a half, so the slow channel decides how long this
        // waits.
        return ai12 && g_rx.ai24[0].size() >= 10 && g_rx.ai24[1].size() >= 3;
    }));

    const auto ai24 = g_rx.copy(g_rx.ai24[0]);
    for (const Block &b : ai24) {
        EXPECT_EQ(b.count, 255) << "4800 samples/s fill whole blocks";
        for (float v : b.samples)
            EXPECT_NEAR(v, 0.5, 1e-5);
    }
    expectBlocksFollowRate(ai24, 4800, "AI-24 CH1");
    const auto slow = g_rx.copy(g_rx.ai24[1]);
    for (const Block &b : slow)
        EXPECT_EQ(b.count, 25) << "50 samples/s: a block of half a second's worth";
    expectBlocksFollowRate(slow, 50, "AI-24 CH2");
    EXPECT_TRUE(g_rx.copy(g_rx.ai24[2]).empty()) << "a channel never started sends nothing";
    for (int k = 0; k < 8; ++k) {
        const auto blocks = g_rx.copy(g_rx.ai12[k]);
        for (const Block &b : blocks) {
            EXPECT_EQ(b.count, 250) << "the samples the AI-12 display filters";
            // Each channel has its own level, 0.25 V for CH1 up to 2 V for CH8, so swapped
            // channels fail. The tolerance is 1 mV plus a small margin for float rounding.
            for (float v : b.samples)
                EXPECT_NEAR(v, 0.25 * (k + 1), 1.001e-3) << "AI-12 CH" << k + 1;
        }
        expectBlocksFollowRate(blocks, 1000, "AI-12");
    }
    EXPECT_GT(Cur_AD24_Counter1.load(), 0);

    // Stop: the blocks end.
    KOVRASetAI24AdcStop(1);
    // The stop takes effect when the simulator has taken the command, not when the call returns.
    // Two more exchanges then let a block that was already on its way arrive before the count is
    // taken.
    ASSERT_TRUE(logged(cmd("AI-24", 1, "stop")));
    waitExchanges(2);
    const size_t stopped = g_rx.copy(g_rx.ai24[0]).size();
    // Six further exchanges must add no block to the number just noted.
    waitExchanges(6);
    EXPECT_EQ(g_rx.copy(g_rx.ai24[0]).size(), stopped);
}

TEST_F(EngineAndSim, FixtureReportsRegistersCalibrationsInputsFaultsAndSelfChecks)
{
    startSim(R"({"openCircuit": {"AO-1": [3]},
                 "selfCheck": {"delay": 0.2, "can": [0, 2], "rs485": [0, 0, "0xE001", 0]}})");
    startEngine();

    // Register writes are remembered and reported in every AI-24 block.
    ASSERT_TRUE(waitFor([] { return KOVRAGetAI24AdcOffsetCalReg(1) == 0x800000; }));
    // Three registers are written on three different channels, so a value stored under the wrong
    // channel or register would not be read back here. The getters show what the board reports,
    // hence the waits.
    KOVRASetAI24AdcConfigReg(2, 0x000210);
    KOVRASetAI24AdcModReg(4, 0x28003F);
    KOVRASetAI24ExtPgaGain(3, 0x0010);
    EXPECT_TRUE(waitFor([] { return KOVRAGetAI24AdcConfigReg(2) == 0x000210; }));
    EXPECT_TRUE(waitFor([] { return KOVRAGetAI24AdcModeReg(4) == 0x28003F; }));
    EXPECT_TRUE(waitFor([] { return KOVRAGetAI24AdcExtPgaGain(3) == 0x0010; }));
    // The mask keeps bit 7 and the three lowest bits; 0x81 is bit 7 set with a low part of 1. The
    // remaining bits may have any value.
    EXPECT_EQ(KOVRAGetAI24AdcStatusReg(2) & 0x87u, 0x81u) << "/RDY while stopped, CHD = CH2 Diff";

    // A calibration changes the calibration register; the log shows the value.
    KOVRASetAI24AdcSysZeroCal(1);
    KOVRASetAI24AdcInternalFullScaleCal(1);
    ASSERT_TRUE(logged(cmd("AI-24", 1, "system-zero-cal")));
    ASSERT_TRUE(logged(cmd("AI-24", 1, "internal-full-scale-cal")));
    // Both start at 0, which lies far outside the ranges below, so a log line without the register
    // value fails the checks instead of passing unnoticed.
    uint32_t zero = 0, full = 0;
    // The calibration result has noise and cannot be known in advance. The log gives the exact
    // value, which the API must then report without any deviation.
    for (const QJsonObject &l : log()) {
        if (matches(l, cmd("AI-24", 1, "system-zero-cal")))
            zero = uint32_t(l.value("zeroCalReg").toDouble());
        if (matches(l, cmd("AI-24", 1, "internal-full-scale-cal")))
            full = uint32_t(l.value("fullScaleReg").toDouble());
    }
    // A system zero calibration ends near 0x800000 but not exactly on it, so the tolerance is
    // 0x800, or 2048 counts.
    EXPECT_NEAR(double(zero), 0x800000, 0x800);
    EXPECT_NEAR(double(full), 0x500000, 0x2000);
    EXPECT_TRUE(waitFor([&] { return KOVRAGetAI24AdcOffsetCalReg(1) == zero; }));
    EXPECT_TRUE(waitFor([&] { return KOVRAGetAI24AdcFullScaleCalReg(1) == full; }));

    // DO8 is wired to DI8.
    KOVRASetDO8Output(5, 1);
    EXPECT_TRUE(waitFor([] { return KOVRAGetDI8InputStatus(5) == 1; }));
    EXPECT_EQ(KOVRAGetDI8InputStatus(4), 0);
    KOVRASetDO8Output(5, 0);
    EXPECT_TRUE(waitFor([] { return KOVRAGetDI8InputStatus(5) == 0; }));

    // Open circuit where the scenario says.
    EXPECT_TRUE(waitFor([] { return KOVRAGetAO1FaultStatus(3) != 0; }));
    EXPECT_EQ(KOVRAGetAO1FaultStatus(4), 0);

    // Self-check and memory-check results arrive shortly after the start.
    __CAN_Check_Rst can[2];
    // These are not initialised; the call in the wait below fills them, and they must not be read
    // before it.
    __RS422_Check_Rst rs485[4], rs232[2];
    __DATARECBRD_MemCheck_Rst mem;
    ASSERT_TRUE(waitFor([&] {
        // The structures are refreshed on each poll. The wait ends on entries that the scenario
        // lets pass, which shows that results have arrived; the failing entries can be told from
        // missing ones just after that.
        KOVRAReadSelfCheckRst(can, rs485, rs232, &mem);
        return can[0].Passed && rs485[0].Passed && mem.Passed;
    }));
    EXPECT_EQ(can[1].Passed, 0);
    // Code 2 is binary 10, and the entry with index 1 is the one that reads 1.
    EXPECT_EQ(can[1].Fault[1], 1) << "CAN2 failure code 2";
    EXPECT_EQ(rs485[2].Passed, 0);
    EXPECT_EQ(rs485[2].Detail[0], 0) << "RS485-3 code 0xE001";
    EXPECT_TRUE(rs232[0].Passed && rs232[1].Passed);

    // The co-processor's exchange counter counts.
    const uint32_t before = ReadCounter.load();
    waitExchanges(4);
    EXPECT_GT(ReadCounter.load(), before);
}

// A self-check request is answered at once, every time; a console whose
// exchange counter starts again (a program started anew within the session's
// time-out) is a new console and gets the results a new one gets.
TEST_F(EngineAndSim, SelfCheckRequestsAreAnsweredAndARestartedEngineIsANewSession)
{
    startSim(R"({"selfCheck": {"delay": 0.2}})");
    startEngine();
    const QJsonObject results{{"event", "self-check-results"}};
    // The set of results sent after the start has to be in the log first, because the counts below
    // include it.
    ASSERT_TRUE(waitFor([&] { return countMatching(log(), results) == 1; }))
        << "the results after the start";

    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        // Read before the request is made; a value taken afterwards might already include the
        // answer, and the wait for a change would run out.
        const uint32_t serialBefore = KOVRAGetSelfCheckRstCount(KOVRA_SELFCHECK_SERIAL);
        KOVRARequestBrdSlfCheck(1, 1);
        // The total includes the results after the start, so it is 2 after the first request and 3
        // after the second.
        EXPECT_TRUE(waitFor([&] { return countMatching(log(), results) == 1 + request; }));
        EXPECT_TRUE(waitFor(
            [&] { return KOVRAGetSelfCheckRstCount(KOVRA_SELFCHECK_SERIAL) != serialBefore; }));
        EXPECT_EQ(countMatching(log(), cmd("self-check", 0, "can-self-check")), request);
        EXPECT_EQ(countMatching(log(), cmd("self-check", 0, "serial-self-check")), request);
    }

    // Stopped and started again at once, the counter from 0 as in a new process.
    KOVRA_Q580DeInit();
    // The counter is a global of this process and survives the stop. Setting it to 0 makes the
    // engine look like a newly started program to the simulator.
    WriteCounter.store(0);
    startEngine();
    EXPECT_TRUE(waitFor([&] {
        return countMatching(log(), {{"event", "console-running"}}) == 2;
    })) << readText(m_log);
    EXPECT_EQ(countMatching(log(), {{"event", "console-stopped"}}), 1);
    // Four sets in all: one after the first start, two for the requests and one after the restart.
    EXPECT_TRUE(waitFor([&] { return countMatching(log(), results) == 4; }))
        << "the results after the new start";
    // Twenty more exchanges would reveal a simulator that takes the same restart for a new session
    // again and again.
    waitExchanges(20);
    EXPECT_EQ(countMatching(log(), {{"event", "console-running"}}), 2) << "one restart, once";
}

TEST_F(EngineAndSim, BoardMadeAbsentByTheScenarioReadsAsNotConnected)
{
    // AI-12 and AO-2 are absent from the beginning with status words of their own, while DO-24 is
    // present, goes away after 0.3 s and returns 0.4 s later.
    startSim(R"({"boards": {"AI-12": {"connected": false, "status": "0x00E1"},
                            "AO-2": {"connected": false, "status": "0x0BAD"}},
                 "faults": [{"at": 0.3, "type": "board-absent", "board": "DO-24", "for": 0.4}]})");
    startEngine();
    uint16_t status = 0;
    ASSERT_TRUE(waitFor([&] { return KOVRAGetAI24BrdConnectStatus(&status) == 1; }));
    EXPECT_EQ(KOVRAGetAO1BrdConnectStatus(&status), 1);
    EXPECT_EQ(KOVRAGetAI12BrdConnectStatus(&status), 0);
    // This call has to stay the last one before the status check, because every query here writes
    // to the same variable and the check wants AO-2's word.
    EXPECT_EQ(KOVRAGetAO2BrdConnectStatus(&status), 0);
    EXPECT_EQ(status, 0x0BAD) << "an absent AO board still reports its status word";

    // A board that goes away for a while, and comes back.
    EXPECT_TRUE(waitFor([&] { return KOVRAGetDO24BrdConnectStatus(&status) == 0; }));
    // Starts after the absence has been seen, so a 1 here means that the board came back and not
    // that it had not gone yet.
    EXPECT_TRUE(waitFor([&] { return KOVRAGetDO24BrdConnectStatus(&status) == 1; }));

    // Commands for an absent board go nowhere.
    KOVRASetAI12AdcStart(1);
    // The command is still logged, with a key that says why it had no effect; the samples checked
    // below must not appear.
    EXPECT_TRUE(logged(with(cmd("AI-12", 1, "start"), "ignored", "board absent")));
    waitExchanges(6);
    EXPECT_TRUE(g_rx.copy(g_rx.ai12[0]).empty());
}

TEST_F(EngineAndSim, EngineRidesOutFaultsAndRecoversWhenTheSimulatorResumes)
{
    // The counts are out of range or at an edge: 256 is one more than the 255 samples a block may
    // have, and 0 is an empty block. Missing markers and random contents follow, and the pause
    // comes last, so its log line means that the earlier faults have begun.
    startSim(R"({"faults": [
        {"at": 0.2, "type": "count", "region": "CAN1", "value": 1100, "exchanges": 4},
        {"at": 0.2, "type": "count", "region": "CAN2", "value": 8219, "exchanges": 4},
        {"at": 0.2, "type": "count", "region": "RS485-1", "value": 1024, "exchanges": 4},
        {"at": 0.2, "type": "count", "region": "AI-24 CH1", "value": 256, "exchanges": 4},
        {"at": 0.2, "type": "count", "region": "AI-12 CH1", "value": 0, "exchanges": 4},
        {"at": 0.3, "type": "marker-missing", "region": "AI-24 CH1", "exchanges": 4},
        {"at": 0.4, "type": "random", "keepMarkers": true, "exchanges": 20},
        {"at": 0.7, "type": "random", "exchanges": 10},
        {"at": 1.0, "type": "pause", "for": 0.5}]})");
    startEngine();
    // Both converters run before the faults set in, so that analog blocks are passing while counts
    // and markers are spoiled.
    KOVRASetAI24AdcModReg(1, 0x080001);
    KOVRASetAI24AdcStart(1);
    KOVRASetAI12AdcStart(1);

    uint16_t status = 0;
    ASSERT_TRUE(logged({{"event", "fault"}, {"type", "pause"}}));
    EXPECT_TRUE(waitFor([&] { return KOVRAGetAI24BrdConnectStatus(&status) == 0; }, 2s))
        << "while the co-processor does not answer, the boards read as absent";
    // The order of the waits follows the course of the pause: it begins, the boards read as
    // absent, it ends, the boards return. Sending before the boards are back would test the pause
    // instead of the recovery.
    ASSERT_TRUE(logged({{"event", "resumed"}}));
    EXPECT_TRUE(PsramEncodeRunning());
    ASSERT_TRUE(waitFor([&] { return KOVRAGetAI24BrdConnectStatus(&status) == 1; }));

    // Whatever came in during the faults stayed within the bounds.
    {
        // Held for both loops, which read the blocks in place. The callbacks wait meanwhile, so
        // keep the work under it short.
        std::lock_guard<std::mutex> lock(g_rx.m);
        for (const Block &b : g_rx.ai24[0]) {
            EXPECT_GE(b.count, 1);
            EXPECT_LE(b.count, 255);
        }
        for (const Block &b : g_rx.ai12[0]) {
            EXPECT_GE(b.count, 1);
            EXPECT_LE(b.count, 255);
        }
    }

    // After the resume everything works as before.
    g_rx.clear();
    // The received data has just been cleared, which allows an exact comparison below; random
    // contents from the fault phase may have left bytes and frames behind.
    const std::vector<uint8_t> bytes = {1, 2, 3, 0x55, 0xAA};
    sendSerial(1, bytes);
    CanTxFrame frame = {};
    frame.Id = 0x7FF;
    frame.Dlc = 1;
    frame.Data[0] = 0x42;
    KOVRASetCanxSendData(2, &frame, 1);
    EXPECT_TRUE(waitFor([&] { return g_rx.copy(g_rx.uart[0]) == bytes; }));
    EXPECT_TRUE(waitFor([&] {
        const auto got = g_rx.copy(g_rx.can[0]);
        return got.size() == 1 && got[0].Id == 0x7FF && got[0].Data[0] == 0x42;
    }));
    // AI-24 CH1 is not started again after the pause, so these blocks show that the acquisition
    // itself continued.
    EXPECT_TRUE(waitFor([&] { return g_rx.copy(g_rx.ai24[0]).size() >= 3; }));
    for (const Block &b : g_rx.copy(g_rx.ai24[0]))
        for (float v : b.samples)
            EXPECT_NEAR(v, 0.5, 1e-5);
    PsramEncodeStats st;
    PsramEncodeGetStats(&st);
    EXPECT_EQ(st.overlaps, 0u);
}

// ------------------------------------------- the simulator on its own

// Plays the console by hand: the chip-in-use line and the images, through
// the same mappings the bus driver makes.
class FakeConsole
{
public:
    // A failure leaves the pointers null and is reported through ok(), which tests check before
    // they touch a chip. The descriptor is closed at once, since a mapping stays valid without it.
    explicit FakeConsole(const std::string &path)
    {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0)
            return;
        // The base addresses serve as offsets into the file, one mapping each for the line's
        // register page and the two chip images.
        m_gpio = map(fd, kGpio5Base, 4096);
        m_chip[0] = map(fd, kCs0Base, kImageSize);
        m_chip[1] = map(fd, kCs1Base, kImageSize);
        ::close(fd);
    }
    // Goes through m_maps and not the three pointers, so a partly failed construction is undone
    // correctly and each length fits its mapping.
    ~FakeConsole()
    {
        for (auto &m : m_maps)
            munmap(m.first, m.second);
    }
    bool ok() const { return m_gpio && m_chip[0] && m_chip[1]; }

    // Line high: the console works on CS0.
    void setLine(bool high)
    {
        // Changes one bit and writes the others back as they were. Reading and writing are
        // separate steps, so nothing else may change this word meanwhile.
        uint32_t v;
        std::memcpy(&v, m_gpio + kGpio5Data, 4);
        v = high ? (v | kChipInUseMask) : (v & ~kChipInUseMask);
        // The release order makes everything written to a chip before this call visible before the
        // new line level. The simulator must not see the chip handed over with a region half
        // filled.
        __atomic_store_n(reinterpret_cast<uint32_t *>(m_gpio + kGpio5Data), v, __ATOMIC_RELEASE);
    }
    uint8_t *chip(int n) { return m_chip[n]; }

    // What the console's exchange leaves on a chip: the inbound area taken
    // (zero) and an outbound area with its header, counter and end marker.
    void exchange(int n, uint32_t seq)
    {
        // Wipes the whole chip, so regions such as serial data must be written after this call. It
        // also removes the simulator's header marker, which lets a test recognise the next answer
        // by its return.
        std::memset(m_chip[n], 0, kImageSize);
        wr16(m_chip[n], kOutHeader, kOutHeaderMarker);
        wrCounter(m_chip[n], kOutCounterHi, seq);
        wr16(m_chip[n], kEndMarker, kEndMarkerValue);
    }

private:
    uint8_t *map(int fd, uint32_t off, size_t len)
    {
        // The mapping is shared, so that writes reach the simulator process. The offset must be a
        // multiple of the page size, or mmap fails.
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

// Runs kovra-sim without the engine. The test plays the console through FakeConsole and so
// controls the order and timing of each step, which the real engine would not allow.
class SimAlone : public ::testing::Test
{
protected:
    void startSim()
    {
        m_mem = m_dir.file("kovra.mem");
        m_log = m_dir.file("sim.log");
        ASSERT_TRUE(m_sim.start({"--mem", m_mem, "--log", m_log, "--quiet"}, m_dir.file("sim.out"),
                                m_dir.file("sim.err")));
        // Waits for the log's start line, after which the memory file can be mapped by a
        // FakeConsole.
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
    // The inbound area of the chip in use has to be all zero still; a single byte written there
    // would mean that the simulator worked on the console's chip.
    for (size_t i = kInArea; i < kInArea + kInClearSize; ++i)
        ASSERT_EQ(console.chip(0)[i], 0) << "CS0 untouched, offset " << i;
    const uint32_t c1 = counter(1);

    console.setLine(false); // the console takes CS1: CS0 is the simulator's
    ASSERT_TRUE(waitFor([&] { return header(0) == kInHeaderMarker; }));
    EXPECT_EQ(counter(0), c1 + 1) << "the co-processor's counter counts every answer";

    // Back to CS0 without having exchanged with CS1: the answer on CS1 has not
    // been taken, so the simulator leaves it as it is.
    console.setLine(true);
    // Nothing happens here that could be waited for, so a fixed time is needed: 60 ms is six
    // cycles of 10 ms in which a wrong second answer would have raised the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(counter(1), c1);

    // The console exchanges with CS1 (takes the answer, leaves three bytes for
    // RS485-1) and moves on to CS0. Like the console, it holds each level for
    // a cycle.
    console.setLine(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
    // Clears the header on CS1, so the marker awaited further down can come from a new answer
    // alone. The value 7 is the sequence number expected in the log.
    console.exchange(1, 7);
    // Written after exchange(), which would have erased it, and before the line goes high, which
    // hands the chip over.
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
    // The answers so far were c1 on CS1, c1 + 1 on CS0 and now c1 + 2 on CS1, so the attempt
    // without an exchange used no number.
    EXPECT_EQ(counter(1), c1 + 2);
    // The bytes appear in hexadecimal, 61 62 63 for "abc", together with the console's counter
    // from the exchange that carried them.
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
    // The seed is fixed, so every run writes the same bytes and a failure can be repeated.
    std::mt19937 rng(20171229);
    for (int i = 0; i < 60; ++i) {
        const int n = i & 1;
        console.setLine(n == 0); // leave chip n to the simulator next
        uint8_t *c = console.chip(n);
        // Random bytes over the whole outbound area, every length and count
        // word included; in half of the rounds under valid markers.
        for (size_t off = kOutHeader; off < kImageSize; ++off)
            c[off] = uint8_t(rng());
        // Header, counter and end marker are put back after the random fill, so that the damage
        // lies in the regions and not in the frame around them.
        wr16(c, kOutHeader, kOutHeaderMarker);
        wrCounter(c, kOutCounterHi, uint32_t(i));
        wr16(c, kEndMarker, kEndMarkerValue);
        // True for rounds 0 and 1, false for 2 and 3, and so on. As the chips alternate with each
        // round, both get rounds with valid markers and rounds without.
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
    // Both counts must be above 0 to show that the random input was really processed, once as
    // protocol errors and once as CAN data, and not passed over.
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
    // Opened before the simulator starts, so the pipe has a reader from the beginning. O_NONBLOCK
    // lets the open succeed without a writer, and O_CLOEXEC keeps this end out of the child
    // process.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Started without --quiet and with a short status interval, because the number of dropped
    // lines is read from the status output below.
    ASSERT_TRUE(m_sim.start({"--mem", m_mem, "--log", fifo, "--status-interval", "0.2"},
                            m_dir.file("sim.out"), m_dir.file("sim.err")));
    struct stat st = {};
    // The log is a pipe that nobody reads yet, so its start line cannot be waited for. A memory
    // file with a size is the sign used instead.
    ASSERT_TRUE(waitFor([&] { return stat(m_mem.c_str(), &st) == 0 && st.st_size > 0; }));
    FakeConsole console(m_mem);
    ASSERT_TRUE(console.ok());

    // Every serial port and CAN channel full in every exchange: some 25 KB of log each, so
    // the pipe (64 KiB) is full after three and the simulator's queue soon after.
    auto round = [&](int i) {
        // One round fills chip n while the simulator has the other, then hands it over and reports
        // whether an answer came. exchange() must run first: it erases the chip, and with it the
        // old answer's header.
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
        // Half a second is fifty cycles of 10 ms, so a late answer still counts while a blocked
        // simulator is noticed.
        return waitFor([&] { return rd16(c, kInHeader) == kInHeaderMarker; }, 500ms);
    };
    // A simulator that waits on the pipe answers nothing after the third round; a machine
    // loaded beyond its cores (the sanitizer suite in parallel) may cost an odd round, as
    // the simulator's status line counts, and the last rounds are answered either way.
    int unanswered = 0, lastUnanswered = 0;
    // 120 rounds go far beyond what the pipe holds. The last ten are counted separately, because a
    // simulator that got stuck would miss all of them, whereas a busy machine misses one here and
    // there.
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
        // The search runs from the end to find the newest status line. The 19 is the length of the
        // text searched for, so the number starts right after it; change both together.
        const size_t at = out.rfind("lines dropped: log ");
        return at != std::string::npos && std::atoll(out.c_str() + at + 19) > 0;
    })) << readText(m_dir.file("sim.out"));

    // The reader reads again: the lines that follow begin with how many were lost.
    std::mutex textLock;
    std::string text;
    std::atomic<bool> draining{true};
    // Reads on a thread of its own while this one goes on with the rounds. Until the join below no
    // ASSERT may be used, as returning early would destroy a running std::thread and end the whole
    // program.
    std::thread drain([&] {
        char buf[65536];
        while (draining) {
            // The descriptor does not block: an empty pipe gives -1 and a pipe without a writer
            // gives 0. Both lead to the short sleep, and the loop ends through the flag alone.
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
    // More traffic is needed, since the notice about lost lines comes with new ones. The loop ends
    // as soon as it is found and gives up after 280 rounds.
    for (int i = 120; i < 400 && !told(); ++i)
        round(i);
    draining = false;
    drain.join();
    EXPECT_TRUE(told()) << "no log-dropped line once the reader read again";
    EXPECT_EQ(m_sim.stop(SIGTERM), 0);
    // Closed after the simulator has ended, so that it does not lose the pipe's last reader while
    // it still writes.
    close(reader);
}

// ------------------------------------------------------ the command line

struct BadScenario {
    const char *text;
    const char *key;    // the key the message must name
    const char *reason; // and part of what it says is wrong
};

// The key is mostly the quoted path to the offending entry. Where no entry can be named, it is the
// line of a syntax error or the name of the file.
class BadScenarioFile : public ::testing::TestWithParam<BadScenario>
{
};

TEST_P(BadScenarioFile, IsRefusedNamingTheFileTheKeyAndTheProblem)
{
    TempDir dir;
    const std::string file = dir.write("bad.json", GetParam().text);
    // Runs the program to its end, so the exit code and the error text are complete when they are
    // read.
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
    // GoogleTest wants unique names of letters, digits and underscores. Other characters of the
    // key become underscores, and the index separates cases that share a key: "ai24.level" with
    // its quotes, at index 2, becomes Key__ai24_level__2.
    std::string name = "Key_";
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    for (const char *p = info.param.key; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

// The rate cases follow from one block per 10 ms, or 100 blocks a second. Blocks of 50 carry 5000
// samples/s, one too few for the 5001 of CH4. Blocks of 5 suffice for a rate of 500 until the
// later settings raise it to 1000, so that fault entry is the one named.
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
    // The limit has to be set before the start. A process that cannot start at all gives -1, which
    // differs from the program's own codes 0 and 2.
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
    // One byte more than 4 MiB, 4194305 in all, so the case sits exactly beyond the limit.
    // truncate extends the file without writing the data.
    ASSERT_EQ(truncate(big.c_str(), off_t(4 << 20) + 1), 0);
    const std::string octal = dir.write("octal.json", R"({"ai12": {"blockSize": "0256"}})");
    struct stat devMem;
    // Some machines, containers for example, have no /dev/mem. The expected message depends on
    // that, and so does the check at the end that the file was neither replaced nor made.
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
        // The time is measured because some inputs invite a hang: opening a pipe without a writer
        // blocks, and /dev/zero has no end.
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
    // The cases that give a good memory file and a bad log or scenario may create it. Its full
    // size shows that opening it as the log did not cut it short.
    EXPECT_EQ(stat(mem.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(kMemFileMinSize)) << "the log left it whole";
    EXPECT_NE(access("/dev/kovra-sim-test.mem", F_OK), 0);
    struct stat after;
    // An unchanged inode number means that the device node is still the same one and was not
    // replaced by a file.
    if (hadDevMem)
        EXPECT_EQ(lstat("/dev/mem", &after) == 0 && after.st_ino == devMem.st_ino, true);
    else
        EXPECT_NE(lstat("/dev/mem", &after), 0) << "a file named /dev/mem was made";
}

TEST(CommandLine, DecimalStringsAndTheStatusIntervalsItAcceptsStartIt)
{
    TempDir dir;
    // "09" must be read as decimal 9, as it is not a valid octal number. Blocks of 9 carry 9 x 100
    // = 900 samples/s, exactly the rate given, so the scenario is also right at the limit. The
    // seed shows that hexadecimal text is accepted.
    const std::string nine =
        dir.write("nine.json", R"({"ai12": {"blockSize": "09", "rate": 900}, "seed": "0x0A"})");
    const std::vector<std::vector<std::string>> cases = {
        {"--scenario", nine}, {"--status-interval", "0.1"}, {"--status-interval", "0"}};
    int n = 0;
    for (const auto &extra : cases) {
        // Each case has a log of its own, so that the start line of an earlier run cannot be taken
        // for this one's.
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
    // The second simulator may be run once the first one holds the lock; before that, either of
    // them could win.
    ASSERT_TRUE(waitFor(
        [&] { return OwnerLock::holderOf(mem.c_str(), OwnerLock::kSimulator) == first.pid(); }));
    // A hard link is a second name for the same file, so a check that compared paths would miss
    // it.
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
    // A holder of 0 means that nobody has the lock, which the new start under the other name below
    // depends on.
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
// GCC announces its sanitizers with these macros, while Clang answers through __has_feature in the
// branch below. That query stands in an #if of its own, because a compiler without __has_feature
// could not parse it on the same line as the defined() test.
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
    // The text stays just below the 4 MiB limit, so that its size is accepted and the parser gets
    // to work. It starts with 13 characters and grows by 2 until it has 4194289; with the closing
    // two it is 4194291, and the limit is 4194304.
    std::string text = "{\"faults\": [0";
    while (text.size() < (size_t(4) << 20) - 16)
        text += ",0";
    const std::string large = dir.write("large.json", text + "]}");
    // The least address space in which kovra-sim starts at all, then a little more: enough to
    // start, not enough to parse 4 MiB of JSON.
    rlim_t base = 0;
    // Tries 16 MiB, 24 MiB and so on up to 1024 MiB, and stops at the first limit under which
    // --help succeeds. The value is measured because it depends on the libraries the program
    // loads.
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
    // Waits for any size above 0 and then expects the full one, so the simulator has to set the
    // size in one step.
    ASSERT_TRUE(waitFor([&] { return stat(mem.c_str(), &st) == 0 && st.st_size > 0; }));
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(kMemFileMinSize));
    // st_blocks counts units of 512 bytes, which gives the space really taken on disk. Less than 1
    // MiB may be in use although the size is the full one.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20) << "sparse, not 162 MiB of zeros";
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST(CommandLine, HelpDocumentsTheOptionsAndTheScenarioFormat)
{
    TempDir dir;
    EXPECT_EQ(SimProcess::run({"--help"}, dir.file("out"), dir.file("err")), 0);
    const std::string help = readText(dir.file("out"));
    // Looks for bare words and not for whole sentences, so the help text can be reworded freely as
    // long as each option and scenario key is still mentioned.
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
    // Covers loading alone: each file must lead to a start line and a clean end. A scenario added
    // to the directory has to be added here by hand.
    for (const char *name :
         {"factory.json", "faults.json", "boards-missing.json", "broken-rs485-3-corrupt.json",
          "broken-rs232-1-drop.json", "broken-can1-drop.json", "broken-di5-stuck.json",
          "broken-ai24-ch2-level.json", "broken-ai12-ch4-noisy.json", "broken-crossed-rs485.json",
          "broken-crossed-dio.json"}) {
        // A new directory per scenario keeps memory file and log apart, so the start line found
        // belongs to the scenario being tried.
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
