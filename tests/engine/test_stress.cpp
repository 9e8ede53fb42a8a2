// API calls on one thread while the engine runs on its own: every hand-over
// must be race-free (this test is also built with ThreadSanitizer), no raise
// is lost and every value goes out with its flag.
#include "api/kovra-channels.h"
#include "engine_test_util.h"

#include <mutex>
#include <thread>
#include <vector>

using namespace kovra_test;

namespace {

// What the outbound pass last sent, seen from the engine's thread.
std::atomic<uint32_t> lastModeSent{0};
std::atomic<uint32_t> modeSends{0};
std::atomic<uint32_t> canRecordsSent{0};
std::atomic<uint32_t> badBatches{0};

void observe(int, uint64_t, uint64_t)
{
    const uint8_t *img = PsramEncodeImage(); // engine thread: the image just written
    if (rd16(img, ai24Cmd(2) + kAi24CmdWriteMode) == 1) {
        lastModeSent.store(rd32(img, ai24Cmd(2) + kAi24CmdModeValue));
        modeSends++;
    }
    const size_t r = canTxRegion(1);
    const uint16_t len = rd16(img, r + kRegionLength);
    if (len > kCanTxDataSize || len % kCanTxRecordSize != 0)
        badBatches++;
    // Every record of a batch carries the batch's identifier: a torn batch
    // would mix them.
    for (size_t i = 1; i < len / kCanTxRecordSize; ++i)
        if (rd32(img, r + kRegionData + 16 * i) != rd32(img, r + kRegionData))
            badBatches++;
    canRecordsSent += len / kCanTxRecordSize;
}

std::mutex rxLock;
std::vector<uint8_t> rxCopy;
std::atomic<int> rxCalls{0};
void uartRx(unsigned char *d, unsigned short n)
{
    std::lock_guard<std::mutex> g(rxLock);
    rxCopy.assign(d, d + n);
    rxCalls++;
}

void canRx(__CanRxBuffer *b)
{
    std::lock_guard<std::mutex> g(rxLock);
    rxCalls += b->Count > 0;
}

TEST(Stress, ApiCallsWhileTheEngineRuns)
{
    resetMailboxes();
    MemFile mem;
    mem.use();
    PsramEncodeSetExchangeObserverForTest(observe);
    capture([] { KOVRA_Q580Init(); });
    ASSERT_TRUE(PsramEncodeRunning());
    KOVRASetRS485ChxCallback(1, uartRx);
    KOVRASetCanChxCallback(1, canRx);

    // The co-processor's side, through its own mapping of the chips: keeps
    // the chip the console is not using filled with receive data.
    std::atomic<bool> done{false};
    std::thread coprocessor([&] {
        while (!done) {
            uint8_t *chip = mem.chip(mem.lineHigh() ? 1 : 0);
            wr16(chip, uartRxRegion(1), kUartRxMarker);
            wr16(chip, uartRxRegion(1) + kRegionLength, 5);
            wr16(chip, canRxRegion(1), kCanRxMarker);
            wr16(chip, canRxRegion(1) + kRegionLength, 60);
            wr16(chip, kInAi24Connected, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::vector<CanTxFrame> batch(150);
    uint8_t bytes[512] = {1, 2, 3};
    uint32_t value = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < until) {
        ++value;
        KOVRASetAI24AdcModReg(2, value);
        KOVRASetAI24AdcStart(int(value % 5));
        KOVRASetAI12ExtPgaGain(value % 9, value);
        KOVRASetAO1Output(uint8_t(value % 13), 12.5f);
        KOVRASetDO24Output(value % 25, uint8_t(value));
        for (CanTxFrame &f : batch)
            f.Id = value;
        KOVRASetCanxSendData(1, batch.data(), unsigned(value % 150));
        KOVRASetRS485xSendData(2, bytes, value % 513);
        KOVRASetCanxConfig(1, CanChannelCfg{1, value});
        KOVRAtRS232xConfig(1, UartChannelCfg{1, value, 2, 3});
        uint16_t status;
        KOVRAGetAI24BrdConnectStatus(&status);
        (void)KOVRAGetAI24AdcModeReg(2);
        (void)KOVRAGetAI12AdcExtPgaGain(4);
        (void)KOVRAGetAO1FaultStatus(3);
        (void)KOVRAGetDI8InputStatus(1);
        __CAN_Check_Rst can[2];
        KOVRAReadSelfCheckRst(can, nullptr, nullptr, nullptr);
        if (value % 64 == 0) {
            std::lock_guard<std::mutex> g(rxLock);
            (void)rxCopy.size();
        }
        std::this_thread::yield();
    }
    // The last raise goes out with the last value.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(lastModeSent.load(), value);
    EXPECT_EQ(SetAI24_2AdcModeRegCmd.load(), 0);
    EXPECT_GT(modeSends.load(), 50u);

    done = true;
    coprocessor.join();
    PsramEncodeDeInit();
    PsramEncodeSetExchangeObserverForTest(nullptr);
    unsetenv("KOVRA_MEM_DEVICE");

    PsramEncodeStats s;
    PsramEncodeGetStats(&s);
    EXPECT_EQ(s.overlaps, 0u);
    EXPECT_GT(s.exchanges, 60u);
    EXPECT_EQ(badBatches.load(), 0u);
    EXPECT_GT(canRecordsSent.load(), 0u);
    EXPECT_GT(rxCalls.load(), 0);
}

} // namespace
