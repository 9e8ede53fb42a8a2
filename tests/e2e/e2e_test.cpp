// End-to-end tests: the real exchange engine and board access API in this
// process, a kovra-sim process on the other side of a shared memory file.
// Everything waits with deadlines; nothing sleeps for long.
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
using kovra_support::matches;
using kovra_support::readLog;
using kovra_support::readText;
using kovra_support::SimProcess;
using kovra_support::TempDir;
using kovra_support::waitFor;
using kovra_support::with;
using namespace std::chrono_literals;

namespace {

// ------------------------------------------------------ receive callbacks

struct Block {
    // Kept exactly as the callback passed it, so a test can check the length of each block and not
    // just the total.
    int count;
    // Time stamp in microseconds, 32 bits wide; it wraps, so only unsigned differences between two
    // stamps mean anything.
    uint32_t timer;
    std::vector<float> samples;
};

// What the callbacks have delivered since the last clear(). Indices start at 0: uart[0] to uart[3]
// are RS485-1 to -4, uart[4] and uart[5] are RS232-1 and -2. The mutex guards every vector,
// because callbacks append while a test polls.
struct Received {
    std::mutex m;
    std::vector<uint8_t> uart[6];
    std::vector<CanRxFrame> can[2];
    std::vector<Block> ai24[4];
    std::vector<Block> ai12[8];

    // The object outlives a single test, so without this the bytes and blocks of one test would
    // count in the next.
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
    // Takes a reference to one of the vectors and reads it only once the lock is held, so callers
    // may name a member without locking. The mutex is not recursive: calling this while already
    // holding m would deadlock.
    template <class T> T copy(const T &v)
    {
        std::lock_guard<std::mutex> lock(m);
        return v;
    }
};
// Global because the callbacks are plain functions whose arguments carry no context pointer.
Received g_rx;

// The arguments do not say which port the bytes came from, so each port gets its own instance,
// with N its index from 0. Chunks are joined end to end; where one ended is not kept.
template <size_t N> void uartRx(unsigned char *data, unsigned short n)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    g_rx.uart[N].insert(g_rx.uart[N].end(), data, data + n);
}

template <size_t N> void canRx(__CanRxBuffer *buf)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    // Caps the copy whatever Count says, as the fault scenario makes the simulator announce counts
    // far above what a region carries.
    const int n = std::min<int>(buf->Count, KOVRA_CAN_RX_MAX_FRAMES);
    g_rx.can[N].insert(g_rx.can[N].end(), buf->Frames, buf->Frames + n);
}

template <size_t N> void ai24Rx(float *samples, unsigned short n, unsigned int timer)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    // Blocks stay separate here, unlike the serial bytes, since the rate check needs the count and
    // the stamp of each one.
    g_rx.ai24[N].push_back(Block{n, timer, std::vector<float>(samples, samples + n)});
}

template <size_t N> void ai12Rx(float *samples, unsigned short n, unsigned int timer)
{
    std::lock_guard<std::mutex> lock(g_rx.m);
    g_rx.ai12[N].push_back(Block{n, timer, std::vector<float>(samples, samples + n)});
}

void registerCallbacks()
{
    // The index arrives as a compile-time constant in the type of i, which is what allows it to be
    // used as a template argument.
    kovra_support::registerReceivers(
        [](auto i) { return uartRx<i>; }, [](auto i) { return canRx<i>; },
        [](auto i) { return ai24Rx<i>; }, [](auto i) { return ai12Rx<i>; });
}

// Maps one port number from 1 to 6 onto two API calls: 1 to 4 go to RS485 under the same number, 5
// and 6 become RS232-1 and -2. The port's received bytes are then in g_rx.uart[uart - 1].
void sendSerial(int uart, const std::vector<uint8_t> &bytes)
{
    if (uart <= 4)
        KOVRASetRS485xSendData(unsigned(uart), bytes.data(), unsigned(bytes.size()));
    else
        KOVRASetRS232xSendData(unsigned(uart - 4), bytes.data(), unsigned(bytes.size()));
}

// Counts the exchanges with both chips together, so a rise of 2 means about one on each.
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
    // With a single block the first and last stamps are the same and there is no span to measure.
    ASSERT_GE(blocks.size(), 2u) << what;
    uint64_t sum = 0;
    // The stamps of n blocks enclose n - 1 intervals, so the last count is left out. Three blocks
    // of 25 at 50 samples/s are stamped 0.5 s apart: the span is 1.0 s and the sum 25 + 25 = 50.
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        sum += uint64_t(blocks[i].count);
    // Subtracting in 32 bits keeps the span right when the stamp wraps between the blocks: from
    // 0xFFFFFF00 to 0x00000100 gives 0x200, or 512 microseconds.
    const double span = double(uint32_t(blocks.back().timer - blocks.front().timer)) * 1e-6;
    EXPECT_NEAR(double(sum), span * rate, 2.0) << what;
}

// ------------------------------------------------------------ the fixture

class EngineAndSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mem = m_dir.file("kovra.mem");
        m_log = m_dir.file("sim.log");
        // Must precede KOVRA_Q580Init(): it names the same file that startSim() passes as --mem,
        // and so brings the two sides together.
        setenv("KOVRA_MEM_DEVICE", m_mem.c_str(), 1);
        g_rx.clear();
    }

    void TearDown() override
    {
        // The engine goes first, while the simulator is still there to answer, and the log is read
        // after that. This also runs when the test body stopped at a failed assertion.
        PsramEncodeDeInit();
        const int missed = countMatching(log(), {{"event", "missed"}});
        if (HasFailure() && missed > 0)
            std::fprintf(stderr,
                         "note: kovra-sim missed console exchanges %d times: it was not "
                         "scheduled within 10 ms (an overloaded machine?)\n",
                         missed);
        // Being set is enough; the value is not looked at. The log and the simulator's error
        // output are printed for failed tests only.
        if (HasFailure() && std::getenv("KOVRA_E2E_DUMP")) {
            std::fputs(readText(m_log).c_str(), stderr);
            std::fputs(readText(m_dir.file("sim.err")).c_str(), stderr);
        }
        // The simulator may never have come up, in which case there is no exit status to check.
        if (m_sim.running()) {
            EXPECT_EQ(m_sim.stop(SIGTERM), 0) << "kovra-sim ends cleanly on SIGTERM";
        }
    }

    void startSim(const std::string &scenario = std::string())
    {
        std::vector<std::string> args = {"--mem", m_mem, "--log", m_log, "--quiet"};
        // With an empty scenario the option is left out altogether and the simulator uses its
        // built-in fixture.
        if (!scenario.empty())
            args.insert(args.end(), {"--scenario", m_dir.write("scenario.json", scenario)});
        ASSERT_TRUE(m_sim.start(args, m_dir.file("sim.out"), m_dir.file("sim.err")));
        // A started process is not yet a ready one, so this waits for the simulator's own start
        // line before the engine is let near the memory file.
        ASSERT_TRUE(waitFor([&] {
            return countMatching(log(), {{"event", "start"}}) == 1;
        })) << readText(m_dir.file("sim.err"));
    }

    // Starts the engine and, like an operator, waits for the boards to answer
    // before doing anything.
    void startEngine()
    {
        // The order matters: the receivers are registered once the API is initialised, and the
        // wait for a board comes last because only a running engine can see one answer. Either
        // analog board will do, since a scenario may declare one of them absent.
        KOVRA_Q580Init();
        registerCallbacks();
        ASSERT_TRUE(PsramEncodeRunning());
        ASSERT_TRUE(
            waitFor([] { return CurAI24BrdConnected.load() || CurAI12BrdConnected.load(); }));
    }

    // Lets the engine do n more exchanges (n / 2 on each chip).
    void waitExchanges(uint64_t n)
    {
        // The target is relative to the count at the call, so exchanges already done do not
        // shorten the wait.
        const uint64_t target = engineExchanges() + n;
        ASSERT_TRUE(waitFor([&] { return engineExchanges() >= target; }));
    }

    QList<QJsonObject> log() const { return readLog(m_log); }

    // Polls until at least one line contains the wanted fields; further fields in the line do not
    // matter. A line logged earlier satisfies it too, so tests that care how often something
    // happened use countMatching() as well.
    bool logged(const QJsonObject &want) const
    {
        return waitFor([&] { return countMatching(log(), want) > 0; });
    }

    TempDir m_dir;
    std::string m_mem, m_log;
    SimProcess m_sim;
};

// ------------------------------------------------------------------ tests

TEST_F(EngineAndSim, CommandRaisedThroughTheApiIsLoggedOnceWithItsValue)
{
    startSim();
    startEngine();
    // The log gives the state of all 24 outputs rather than the one that changed; output 12 is the
    // entry at index 11.
    QJsonArray do24(
        QJsonArray{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Pairs an API call with the log line it must produce.
    struct Case {
        std::function<void()> raise;
        QJsonObject want;
    };
    // No two rows share board, channel and command, so a count of 1 per row cannot be met by
    // another row's line. Channel 0 in a wanted line stands for a command to the board as a whole.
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
             KOVRASetCanxConfig(2, CanChannelCfg{1, 125});
         },
         with(cmd("CAN", 2, "config"), "bitRate", 125)},
        {[] {
             KOVRAtRS232xConfig(2, UartChannelCfg{1, 9600, 4, 2});
         },
         with(with(with(cmd("RS232", 2, "config"), "baudRate", 9600), "stopBits", 4), "parity", 2)},
    };
    // All commands are raised back to back before any is checked, so several are pending at once
    // and one overwriting another would show as a missing line.
    for (const Case &c : cases)
        c.raise();
    for (const Case &c : cases)
        EXPECT_TRUE(logged(c.want)) << QJsonDocument(c.want).toJson().constData();
    // Each command sits on one chip until the engine's next exchange with that
    // chip; however many exchanges follow, the simulator takes it once.
    waitExchanges(8);
    const QList<QJsonObject> lines = log();
    for (const Case &c : cases)
        EXPECT_EQ(countMatching(lines, c.want), 1) << QJsonDocument(c.want).toJson().constData();
}

TEST_F(EngineAndSim, BytesSentOnEverySerialPortComeBackThroughTheReceiveCallbacks)
{
    startSim();
    startEngine();
    std::vector<uint8_t> expect[6];
    // The second batch goes out only when the first is back on all ports, which shows that a port
    // carries on correctly after a completed transfer.
    for (int batch = 0; batch < 2; ++batch) {
        for (int u = 1; u <= 6; ++u) {
            // Different lengths and contents per port, up to the 511-byte limit.
            const size_t len = batch == 1 && u == 1 ? 511 : 100 + 60 * size_t(u) + size_t(batch);
            // Batch 0 sends 160 bytes on port 1 up to 460 on port 6; batch 1 sends one more on
            // each port, except for the 511 on port 1.
            std::vector<uint8_t> bytes(len);
            // At any given position the ports differ by multiples of 37 and the batches by 1, so
            // swapped ports or a repeated batch cannot pass. The first byte on port 1 is 37 in
            // batch 0 and 38 in batch 1.
            for (size_t i = 0; i < len; ++i)
                bytes[i] = uint8_t(u * 37 + i * 7 + batch);
            sendSerial(u, bytes);
            expect[u - 1].insert(expect[u - 1].end(), bytes.begin(), bytes.end());
        }
        // Waits for the size only, with less-than as the test, so surplus bytes end the wait as
        // well and are caught by the comparison at the end.
        EXPECT_TRUE(waitFor([&] {
            for (int u = 0; u < 6; ++u)
                if (g_rx.copy(g_rx.uart[u]).size() < expect[u].size())
                    return false;
            return true;
        }));
    }
    // Compares whole streams, which covers lost, doubled and reordered bytes across both batches.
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
    // Ports 1, 2 and 3 send 250, 300 and 350 bytes, so their streams differ in length as well as
    // in content.
    for (int u = 1; u <= 3; ++u) {
        for (size_t i = 0; i < 200 + 50 * size_t(u); ++i)
            sent[u - 1].push_back(uint8_t(u * 61 + i * 3));
        sendSerial(u, sent[u - 1]);
    }
    // Indexed by the receiving port: RS485-1 should get the 300 bytes of port 2, RS485-2 the 250
    // of port 1, and RS485-3 its own.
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
    // DO3 is not in the scenario's wiring, so its row checks that an unlisted output still reaches
    // the input of its own number.
    for (const Wire &w : {Wire{1, 2, 1}, Wire{2, 1, 2}, Wire{3, 3, 4}}) {
        KOVRASetDO8Output(w.out, 1);
        EXPECT_TRUE(waitFor([&] { return KOVRAGetDI8InputStatus(w.in) == 1; })) << "DO" << w.out;
        // Read only after the driven input has gone high; before that, a 0 could merely mean that
        // the change had not arrived.
        EXPECT_EQ(KOVRAGetDI8InputStatus(w.other), 0) << "DO" << w.out;
        // Each row has to leave its input low again: DI2 follows DO1 in the first row and must
        // read 0 in the second.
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
    // The identifiers run from 0x18FF0000 to 0x18FF0063, beyond the 11-bit range, and show the
    // order of arrival. The length cycles through 0 to 8, while all eight data bytes are filled
    // whatever the length.
    for (size_t i = 0; i < toCan2.size(); ++i) {
        toCan2[i] = CanTxFrame{};
        toCan2[i].Id = uint32_t(0x18FF0000 + i);
        toCan2[i].Dlc = uint8_t(i % 9);
        for (int b = 0; b < 8; ++b)
            toCan2[i].Data[b] = uint8_t(i + b);
    }
    // The way back uses 11-bit identifiers, so both kinds are covered.
    std::vector<CanTxFrame> toCan1(3);
    for (size_t i = 0; i < toCan1.size(); ++i) {
        toCan1[i] = CanTxFrame{};
        toCan1[i].Id = uint32_t(0x123 + i);
        toCan1[i].Dlc = 3;
        toCan1[i].Data[0] = 0xA0;
        toCan1[i].Data[2] = uint8_t(i);
    }
    KOVRASetCanxSendData(1, toCan2.data(), unsigned(toCan2.size()));
    ASSERT_TRUE(waitFor([&] { return g_rx.copy(g_rx.can[1]).size() >= toCan2.size(); }));
    KOVRASetCanxSendData(2, toCan1.data(), unsigned(toCan1.size()));
    ASSERT_TRUE(waitFor([&] { return g_rx.copy(g_rx.can[0]).size() >= toCan1.size(); }));
    // Everything expected has arrived by now; the extra exchanges give an echo or a duplicate time
    // to turn up before the copies are taken.
    waitExchanges(4);

    struct Direction {
        const std::vector<CanTxFrame> &sent;
        std::vector<CanRxFrame> got;
    };
    // Crossed on purpose: what channel 1 sent is looked for in can[1], the receiver of channel 2,
    // and the other way round.
    Direction dirs[] = {{toCan2, g_rx.copy(g_rx.can[1])}, {toCan1, g_rx.copy(g_rx.can[0])}};
    for (const Direction &d : dirs) {
        // Has to be fatal, because the loop below indexes got by the position in sent.
        ASSERT_EQ(d.got.size(), d.sent.size()) << "no frame lost, none echoed or doubled";
        uint32_t lastStamp = 0;
        for (size_t i = 0; i < d.sent.size(); ++i) {
            EXPECT_EQ(d.got[i].Id, d.sent[i].Id) << i;
            EXPECT_EQ(d.got[i].Dlc, d.sent[i].Dlc) << i;
            // Compares all eight bytes even for shorter frames, so the bytes beyond Dlc must come
            // across unchanged too.
            EXPECT_EQ(0, std::memcmp(d.got[i].Data, d.sent[i].Data, 8)) << i;
            EXPECT_NE(d.got[i].TimeStamp, 0u) << i;
            // Equal stamps are accepted, but a stamp may not go back; the check starts afresh for
            // each direction.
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
    // Leaves time for a second message, from a repeat on CH1 or a wrong one for CH2, before the
    // count is taken.
    waitExchanges(50);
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
    // CH2 sets the pace: three blocks of 25 at 50 samples/s take 1.5 s, against about 0.53 s for
    // ten blocks of 255 at 4800/s and 0.75 s for three of 250 at 1000/s.
    ASSERT_TRUE(waitFor([&] {
        // Locks by hand to look at sizes without copying the samples; g_rx.copy() must not be
        // called inside this scope.
        std::lock_guard<std::mutex> lock(g_rx.m);
        bool ai12 = true;
        for (auto &c : g_rx.ai12)
            ai12 = ai12 && c.size() >= 3;
        return ai12 && g_rx.ai24[0].size() >= 10 && g_rx.ai24[1].size() >= 3;
    }));

    const auto ai24 = g_rx.copy(g_rx.ai24[0]);
    for (const Block &b : ai24) {
        EXPECT_EQ(b.count, 255) << "4800 samples/s fill whole blocks";
        for (float v : b.samples)
            EXPECT_NEAR(v, 0.5, 1e-5);
    }
    // Ten blocks give 9 x 255 = 2295 samples over 0.478 s, and the check allows a difference of
    // only 2, so one lost block is plain to see.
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
            for (float v : b.samples)
                EXPECT_NEAR(v, 0.25 * (k + 1), 1.001e-3) << "AI-12 CH" << k + 1;
        }
        expectBlocksFollowRate(blocks, 1000, "AI-12");
    }
    EXPECT_GT(Cur_AD24_Counter1.load(), 0);

    // Stop: the blocks end.
    KOVRASetAI24AdcStop(1);
    ASSERT_TRUE(logged(cmd("AI-24", 1, "stop")));
    // A block already under way when the stop was logged may still be delivered; the size is taken
    // after it has had time to arrive.
    waitExchanges(2);
    const size_t stopped = g_rx.copy(g_rx.ai24[0]).size();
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
    KOVRASetAI24AdcConfigReg(2, 0x000210);
    KOVRASetAI24AdcModReg(4, 0x28003F);
    KOVRASetAI24ExtPgaGain(3, 0x0010);
    EXPECT_TRUE(waitFor([] { return KOVRAGetAI24AdcConfigReg(2) == 0x000210; }));
    EXPECT_TRUE(waitFor([] { return KOVRAGetAI24AdcModeReg(4) == 0x28003F; }));
    EXPECT_TRUE(waitFor([] { return KOVRAGetAI24AdcExtPgaGain(3) == 0x0010; }));
    // The mask keeps bit 7 and the lowest three bits; 0x81 is bit 7 set with 1 in the low field.
    // The other status bits are left unchecked.
    EXPECT_EQ(KOVRAGetAI24AdcStatusReg(2) & 0x87u, 0x81u) << "/RDY while stopped, CHD = CH2 Diff";

    // A calibration changes the calibration register; the log shows the value.
    KOVRASetAI24AdcSysZeroCal(1);
    KOVRASetAI24AdcInternalFullScaleCal(1);
    ASSERT_TRUE(logged(cmd("AI-24", 1, "system-zero-cal")));
    ASSERT_TRUE(logged(cmd("AI-24", 1, "internal-full-scale-cal")));
    // The simulator's results are only known to within a tolerance, so the exact values are taken
    // from its log and the engine must then report those same numbers. JSON numbers are doubles,
    // which hold 24-bit registers exactly.
    uint32_t zero = 0, full = 0;
    for (const QJsonObject &l : log()) {
        if (matches(l, cmd("AI-24", 1, "system-zero-cal")))
            zero = uint32_t(l.value("zeroCalReg").toDouble());
        if (matches(l, cmd("AI-24", 1, "internal-full-scale-cal")))
            full = uint32_t(l.value("fullScaleReg").toDouble());
    }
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
    __RS422_Check_Rst rs485[4], rs232[2];
    __DATARECBRD_MemCheck_Rst mem;
    // Waits on entries that are expected to pass. A Passed of 0 could not be told from a result
    // still on its way, so the failing entries are read only afterwards.
    ASSERT_TRUE(waitFor([&] {
        KOVRAReadSelfCheckRst(can, rs485, rs232, &mem);
        return can[0].Passed && rs485[0].Passed && mem.Passed;
    }));
    EXPECT_EQ(can[1].Passed, 0);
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
    ASSERT_TRUE(waitFor([&] { return countMatching(log(), results) == 1; }))
        << "the results after the start";

    // One results line is there from the start, so the first request brings the total to 2 and the
    // second to 3.
    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        // Taken before the request, so that a quick answer cannot slip in ahead of the reading and
        // leave the wait without a change to see.
        const uint32_t serialBefore = KOVRAGetSelfCheckRstCount(KOVRA_SELFCHECK_SERIAL);
        KOVRARequestBrdSlfCheck(1, 1);
        EXPECT_TRUE(waitFor([&] { return countMatching(log(), results) == 1 + request; }));
        EXPECT_TRUE(waitFor(
            [&] { return KOVRAGetSelfCheckRstCount(KOVRA_SELFCHECK_SERIAL) != serialBefore; }));
        EXPECT_EQ(countMatching(log(), cmd("self-check", 0, "can-self-check")), request);
        EXPECT_EQ(countMatching(log(), cmd("self-check", 0, "serial-self-check")), request);
    }

    // Stopped and started again at once, the counter from 0 as in a new process.
    KOVRA_Q580DeInit();
    // Belongs between the stop and the new start: the counter must already be back at 0 when the
    // new engine begins to exchange.
    WriteCounter.store(0);
    startEngine();
    EXPECT_TRUE(waitFor([&] {
        return countMatching(log(), {{"event", "console-running"}}) == 2;
    })) << readText(m_log);
    EXPECT_EQ(countMatching(log(), {{"event", "console-stopped"}}), 1);
    // Four in all: one from the first start, two from the requests and one from the new start.
    EXPECT_TRUE(waitFor([&] { return countMatching(log(), results) == 4; }))
        << "the results after the new start";
    // Gives the simulator the chance to take the same restart for yet another new session, which
    // the next check would show.
    waitExchanges(20);
    EXPECT_EQ(countMatching(log(), {{"event", "console-running"}}), 2) << "one restart, once";
}

TEST_F(EngineAndSim, BoardMadeAbsentByTheScenarioReadsAsNotConnected)
{
    startSim(R"({"boards": {"AI-12": {"connected": false, "status": "0x00E1"},
                            "AO-2": {"connected": false, "status": "0x0BAD"}},
                 "faults": [{"at": 0.3, "type": "board-absent", "board": "DO-24", "for": 0.4}]})");
    startEngine();
    uint16_t status = 0;
    ASSERT_TRUE(waitFor([&] { return KOVRAGetAI24BrdConnectStatus(&status) == 1; }));
    EXPECT_EQ(KOVRAGetAO1BrdConnectStatus(&status), 1);
    EXPECT_EQ(KOVRAGetAI12BrdConnectStatus(&status), 0);
    EXPECT_EQ(KOVRAGetAO2BrdConnectStatus(&status), 0);
    // All these calls share one status variable, so this holds the word of the last one, AO-2. A
    // call put in between would change what is checked.
    EXPECT_EQ(status, 0x0BAD) << "an absent AO board still reports its status word";

    // A board that goes away for a while, and comes back.
    EXPECT_TRUE(waitFor([&] { return KOVRAGetDO24BrdConnectStatus(&status) == 0; }));
    // The absence lasts only 0.4 s, so the wait for 0 has to catch it within that window before
    // this one sees the board return.
    EXPECT_TRUE(waitFor([&] { return KOVRAGetDO24BrdConnectStatus(&status) == 1; }));

    // Commands for an absent board go nowhere.
    KOVRASetAI12AdcStart(1);
    EXPECT_TRUE(logged(with(cmd("AI-12", 1, "start"), "ignored", "board absent")));
    // If the ignored start had taken effect after all, these exchanges would give its samples time
    // to arrive.
    waitExchanges(6);
    EXPECT_TRUE(g_rx.copy(g_rx.ai12[0]).empty());
}

TEST_F(EngineAndSim, EngineRidesOutFaultsAndRecoversWhenTheSimulatorResumes)
{
    // The counts cover values far too large, 256 as one more than an analog block may hold, and 0.
    // Random data comes first with its markers kept, so that it still looks valid, and then
    // without them; the pause is last, so its log line shows that the earlier faults are over.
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
    // The same analog channels the faults aim at are started, so that the faults hit live data.
    KOVRASetAI24AdcModReg(1, 0x080001);
    KOVRASetAI24AdcStart(1);
    KOVRASetAI12AdcStart(1);

    uint16_t status = 0;
    ASSERT_TRUE(logged({{"event", "fault"}, {"type", "pause"}}));
    // The pause lasts 0.5 s, and the boards must be seen as absent before it ends.
    EXPECT_TRUE(waitFor([&] { return KOVRAGetAI24BrdConnectStatus(&status) == 0; }, 2s))
        << "while the co-processor does not answer, the boards read as absent";
    ASSERT_TRUE(logged({{"event", "resumed"}}));
    EXPECT_TRUE(PsramEncodeRunning());
    ASSERT_TRUE(waitFor([&] { return KOVRAGetAI24BrdConnectStatus(&status) == 1; }));

    // Whatever came in during the faults stayed within the bounds.
    {
        // Held across both loops, because the callbacks are still appending; the vectors are read
        // directly instead of through copy(), which takes the same lock.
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
    // The clear just above has to wait until the boards are back, since the checks from here on
    // ask for exact content: a single stray byte or frame left from the faults would make them
    // time out.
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
    // The channel was started before the faults and is not started again, so fresh blocks also
    // show that sampling survived the pause.
    EXPECT_TRUE(waitFor([&] { return g_rx.copy(g_rx.ai24[0]).size() >= 3; }));
    for (const Block &b : g_rx.copy(g_rx.ai24[0]))
        for (float v : b.samples)
            EXPECT_NEAR(v, 0.5, 1e-5);
    PsramEncodeStats st;
    PsramEncodeGetStats(&st);
    EXPECT_EQ(st.overlaps, 0u);
}

} // namespace
