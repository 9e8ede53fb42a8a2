// The inbound pass on images: which regions are taken, how every count from
// the image is bounded, and what reaches the mailboxes and callbacks.
#include "api/kovra-channels.h"
#include "engine_test_util.h"

#include <vector>

using namespace kovra_test;

namespace {

// Feeds hand-built images to the inbound pass, TimerFuncPer100msForRead, and checks what arrives
// in the mailboxes, the getters and the registered callbacks. A test fills regions of the shared
// image, mostly through the fixture's block builders, runs the pass and compares. The callbacks
// get no context argument, so they record their calls in file-level Seen arrays, which SetUp
// empties before each test. A callback must be registered before the pass that is to deliver to
// it, and a region left in the image is taken again by the next pass.
struct Seen {
    int calls = 0;
    unsigned count = 0;
    unsigned timer = 0;
    float first = 0;
    std::vector<uint8_t> bytes;
};
Seen canSeen[2], uartSeen[6], ai24Seen[4], ai12Seen[8];

// N is zero-based while channel numbers start at 1, so CAN1 reports to canCb<0>. Count is read
// during the call because it is back at 0 once the pass is over.
template <int N> void canCb(__CanRxBuffer *b)
{
    canSeen[N].calls++;
    canSeen[N].count = b->Count;
}
template <int N> void uartCb(unsigned char *d, unsigned short n)
{
    uartSeen[N].calls++;
    uartSeen[N].count = n;
    uartSeen[N].bytes.assign(d, d + n);
}
template <int N> void ai24Cb(float *s, unsigned short n, unsigned int t)
{
    // The right side is built before the assignment, so calls + 1 uses the old count while the
    // other fields are replaced. Reading s[0] needs at least one sample, which holds because a
    // block with count 0 makes no callback.
    ai24Seen[N] = {ai24Seen[N].calls + 1, n, t, s[0], {}};
}
template <int N> void ai12Cb(float *s, unsigned short n, unsigned int t)
{
    ai12Seen[N] = {ai12Seen[N].calls + 1, n, t, s[0], {}};
}

class Inbound : public testing::Test
{
protected:
    void SetUp() override
    {
        resetMailboxes();
        for (Seen &s : canSeen)
            s = Seen();
        for (Seen &s : uartSeen)
            s = Seen();
        for (Seen &s : ai24Seen)
            s = Seen();
        for (Seen &s : ai12Seen)
            s = Seen();
        img = PsramEncodeImage();
    }
    // The lambdas' parameter must carry its value in its type, as std::integral_constant does, or
    // uartCb<i> would not compile: a template argument has to be a constant expression.
    void registerAll()
    {
        kovra_support::registerReceivers(
            [](auto i) { return uartCb<i>; }, [](auto i) { return canCb<i>; },
            [](auto i) { return ai24Cb<i>; }, [](auto i) { return ai12Cb<i>; });
    }
    // Fills the CAN receive region of `ch` with `len` bytes of a pattern.
    void canRegion(int ch, uint16_t len, uint8_t seed = 1)
    {
        const size_t r = canRxRegion(ch);
        wr16(img, r, uint16_t(kCanRxMarker + ch - 1));
        // The length is written as given, even beyond the region, while the pattern fills the data
        // area whatever it says, so a copy that runs too far brings visible bytes along.
        wr16(img, r + kRegionLength, len);
        for (size_t i = 0; i < kCanRxDataSize; ++i)
            img[r + kRegionData + i] = uint8_t(seed + i);
    }
    // Gives channels and fields values that tell them apart. The sample slots are filled whatever
    // n says, so samples taken past the count would show.
    void ai24Block(int ch, uint16_t n, float v = 1.5f)
    {
        const size_t b = ai24Data(ch);
        wr16(img, b, uint16_t(kAi24DataMarker + ch - 1));
        wr16(img, b + kAi24DataCount, n);
        for (size_t i = 0; i < kSampleSlots; ++i)
            wrf32(img, b + kAi24DataSamples + 4 * i, v + float(i));
        wr32(img, b + kAi24DataConfigReg, 0x11000000u + ch);
        wr32(img, b + kAi24DataModeReg, 0x22000000u + ch);
        wr16(img, b + kAi24DataStatusReg, uint16_t(0x1200 + ch));
        wr32(img, b + kAi24DataZeroCalReg, 0x33000000u + ch);
        wr32(img, b + kAi24DataFullScaleReg, 0x44000000u + ch);
        wr16(img, b + kAi24DataExtGain, uint16_t(0x40 + ch));
        wrCounter(img, b + kAi24DataTimerHi, 0x00050006u + ch);
    }
    void ai12Block(int ch, uint16_t n, uint16_t gain)
    {
        const size_t b = ai12Data(ch);
        wr16(img, b, uint16_t(kAi12DataMarker + ch - 1));
        wr16(img, b + kAi12DataCount, n);
        for (size_t i = 0; i < kSampleSlots; ++i)
            wrf32(img, b + kAi12DataSamples + 4 * i, 0.25f * float(ch) + float(i));
        wr16(img, b + kAi12DataExtGain, gain);
        wrCounter(img, b + kAi12DataTimerHi, 0x00070008u + ch);
    }
    uint8_t *img = nullptr;
};

TEST_F(Inbound, AllZeroImageReadsEveryBoardAbsentAndCallsNothing)
{
    registerAll();
    // Stale values are planted first, so the zeros expected below must come from the pass itself.
    // ReadCounter is the exception: without the header marker it keeps its 77.
    ReadCounter = 77;
    AI_CH2_Vol[10] = 3.0f;
    Cur_AD24_Counter2 = 9;
    AD7607_CH8_Vol[499] = 4.0f;
    Cur_AD12_Counter8 = 9;
    CurAI24BrdConnected = CurAI12BrdConnected = CurAO16BrdConnected1 = 1;
    CurDO24BrdConnected = 1;
    CurAI24BrdStatus = 5;

    TimerFuncPer100msForRead();

    EXPECT_EQ(ReadCounter, 77u);
    EXPECT_EQ(CurAI24BrdConnected, 0);
    EXPECT_EQ(CurAI24BrdStatus, 0);
    EXPECT_EQ(CurAI12BrdConnected, 0);
    EXPECT_EQ(CurAO16BrdConnected1, 0);
    EXPECT_EQ(CurDO24BrdConnected, 0);
    EXPECT_EQ(AI_CH2_Vol[10], 0.0f);
    EXPECT_EQ(Cur_AD24_Counter2, 0);
    EXPECT_EQ(AD7607_CH8_Vol[499], 0.0f);
    EXPECT_EQ(Cur_AD12_Counter8, 0);
    for (auto *seen : {canSeen, uartSeen})
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(seen[i].calls, 0);
    for (const Seen &s : ai24Seen)
        EXPECT_EQ(s.calls, 0);
    for (const Seen &s : ai12Seen)
        EXPECT_EQ(s.calls, 0);
}

TEST_F(Inbound, HeaderCarriesTheCoprocessorCounterHighHalfFirst)
{
    wr16(img, kInHeader, kInHeaderMarker);
    wrCounter(img, kInCounterHi, 0x12345678u);
    TimerFuncPer100msForRead();
    EXPECT_EQ(ReadCounter, 0x12345678u);
    EXPECT_EQ(rd16(img, kInCounterHi), 0x1234);
}

// One length case for CAN2. The length is in bytes and a record takes 20, so len / 20 is the
// number of records offered before any clamping.
struct CanCase {
    const char *name;
    uint16_t startCount;
    uint16_t len;
    bool withCallback;
    bool taken;         // callback called / records counted
    uint16_t countSeen; // count in the callback (or left in the buffer)
    size_t bytesCopied; // from the region into the buffer at the old count
    bool overflow;
};

class InboundCan : public Inbound, public testing::WithParamInterface<CanCase>
{
};

TEST_P(InboundCan, BoundsTheLengthAndHandsTheRecordsOver)
{
    const CanCase &c = GetParam();
    if (c.withCallback)
        registerAll();
    CAN2_RX_Buffer1.Count = c.startCount;
    canRegion(2, c.len, 7);
    Output o = capture([] { TimerFuncPer100msForRead(); });

    // The buffer is compared as bytes because a copy need not end on a record boundary: 25 bytes
    // give one counted record and 5 bytes beyond it.
    uint8_t *buf = reinterpret_cast<uint8_t *>(CAN2_RX_Buffer1.Frames);
    const size_t at = kCanRxRecordSize * c.startCount;
    for (size_t i = 0; i < c.bytesCopied; ++i)
        ASSERT_EQ(buf[at + i], uint8_t(7 + i)) << "byte " << i;
    // The next byte must still be 0. With seed 7 the pattern is non-zero where these copies end,
    // for example 7 + 1020 = 1027, which is 3 as a byte. The condition avoids reading past Frames
    // when a copy ends exactly there.
    if (at + c.bytesCopied < sizeof CAN2_RX_Buffer1.Frames) {
        EXPECT_EQ(buf[at + c.bytesCopied], 0) << "copied past the records taken";
    }
    if (c.withCallback) {
        EXPECT_EQ(canSeen[1].calls, c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_EQ(canSeen[1].count, c.countSeen);
            EXPECT_EQ(CAN2_RX_Buffer1.Count, 0) << "the count goes back to 0 once taken";
        }
    } else {
        EXPECT_EQ(CAN2_RX_Buffer1.Count, c.countSeen);
    }
    EXPECT_EQ(o.err.find("Can2 OverFlow1\r\n: ") != std::string::npos, c.overflow) << o.err;
    EXPECT_EQ(canSeen[0].calls, 0);
}

// Under 20 bytes there is no record. 1028 bytes fit, so 51 records count and the 8 trailing bytes
// are copied too; from 1029 up the copy is cut to 51 * 20 = 1020. 8200 bytes are 410 records and
// still clamped, 8220 are 411 and refused. 1999 + 51 just reaches 2050; 2000 + 51 passes it, so
// nothing is copied and the count is pinned at 2050, yet a registered callback is still called.
INSTANTIATE_TEST_SUITE_P(
    Lengths, InboundCan,
    testing::Values(CanCase{"Len19Ignored", 0, 19, true, false, 0, 0, false},
                    CanCase{"Len0Ignored", 0, 0, true, false, 0, 0, false},
                    CanCase{"OneRecord", 0, 20, true, true, 1, 20, false},
                    CanCase{"Len25CountsOneCopies25", 0, 25, true, true, 1, 25, false},
                    CanCase{"FullRegion51AndTrailing8", 0, 1028, true, true, 51, 1028, false},
                    CanCase{"PastRegionClampedTo51Whole", 0, 1029, true, true, 51, 1020, false},
                    CanCase{"410RecordsClampedTo51", 0, 8200, true, true, 51, 1020, false},
                    CanCase{"411RecordsRefused", 0, 8220, true, false, 0, 0, false},
                    CanCase{"AppendsAtCount", 10, 40, false, true, 12, 40, false},
                    CanCase{"FillsExactlyTo2050", 1999, 1020, false, true, 2050, 1020, false},
                    CanCase{"OverflowPinsAndStillCalls", 2000, 1200, true, true, 2050, 0, true},
                    CanCase{"OverflowWithoutCallback", 2000, 1200, false, true, 2050, 0, true}),
    [](const testing::TestParamInfo<CanCase> &i) { return std::string(i.param.name); });

TEST_F(Inbound, CanRecordsAccumulateUntilACallbackTakesThem)
{
    // 40 bytes are two records, and the region stays in the image, so each pass takes the same two
    // again: 4 after two passes, 6 at the first delivery, 2 at the next.
    canRegion(1, 40);
    TimerFuncPer100msForRead();
    TimerFuncPer100msForRead();
    EXPECT_EQ(CAN1_RX_Buffer1.Count, 4) << "nothing lost before registration";
    KOVRASetCanChxCallback(1, canCb<0>);
    TimerFuncPer100msForRead();
    EXPECT_EQ(canSeen[0].count, 6);
    EXPECT_EQ(CAN1_RX_Buffer1.Count, 0);
    TimerFuncPer100msForRead();
    EXPECT_EQ(canSeen[0].count, 2) << "no record is delivered twice";
}

TEST_F(Inbound, CanMarkerOfTheOtherChannelIsNotTaken)
{
    registerAll();
    canRegion(1, 20);
    wr16(img, canRxRegion(1), uint16_t(kCanRxMarker + 1));
    TimerFuncPer100msForRead();
    EXPECT_EQ(canSeen[0].calls, 0);
}

TEST_F(Inbound, UartCountsFrom1To1023AreTakenPerChannel)
{
    registerAll();
    // The ends of the range and their neighbours: 1 and 1023 are taken, 1024 and 0 are not, and a
    // refused count must not stop the channels after it.
    const uint16_t counts[6] = {1, 1023, 1024, 0, 7, 300};
    for (int u = 1; u <= 6; ++u) {
        const size_t r = uartRxRegion(u);
        wr16(img, r, uint16_t(kUartRxMarker + u - 1));
        wr16(img, r + kRegionLength, counts[u - 1]);
        for (size_t i = 0; i < kUartRxDataSize; ++i)
            img[r + kRegionData + i] = uint8_t(u * 16 + i);
    }
    TimerFuncPer100msForRead();
    for (int u = 1; u <= 6; ++u) {
        const uint16_t n = counts[u - 1];
        const bool taken = n >= 1 && n <= 1023;
        SCOPED_TRACE("UART" + std::to_string(u));
        EXPECT_EQ(uartSeen[u - 1].calls, taken ? 1 : 0);
        // Unlike the CAN count, the UART count is still in place after the callback has returned.
        EXPECT_EQ(*kUart[u - 1].rxCount, taken ? n : 0u);
        if (taken) {
            ASSERT_EQ(uartSeen[u - 1].bytes.size(), n);
            EXPECT_EQ(uartSeen[u - 1].bytes[0], uint8_t(u * 16));
            EXPECT_EQ(uartSeen[u - 1].bytes[n - 1], uint8_t(u * 16 + n - 1));
        }
    }
}

TEST_F(Inbound, Ai24ChannelsDecodeInOrderAndStopAtAMissingMarker)
{
    registerAll();
    wr16(img, kInAi24Connected, 1);
    wr16(img, kInAi24Status, 0x5A);
    // Blocks are read in channel order and the first one without its marker ends the walk, so
    // channel 4 stays untouched although its own block is complete. Channel 2 shows that a count
    // of 0 does not end the walk: its read-backs are updated, but its callback is not called.
    ai24Block(1, 255);
    ai24Block(2, 0);  // no samples: read-backs only
    ai24Block(4, 10); // hidden: block 3 is missing
    TimerFuncPer100msForRead();

    EXPECT_EQ(CurAI24BrdConnected, 1);
    EXPECT_EQ(CurAI24BrdStatus, 0x5A);
    EXPECT_EQ(ai24Seen[0].calls, 1);
    EXPECT_EQ(ai24Seen[0].count, 255u);
    EXPECT_EQ(ai24Seen[0].timer, 0x00050007u);
    EXPECT_EQ(ai24Seen[0].first, 1.5f);
    EXPECT_EQ(AI_CH1_Vol[254], 1.5f + 254);
    EXPECT_EQ(AI_CH1_Vol[255], 0.0f);
    EXPECT_EQ(Cur_AD24_Counter1, 255);
    EXPECT_EQ(CurAI24Ch1GloableTimerCounter, 0x00050007u);
    EXPECT_EQ(ai24Seen[1].calls, 0);
    EXPECT_EQ(Cur_AD24_Counter2, 0);
    EXPECT_EQ(CurGetCh2ADCConfigReg, 0x11000002u);
    EXPECT_EQ(CurGetCh2ADCModeReg, 0x22000002u);
    EXPECT_EQ(CurGetCh2ADCStatusReg, 0x02) << "low byte of the status word";
    EXPECT_EQ(CurGetCh2ADCZeroCalReg, 0x33000002u);
    EXPECT_EQ(CurGetCh2ADCFullscaleReg, 0x44000002u);
    EXPECT_EQ(CurGetCh2ADCExtGain, 0x42);
    EXPECT_EQ(ai24Seen[3].calls, 0);
    EXPECT_EQ(CurGetCh4ADCModeReg, 0u);
}

TEST_F(Inbound, Ai24WithoutChannel1MarkerDecodesNoChannel)
{
    registerAll();
    wr16(img, kInAi24Connected, 1);
    ai24Block(2, 5);
    ai24Block(1, 256); // a count above 255 takes no samples
    wr16(img, ai24Data(1), 0);
    TimerFuncPer100msForRead();
    EXPECT_EQ(ai24Seen[1].calls, 0);
    EXPECT_EQ(CurGetCh2ADCModeReg, 0u);
}

TEST_F(Inbound, Ai12BlockWithoutSamplesUpdatesNothingNotEvenTheGain)
{
    registerAll();
    // This gain must outlast the pass: block 1 reports 8 but has no samples, so the getter still
    // gives 4. Block 2 has samples, so its reported gain of 2 is taken.
    KOVRASetAI12ExtPgaGain(1, 4);
    wr16(img, kInAi12Connected, 1);
    wr16(img, kInAi12Status, 3);
    ai12Block(1, 0, 8);
    ai12Block(2, 100, 2);
    TimerFuncPer100msForRead();
    EXPECT_EQ(CurAI12BrdStatus, 3);
    EXPECT_EQ(ai12Seen[0].calls, 0);
    EXPECT_EQ(KOVRAGetAI12AdcExtPgaGain(1), 4u);
    EXPECT_EQ(ai12Seen[1].calls, 1);
    EXPECT_EQ(ai12Seen[1].count, 100u);
    EXPECT_EQ(ai12Seen[1].timer, 0x0007000Au);
    EXPECT_EQ(KOVRAGetAI12AdcExtPgaGain(2), 2u);
    EXPECT_EQ(AD7607_CH2_Vol[99], 0.5f + 99);
    EXPECT_EQ(AD7607_CH2_Vol[100], 0.0f);
}

TEST_F(Inbound, AoBoardsDeliverStatusAlwaysAndFaultsWhenPresent)
{
    wr16(img, kInAoConnected[0], 1);
    wr16(img, kInAoStatus[0], 0x11);
    // A status word is delivered for an absent board too, but its faults are not: board 2 gets
    // valid fault words below, and AO2FaultStatus must stay 0.
    wr16(img, kInAoStatus[1], 0x22); // board 2 absent
    for (int b = 0; b < 2; ++b) {
        wr16(img, kAoFault[b], kAoFaultMarker[b]);
        // Output 0 gets 0x0100 and output 1 gets 0x0201. The high byte is dropped, so they read 0
        // and 1.
        for (size_t i = 0; i < kAoOutputs; ++i)
            wr16(img, kAoFault[b] + kAoFaultWords + 2 * i, uint16_t(0x100 * (i + 1) + (i % 2)));
    }
    wr16(img, kInDo24Status, 0x33);
    TimerFuncPer100msForRead();
    EXPECT_EQ(CurAO16BrdConnected1, 1);
    EXPECT_EQ(CurAO16BrdStatus1, 0x11);
    EXPECT_EQ(CurAO16BrdConnected2, 0);
    EXPECT_EQ(CurAO16BrdStatus2, 0x22);
    EXPECT_EQ(CurDO24BrdConnected, 0);
    EXPECT_EQ(CurDO24BrdStatus, 0x33);
    for (size_t i = 0; i < kAoOutputs; ++i) {
        EXPECT_EQ(AO1FaultStatus[i], i % 2) << i;
        EXPECT_EQ(AO2FaultStatus[i], 0) << "faults of an absent board are not read";
    }
}

TEST_F(Inbound, DigitalInputsTakeTheLowByte)
{
    wr16(img, kDiBlock, kDiMarker);
    // The words are 0xFF00 and 0xFF01, so testing the whole word for non-zero would report each
    // input as set. Index 7 is channel 8.
    for (size_t i = 0; i < kDiCount; ++i)
        wr16(img, kDiInputs + 2 * i, uint16_t(0xFF00 | (i == 7 ? 1 : 0)));
    TimerFuncPer100msForRead();
    for (unsigned ch = 1; ch <= 8; ++ch)
        EXPECT_EQ(KOVRAGetDI8InputStatus(ch), ch == 8 ? 1 : 0);
}

struct CheckCase {
    uint16_t code;
    __CAN_Check_Rst can;      // after, from the start state {0,{0,1,0,0}}
    __RS422_Check_Rst serial; // after, from the start state {0,{1,0}}
};

TEST_F(Inbound, SelfCheckCodesTurnIntoResultRecords)
{
    // The codes are matched as values, not as bits: 1 raises Fault[0] and 4 raises Fault[3], but 5
    // leaves the CAN record alone. Code 0 sets Passed and clears the details. On a serial port
    // 0xE001 clears Detail[0] and 0xE002 clears Detail[1], while 1, 4 and 5 change nothing.
    const CheckCase cases[] = {
        {0, {1, {0, 0, 0, 0}}, {1, {0, 0}}},      {1, {0, {1, 1, 0, 0}}, {0, {1, 0}}},
        {4, {0, {0, 1, 0, 1}}, {0, {1, 0}}},      {5, {0, {0, 1, 0, 0}}, {0, {1, 0}}},
        {0xE001, {0, {0, 1, 0, 0}}, {0, {0, 0}}}, {0xE002, {0, {0, 1, 0, 0}}, {0, {1, 0}}},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.code);
        resetMailboxes();
        RS485CheckRst[1].Detail[1] = 1; // must survive 0xE001 on RS485-2
        wr16(img, kCanCheck, kCanCheckMarker);
        wr16(img, kCanCheckCode, 0x7777);     // CAN1: ignored
        wr16(img, kCanCheckCode + 2, c.code); // CAN2
        wr16(img, kSerialCheck, kSerialCheckMarker);
        // This fill has to come before the two codes under test, or it would overwrite them.
        for (size_t p = 0; p < 6; ++p)
            wr16(img, kSerialCheckRs485Code + 2 * p, 0x7777); // ignored
        wr16(img, kSerialCheckRs485Code + 2, c.code);         // RS485-2
        wr16(img, kSerialCheckRs232Code + 2, c.code);         // RS232-2
        TimerFuncPer100msForRead();
        __CAN_Check_Rst can[2];
        __RS422_Check_Rst rs485[4], rs232[2];
        KOVRAReadSelfCheckRst(can, rs485, rs232, nullptr);
        EXPECT_EQ(0, std::memcmp(&can[1], &c.can, sizeof c.can));
        EXPECT_EQ(can[0].Fault[1], 1) << "CAN1 keeps its start state";
        EXPECT_EQ(can[0].Passed, 0);
        // RS485-2 started with Detail[1] raised and RS232-2 did not, so the expected records
        // differ: 0xE001 gives {0,{0,1}} on RS485-2 and {0,{0,0}} on RS232-2.
        __RS422_Check_Rst want = c.serial;
        if (c.code != 0 && c.code != 0xE002)
            want.Detail[1] = 1;
        if (c.code == 0xE002)
            want.Detail[1] = 0;
        EXPECT_EQ(0, std::memcmp(&rs485[1], &want, sizeof want));
        EXPECT_EQ(0, std::memcmp(&rs232[1], &c.serial, sizeof c.serial));
        EXPECT_EQ(rs485[0].Detail[0], 1) << "other ports keep their start state";
        std::memset(img, 0, kImageSize);
    }
}

TEST_F(Inbound, MemoryCheckResultTakesCodeAndLowByte)
{
    __DATARECBRD_MemCheck_Rst m;
    // Until a result arrives the record reads as not passed with code 1, so a missing answer is
    // not mistaken for a good one.
    KOVRAReadSelfCheckRst(nullptr, nullptr, nullptr, &m);
    EXPECT_EQ(m.ErrCode, 1);
    EXPECT_EQ(m.Passed, 0);
    wr16(img, kMemCheck, kMemCheckMarker);
    wr16(img, kMemCheckCode, 0xBEEF);
    // The high byte 3 is dropped and Passed becomes 1, while the error code keeps its 16 bits.
    wr16(img, kMemCheckResult, 0x0301);
    TimerFuncPer100msForRead();
    KOVRAReadSelfCheckRst(nullptr, nullptr, nullptr, &m);
    EXPECT_EQ(m.ErrCode, 0xBEEF);
    EXPECT_EQ(m.Passed, 1);
}

// A result block counts when its marker is there, each kind on its own, so a
// reader can tell results that came after its request from older ones.
TEST_F(Inbound, EachResultBlockCountsOnceWhenItsMarkerIsThere)
{
    struct Block {
        int kind;
        size_t marker;
        uint16_t value;
    };
    const Block blocks[] = {{KOVRA_SELFCHECK_CAN, kCanCheck, kCanCheckMarker},
                            {KOVRA_SELFCHECK_SERIAL, kSerialCheck, kSerialCheckMarker},
                            {KOVRA_SELFCHECK_MEMORY, kMemCheck, kMemCheckMarker}};
    const auto counts = [] {
        std::vector<uint32_t> v;
        for (int k = 0; k < KOVRA_SELFCHECK_BLOCK_COUNT; ++k)
            v.push_back(KOVRAGetSelfCheckRstCount(k));
        return v;
    };
    // Counts are compared with a snapshot, so the test does not depend on where they start.
    std::vector<uint32_t> before = counts();
    TimerFuncPer100msForRead();
    EXPECT_EQ(counts(), before) << "no marker, no result";
    for (const Block &b : blocks) {
        SCOPED_TRACE(b.kind);
        std::memset(img, 0, kImageSize);
        wr16(img, b.marker, uint16_t(b.value ^ 1));
        TimerFuncPer100msForRead();
        EXPECT_EQ(counts(), before) << "a wrong marker is no result";
        wr16(img, b.marker, b.value);
        TimerFuncPer100msForRead();
        // The kind is also the index into the snapshot, so just this block's count may move, by
        // one for the pass.
        ++before[size_t(b.kind)];
        EXPECT_EQ(counts(), before);
    }
    EXPECT_EQ(KOVRAGetSelfCheckRstCount(KOVRA_SELFCHECK_BLOCK_COUNT), 0u);
    EXPECT_EQ(KOVRAGetSelfCheckRstCount(-1), 0u);
    std::memset(img, 0, kImageSize);
}

} // namespace
