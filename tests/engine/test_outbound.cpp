// The outbound pass on images: every flag lands in its word once, values go
// only with their flags, queues are carried whole, and nothing is left behind.
#include "api/kovra-channels.h"
#include "engine_test_util.h"

#include <vector>

using namespace kovra_test;

namespace {

// Drives the outbound pass, TimerFuncPer100msForWrite, mostly through the API setters and checks
// the image it writes. A test queues commands, values or data, calls pass() for one exchange, then
// reads single words or compares the whole image with an idle one plus the expected changes. Since
// pass() zeroes the image first, whatever is non-zero afterwards was written in that exchange, and
// a further pass() shows that a request went out just once. Pending flags, transmit queues, the
// configuration record and WriteCounter are shared state, so SetUp resets the mailboxes before
// each test.
class Outbound : public testing::Test
{
protected:
    void SetUp() override
    {
        resetMailboxes();
        img = PsramEncodeImage();
    }
    // One exchange's outbound pass on a zeroed image, as the cycle runs it.
    void pass()
    {
        std::memset(img, 0, kImageSize);
        TimerFuncPer100msForWrite();
    }
    uint8_t *img = nullptr;
};

TEST_F(Outbound, NothingPendingLeavesOnlyMarkersPrefixAndCounter)
{
    // The low half is full, so the increment has to carry into the high half. The image holds the
    // value from before the increment, which is why the second one expects 0x00020000.
    WriteCounter = 0x0001FFFF;
    pass();
    expectImage(img, idleImage(0x0001FFFF));
    EXPECT_EQ(WriteCounter, 0x00020000u);
    pass();
    expectImage(img, idleImage(0x00020000));
}

TEST_F(Outbound, EveryAi24CommandGoesToItsWordOnceWithItsValue)
{
    struct Case {
        Ai24Cmd cmd;
        void (*call)(int);
        size_t word;
        uint16_t value;
    };
    // Start and stop share one word and differ by value; the other commands have a word of their
    // own and write 1.
    const Case cases[] = {
        {kAi24Start, KOVRASetAI24AdcStart, kAi24CmdAcq, kAcqStart},
        {kAi24Stop, KOVRASetAI24AdcStop, kAi24CmdAcq, kAcqStop},
        {kAi24IntZeroCal, KOVRASetAI24AdcInternalZeroCal, kAi24CmdIntZeroCal, 1},
        {kAi24SysZeroCal, KOVRASetAI24AdcSysZeroCal, kAi24CmdSysZeroCal, 1},
        {kAi24IntFullCal, KOVRASetAI24AdcInternalFullScaleCal, kAi24CmdIntFullCal, 1},
        {kAi24SysFullCal, KOVRASetAI24AdcSysFullScaleCal, kAi24CmdSysFullCal, 1},
        {kAi24GetConfig, KOVRAGetAI24AdcConfigRegCmd, kAi24CmdReadConfig, 1},
        {kAi24GetMode, KOVRAGetAI24AdcModeRegCmd, kAi24CmdReadMode, 1},
        {kAi24GetGain, KOVRAGetAI24AdcExtPgaGainCmd, kAi24CmdReadGain, 1},
        {kAi24GetStatus, KOVRAGetAI24AdcStatusRegCmd, kAi24CmdReadStatus, 1},
        {kAi24GetOffset, KOVRAGetAI24AdcOffsetCalRegCmd, kAi24CmdReadZeroCal, 1},
        {kAi24GetFullScale, KOVRAGetAI24AdcFullScaleCalRegCmd, kAi24CmdReadFullCal, 1},
    };
    for (int ch = 1; ch <= 4; ++ch) {
        for (const Case &c : cases) {
            SCOPED_TRACE("channel " + std::to_string(ch) + " word " + std::to_string(c.word));
            // Read before the pass, which writes this value into the image and then adds one.
            const uint32_t counter = WriteCounter;
            c.call(ch);
            EXPECT_EQ(kAi24[ch - 1].cmd[c.cmd]->load(), 1);
            pass();
            EXPECT_EQ(kAi24[ch - 1].cmd[c.cmd]->load(), 0) << "the flag is consumed";
            std::vector<uint8_t> want = idleImage(counter);
            // One word is changed in an otherwise idle image, so a write to a wrong channel or
            // word fails the comparison too.
            wr16(want.data(), ai24Cmd(ch) + c.word, c.value);
            expectImage(img, want);
            pass();
            expectImage(img, idleImage(counter + 1)); // sent exactly once
        }
    }
}

TEST_F(Outbound, Ai24ValuesTravelOnlyWithTheirFlags)
{
    KOVRASetAI24AdcConfigReg(3, 0xA1B2C3D4);
    KOVRASetAI24AdcModReg(3, 0x01020304);
    capture([] { KOVRASetAI24ExtPgaGain(3, 0x1234); });
    pass();
    const size_t b = ai24Cmd(3);
    EXPECT_EQ(rd16(img, b + kAi24CmdWriteConfig), 1);
    EXPECT_EQ(rd32(img, b + kAi24CmdConfigValue), 0xA1B2C3D4u);
    EXPECT_EQ(rd16(img, b + kAi24CmdWriteMode), 1);
    EXPECT_EQ(rd32(img, b + kAi24CmdModeValue), 0x01020304u);
    EXPECT_EQ(rd16(img, b + kAi24CmdWriteGain), 1);
    EXPECT_EQ(rd16(img, b + kAi24CmdGainValue), 0x1234);
    pass();
    EXPECT_EQ(rd32(img, b + kAi24CmdConfigValue), 0u) << "no value without its flag";
    EXPECT_EQ(rd16(img, b + kAi24CmdGainValue), 0);
}

TEST_F(Outbound, StopWinsOverStartAndClearsBoth)
{
    // Both commands are pending for the same word. Stop is written and the start is used up with
    // it; if its flag stayed, acquisition would start again one exchange later.
    KOVRASetAI24AdcStart(2);
    KOVRASetAI24AdcStop(2);
    KOVRASetAI12AdcStart(6);
    KOVRASetAI12AdcStop(6);
    pass();
    EXPECT_EQ(rd16(img, ai24Cmd(2) + kAi24CmdAcq), kAcqStop);
    EXPECT_EQ(rd16(img, ai12Cmd(6) + kAi12CmdAcq), kAcqStop);
    EXPECT_EQ(SetAI24_2AdcStartCmd, 0);
    EXPECT_EQ(SetAI24_2AdcStopCmd, 0);
    EXPECT_EQ(SetAI12_6AdcStartCmd, 0);
    EXPECT_EQ(SetAI12_6AdcStopCmd, 0);
}

TEST_F(Outbound, Ai12StartOfOneChannelOnly)
{
    KOVRASetAI12AdcStart(5);
    pass();
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(rd16(img, ai12Cmd(k) + kAi12CmdAcq), k == 5 ? kAcqStart : 0) << k;
}

TEST_F(Outbound, BoardQueriesAndSyncGoToTheHeaderWords)
{
    uint16_t status;
    // The query is sent whether or not the caller wants the status back, so a null pointer serves
    // as well as a real one.
    KOVRAGetAI24BrdConnectStatus(&status);
    KOVRASetAI24BrdSunc();
    KOVRAGetAI12BrdConnectStatus(nullptr);
    KOVRAGetAO2BrdConnectStatus(&status);
    KOVRAGetDO24BrdConnectStatus(nullptr);
    const uint32_t counter = WriteCounter;
    pass();
    std::vector<uint8_t> want = idleImage(counter);
    for (size_t w : {kOutAi24ConnectQuery, kOutAi24SyncCmd, kOutAi12ConnectQuery,
                     kOutAoConnectQuery[1], kOutDo24ConnectQuery})
        wr16(want.data(), w, 1);
    expectImage(img, want);
}

// The mend: a gain set through the API reaches the board even when a sample
// block of the channel, reporting the old gain, arrives in the same exchange.
TEST_F(Outbound, Ai12GainSetSurvivesASampleBlockOfTheSameExchange)
{
    KOVRASetAI12ExtPgaGain(3, 8);
    EXPECT_EQ(KOVRAGetAI12AdcExtPgaGain(3), 8u);
    wr16(img, kInAi12Connected, 1);
    for (int k = 1; k <= 3; ++k) {
        wr16(img, ai12Data(k), uint16_t(kAi12DataMarker + k - 1));
        // The block needs samples, here 4, because a block without them would not update the
        // reported gain.
        wr16(img, ai12Data(k) + kAi12DataCount, 4);
        wr16(img, ai12Data(k) + kAi12DataExtGain, 1);
    }
    TimerFuncPer100msForRead();
    EXPECT_EQ(KOVRAGetAI12AdcExtPgaGain(3), 1u) << "the getter shows what the board reported";
    pass();
    // The value to send is kept apart from the value the getter shows: 8 still goes out although
    // the getter has gone back to 1.
    EXPECT_EQ(rd16(img, ai12Cmd(3) + kAi12CmdWriteGain), 1);
    EXPECT_EQ(rd16(img, ai12Cmd(3) + kAi12CmdGainValue), 8);
    KOVRAGetAI12AdcExtPgaGainCmd(3);
    pass();
    EXPECT_EQ(rd16(img, ai12Cmd(3) + kAi12CmdWriteGain), 0);
    EXPECT_EQ(rd16(img, ai12Cmd(3) + kAi12CmdReadGain), 1);
}

TEST_F(Outbound, AoOutputsGoPerChannelWithTheirCurrent)
{
    // 4.0 and 20.0 are accepted, while 3.99 is refused and leaves neither flag nor current for
    // output 2.
    KOVRASetAO1Output(1, 4.0f);
    KOVRASetAO1Output(12, 20.0f);
    KOVRASetAO1Output(2, 3.99f);
    KOVRASetAO2ClearOutput(5);
    KOVRAGetAO2FaultStatus(12);
    pass();
    const size_t a = kAoCmd[0], b = kAoCmd[1];
    EXPECT_EQ(rd16(img, a + kAoCmdUpdate), 1);
    EXPECT_EQ(rdf32(img, a + kAoCmdCurrent), 4.0f);
    EXPECT_EQ(rd16(img, a + kAoCmdUpdate + 2), 0);
    EXPECT_EQ(rdf32(img, a + kAoCmdCurrent + 4), 0.0f);
    // Flags take 2 bytes and currents 4 bytes per output, so output 12, index 11, is at +22 and
    // +44, and output 5 is at +8 in the clear words.
    EXPECT_EQ(rd16(img, a + kAoCmdUpdate + 22), 1);
    EXPECT_EQ(rdf32(img, a + kAoCmdCurrent + 44), 20.0f);
    EXPECT_EQ(rd16(img, b + kAoCmdClear + 8), 1);
    EXPECT_EQ(rd16(img, b + kAoCmdFaultQuery + 22), 1);
    pass();
    EXPECT_EQ(rdf32(img, a + kAoCmdCurrent + 44), 0.0f) << "the current goes with its flag only";
}

TEST_F(Outbound, DigitalGroupsAreSentWhole)
{
    // One update word covers a whole group, and the states are remembered between exchanges:
    // setting output 3 later sends output 1's state again.
    KOVRASetDO8Output(1, 1);
    KOVRASetDO8Output(2, 0xFF);
    pass();
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo8Update), 1);
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo8States), 1);
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo8States + 2), 0xFF);
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo24Update), 0);
    KOVRASetDO24Output(24, 1);
    pass();
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo8Update), 0);
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo8States), 0) << "nothing written without the flag";
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo24Update), 1);
    // Output 24 has index 23, which at two bytes a state gives +46.
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo24States + 46), 1);
    KOVRASetDO8Output(3, 1);
    pass();
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo8States), 1) << "earlier states go again";
    EXPECT_EQ(rd16(img, kDoCmd + kDoCmdDo8States + 4), 1);
}

// Builds n records with consecutive identifiers from base, so order, gaps and repeats show in the
// identifiers alone.
std::vector<CanTxFrame> frames(unsigned n, uint32_t base)
{
    std::vector<CanTxFrame> v(n);
    for (unsigned i = 0; i < n; ++i) {
        v[i] = CanTxFrame{};
        v[i].Id = base + i;
        v[i].Dlc = 8;
        v[i].Data[7] = uint8_t(i);
    }
    return v;
}

// Identifiers of the records the region of `ch` carries in this image.
std::vector<uint32_t> sentIds(const uint8_t *img, int ch)
{
    const size_t r = canTxRegion(ch);
    const uint16_t len = rd16(img, r + kRegionLength);
    // The length is in bytes and must be whole records within the region; 21 records of 16 bytes
    // give 336. A length of 0 returns an empty list.
    EXPECT_EQ(len % kCanTxRecordSize, 0u);
    EXPECT_LE(len, kCanTxDataSize);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < len / kCanTxRecordSize; ++i)
        ids.push_back(rd32(img, r + kRegionData + kCanTxRecordSize * i));
    return ids;
}

TEST_F(Outbound, CanBatchesAreCarriedWholeInRegionsOf64)
{
    struct Case {
        unsigned count;
        std::vector<size_t> perExchange;
    };
    // perExchange lists the records expected in each following pass. 149 goes out as 64 + 64 + 21,
    // 150 is refused whole, and the closing 0 shows that nothing is sent again.
    const Case cases[] = {
        {1, {1, 0}}, {64, {64, 0}}, {65, {64, 1, 0}}, {149, {64, 64, 21, 0}}, {150, {0}}, {0, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<CanTxFrame> f = frames(c.count, 0x100);
        KOVRASetCanxSendData(2, f.data(), c.count);
        // next runs on across the exchanges of a case, so a record lost between two regions would
        // shift the identifiers after it.
        uint32_t next = 0x100;
        for (size_t n : c.perExchange) {
            pass();
            std::vector<uint32_t> ids = sentIds(img, 2);
            ASSERT_EQ(ids.size(), n);
            for (uint32_t id : ids)
                EXPECT_EQ(id, next++) << "in order, none twice";
            EXPECT_TRUE(sentIds(img, 1).empty());
        }
        EXPECT_EQ(Cur_Can_TX_Counter2, 0);
    }
}

TEST_F(Outbound, CanRecordsAreCopiedUnchanged)
{
    // The second identifier is 0x20000000, one past the 29-bit range of CAN, and Res[2] is set
    // below, so masking the identifier or skipping that byte would fail the comparison.
    std::vector<CanTxFrame> f = frames(2, 0x1FFFFFFF);
    f[1].Data[0] = 0xAB;
    f[1].Res[2] = 0xCD;
    KOVRASetCanxSendData(1, f.data(), 2);
    pass();
    EXPECT_EQ(rd16(img, canTxRegion(1) + kRegionLength), 32);
    EXPECT_EQ(0, std::memcmp(img + canTxRegion(1) + kRegionData, f.data(), 32));
}

TEST_F(Outbound, NewCanBatchWaitsBehindTheCarriedRemainder)
{
    // 100 records leave 36 after the first region, identifiers 0x1000 + 64 to 0x1000 + 99. That
    // remainder is no longer replaced, but a batch waiting behind it is. The new batch does not
    // share the remainder's region, although 36 + 3 records would fit in 64.
    std::vector<CanTxFrame> a = frames(100, 0x1000), b = frames(2, 0x2000), c = frames(3, 0x3000);
    KOVRASetCanxSendData(1, a.data(), 100);
    pass();
    EXPECT_EQ(sentIds(img, 1).size(), 64u);
    KOVRASetCanxSendData(1, b.data(), 2);
    KOVRASetCanxSendData(1, c.data(), 3); // replaces b: not sent yet
    pass();
    std::vector<uint32_t> ids = sentIds(img, 1);
    ASSERT_EQ(ids.size(), 36u);
    EXPECT_EQ(ids.front(), 0x1000u + 64);
    EXPECT_EQ(ids.back(), 0x1000u + 99);
    pass();
    EXPECT_EQ(sentIds(img, 1), (std::vector<uint32_t>{0x3000, 0x3001, 0x3002}));
    pass();
    EXPECT_TRUE(sentIds(img, 1).empty());
}

TEST_F(Outbound, TwoCanSendsBeforeOneExchangeSendOnlyTheSecond)
{
    std::vector<CanTxFrame> a = frames(1, 0xA), b = frames(1, 0xB);
    KOVRASetCanxSendData(1, a.data(), 1);
    KOVRASetCanxSendData(1, b.data(), 1);
    pass();
    EXPECT_EQ(sentIds(img, 1), std::vector<uint32_t>{0xB});
}

TEST_F(Outbound, UartQueuesOf1To511BytesAreSentAndEmptied)
{
    std::vector<uint8_t> bytes(512);
    // The first byte is 1, not 0, so data from the dropped queue would be visible in the zeroed
    // image.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 3 + 1);
    KOVRASetRS485xSendData(1, bytes.data(), 511);
    // 512 is one over the limit. The bytes are not sent, yet the count must read 0 after the pass
    // like that of a sent queue.
    KOVRASetRS485xSendData(4, bytes.data(), 512);
    KOVRASetRS232xSendData(2, bytes.data(), 3);
    KOVRASetRS232xSendData(1, bytes.data(), 0);
    pass();
    EXPECT_EQ(rd16(img, uartTxRegion(1) + kRegionLength), 511);
    EXPECT_EQ(0, std::memcmp(img + uartTxRegion(1) + kRegionData, bytes.data(), 511));
    EXPECT_EQ(img[uartTxRegion(1) + kRegionData + 511], 0);
    EXPECT_EQ(rd16(img, uartTxRegion(4) + kRegionLength), 0) << "512 bytes are dropped";
    EXPECT_EQ(img[uartTxRegion(4) + kRegionData], 0);
    EXPECT_EQ(rd16(img, uartTxRegion(6) + kRegionLength), 3) << "RS232-2 is UART6";
    EXPECT_EQ(rd16(img, uartTxRegion(5) + kRegionLength), 0);
    for (const UartChannel &u : kUart)
        EXPECT_EQ(*u.txCount, 0u);
    pass();
    EXPECT_EQ(rd16(img, uartTxRegion(1) + kRegionLength), 0);
}

TEST_F(Outbound, ConfigurationIsSentOnceWhenPendingIsExactly1)
{
    UartChannelCfg u{1, 9600, 4, 2};
    KOVRAtRS485xConfig(3, u);
    // Setting one port makes the whole record pending, so the block also carries the start
    // defaults of the other channels.
    pass();
    const size_t c = kCfgBlock;
    EXPECT_EQ(rd16(img, c), kCfgMarker);
    EXPECT_EQ(rd16(img, c + kCfgPending), 1);
    EXPECT_EQ(rd32(img, c + kCfgCan1BitRate), 250000u) << "the defaults travel with it";
    EXPECT_EQ(rd16(img, c + cfgUart(3) + kCfgUartUpdate), 1);
    EXPECT_EQ(rd32(img, c + cfgUart(3) + kCfgUartBaudRate), 9600u);
    EXPECT_EQ(img[c + cfgUart(3) + kCfgUartStopBits], 4);
    EXPECT_EQ(img[c + cfgUart(3) + kCfgUartParity], 2);
    __MCU_CFG zero{};
    {
        // The guard sits in an inner block and is released before pass() runs again; the guarded
        // blocks in this file keep that order.
        KOVRATxQueueGuard g;
        EXPECT_EQ(0, std::memcmp(&mcu_cfg, &zero, sizeof zero)) << "cleared after sending";
    }
    pass();
    EXPECT_EQ(rd16(img, c + kCfgPending), 0);
    {
        KOVRATxQueueGuard g;
        // 2 is non-zero but not 1, so the pass writes the marker without the bit rate, and the
        // record keeps its 125.
        mcu_cfg.CfgPending = 2;
        mcu_cfg.Can2BitRate = 125;
    }
    pass();
    EXPECT_EQ(rd16(img, c), kCfgMarker);
    EXPECT_EQ(rd32(img, c + kCfgCan2BitRate), 0u);
    KOVRATxQueueGuard g;
    EXPECT_EQ(mcu_cfg.Can2BitRate, 125u) << "a record not pending is left as it is";
}

// Zeros while nothing is requested (also a record without its marker, which
// is no request), the start words of a request exactly once.
TEST_F(Outbound, SelfCheckStartWordsGoOutOncePerRequestAndZerosOtherwise)
{
    const auto words = [&] {
        return std::make_pair(rd16(img, kSelfCheckCmd + kSelfCheckCmdCan),
                              rd16(img, kSelfCheckCmd + kSelfCheckCmdSerial));
    };
    const std::pair<uint16_t, uint16_t> none(0, 0);
    pass();
    EXPECT_EQ(rd16(img, kSelfCheckCmd), kSelfCheckCmdMarker);
    EXPECT_EQ(words(), none);
    {
        KOVRATxQueueGuard g;
        // Both start values are set but the marker is 0. The pass sends zeros and clears the
        // record anyway, so these values cannot go out with a later request.
        DataRecBrdSlfCheckCmd = {0, 1, 1};
    }
    pass();
    EXPECT_EQ(words(), none) << "no marker, no request";
    {
        KOVRATxQueueGuard g;
        EXPECT_EQ(DataRecBrdSlfCheckCmd.CanStart, 0) << "cleared at every exchange";
    }

    // The two start values differ, so swapped words would be noticed.
    KOVRARequestBrdSlfCheck(1, 2);
    pass();
    EXPECT_EQ(rd16(img, kSelfCheckCmd), kSelfCheckCmdMarker);
    EXPECT_EQ(words(), std::make_pair(uint16_t(1), uint16_t(2)));
    {
        KOVRATxQueueGuard g;
        EXPECT_EQ(DataRecBrdSlfCheckCmd.Marker, 0) << "cleared after sending";
        EXPECT_EQ(DataRecBrdSlfCheckCmd.CanStart, 0);
        EXPECT_EQ(DataRecBrdSlfCheckCmd.SerialStart, 0);
    }
    pass();
    EXPECT_EQ(words(), none) << "sent once";
    KOVRARequestBrdSlfCheck(0, 1);
    pass();
    EXPECT_EQ(words(), std::make_pair(uint16_t(0), uint16_t(1))) << "a serial check alone";
}

} // namespace
