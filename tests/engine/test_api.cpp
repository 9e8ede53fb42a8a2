// The KOVRA functions: channel mapping, argument checks, and the mailboxes
// each one sets or reads.
#include "api/kovra-channels.h"
#include "engine_test_util.h"

#include <cmath>
#include <vector>

using namespace kovra_test;

namespace {

// Fixture for the API cases. The mailboxes are globals of the process, so a flag or value left by
// one case would still be there in the next.
class Api : public testing::Test
{
protected:
    // The reset initialises the driver on a missing device file, so no engine runs to consume a
    // request. A flag that a test raises stays up until the test reads or resets it.
    void SetUp() override { resetMailboxes(); }
};

// Channel index (0-based) an argument selects, or -1 for none.
struct Mapping {
    // Wide enough for both tables: -1 for the functions that take int and 0xFFFFFFFF for those
    // that take unsigned. Each test casts it to the parameter type.
    long long arg;
    int index;
};

TEST_F(Api, Ai24ChannelArgumentsOutside2To4SelectChannel1)
{
    // Pairs a function with the one command flag it must raise.
    struct Fn {
        void (*call)(int);
        Ai24Cmd cmd;
    };
    const Fn fns[] = {
        {KOVRASetAI24AdcStart, kAi24Start},
        {KOVRASetAI24AdcStop, kAi24Stop},
        {KOVRASetAI24AdcInternalZeroCal, kAi24IntZeroCal},
        {KOVRASetAI24AdcInternalFullScaleCal, kAi24IntFullCal},
        {KOVRASetAI24AdcSysZeroCal, kAi24SysZeroCal},
        {KOVRASetAI24AdcSysFullScaleCal, kAi24SysFullCal},
        {KOVRAGetAI24AdcModeRegCmd, kAi24GetMode},
        {KOVRAGetAI24AdcConfigRegCmd, kAi24GetConfig},
        {KOVRAGetAI24AdcOffsetCalRegCmd, kAi24GetOffset},
        {KOVRAGetAI24AdcFullScaleCalRegCmd, kAi24GetFullScale},
        {KOVRAGetAI24AdcStatusRegCmd, kAi24GetStatus},
        {KOVRAGetAI24AdcExtPgaGainCmd, kAi24GetGain},
    };
    // 2, 3 and 4 select indexes 1, 2 and 3. Anything else is not refused but lands on index 0, so
    // 5, -1 and 99 behave like 1.
    const Mapping map[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {-1, 0}, {99, 0}};
    for (const Fn &f : fns) {
        for (const Mapping &m : map) {
            // Needed before every call: flags stay raised, and the check below expects exactly one
            // in the whole table.
            resetMailboxes();
            f.call(int(m.arg));
            // Looks at every flag of all four channels, so a call that raises the right flag and a
            // second one fails too. For KOVRASetAI24AdcStop(3) only kAi24[2].cmd[kAi24Stop] may be
            // 1.
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < kAi24CmdCount; ++c)
                    ASSERT_EQ(kAi24[k].cmd[c]->load(), (k == m.index && c == f.cmd) ? 1 : 0)
                        << "argument " << m.arg << " command " << f.cmd;
        }
    }
}

TEST_F(Api, Ai24SettersStoreTheValueAndRaiseTheFlag)
{
    KOVRASetAI24AdcModReg(4, 0xDEADBEEF);
    // Channel 7 is out of range, so the value and the flag are expected on channel 1.
    KOVRASetAI24AdcConfigReg(7, 0x12345678);
    EXPECT_EQ(CurSetCh4ADCModeReg, 0xDEADBEEFu);
    EXPECT_EQ(SetAI24_4AdcModeRegCmd, 1);
    EXPECT_EQ(CurSetCh1ADCConfigReg, 0x12345678u);
    EXPECT_EQ(SetAI24_1AdcConfigRegCmd, 1);
}

TEST_F(Api, Ai24GainSetterReportsItsArgumentsOnStandardError)
{
    Output o = capture([] { KOVRASetAI24ExtPgaGain(2, 3); });
    // rfind with position 0 tests for a prefix; the text after the colon is left open. The gain is
    // printed in hex, padded to at least four digits: 3 gives 0003.
    EXPECT_EQ(o.err.rfind("ch=2,gain=0003 0003: ", 0), 0u) << o.err;
    EXPECT_EQ(o.err.back(), '\n');
    EXPECT_EQ(CurSetCh2ADCExtGain, 3);
    EXPECT_EQ(SetAI24_2ExtPgaGainCmd, 1);
    // The message shows the arguments as passed, channel 7 and all five digits 1abcd, while the
    // mailbox keeps the low 16 bits: 0x1ABCD becomes 0xABCD.
    o = capture([] { KOVRASetAI24ExtPgaGain(7, 0x1ABCD); });
    EXPECT_EQ(o.err.rfind("ch=7,gain=1abcd 1abcd: ", 0), 0u) << o.err;
    EXPECT_EQ(CurSetCh1ADCExtGain, 0xABCD) << "stored as 16 bits on channel 1";
}

TEST_F(Api, ResetValuesOfTheGetters)
{
    // The start values differ between the boards: a gain reads 1 on AI24 but 0 on AI12.
    EXPECT_EQ(KOVRAGetAI24AdcExtPgaGain(1), 1u);
    EXPECT_EQ(KOVRAGetAI24AdcModeReg(1), 0u);
    EXPECT_EQ(CurSetCh3ADCExtGain, 1);
    EXPECT_EQ(KOVRAGetAI12AdcExtPgaGain(1), 0u);
    // Four different values, so a getter that reads its neighbour's register shows up.
    CurGetCh3ADCZeroCalReg = 11;
    CurGetCh3ADCFullscaleReg = 12;
    CurGetCh3ADCStatusReg = 13;
    CurGetCh3ADCConfigReg = 14;
    EXPECT_EQ(KOVRAGetAI24AdcOffsetCalReg(3), 11u);
    EXPECT_EQ(KOVRAGetAI24AdcFullScaleCalReg(3), 12u);
    EXPECT_EQ(KOVRAGetAI24AdcStatusReg(3), 13u);
    EXPECT_EQ(KOVRAGetAI24AdcConfigReg(3), 14u);
}

TEST_F(Api, ConnectStatusAlwaysRaisesTheRequest)
{
    // One board's getter with the three mailboxes it works on.
    struct Board {
        int (*get)(uint16_t *);
        kovra_flag_t *request;
        std::atomic<uint16_t> *connected, *status;
    };
    const Board boards[] = {
        {KOVRAGetAI24BrdConnectStatus, &GetAI24_BrdConnectCmd, &CurAI24BrdConnected,
         &CurAI24BrdStatus},
        {KOVRAGetAI12BrdConnectStatus, &GetAI12_BrdConnectCmd, &CurAI12BrdConnected,
         &CurAI12BrdStatus},
        {KOVRAGetAO1BrdConnectStatus, &GetAO1_BrdConnectCmd, &CurAO16BrdConnected1,
         &CurAO16BrdStatus1},
        {KOVRAGetAO2BrdConnectStatus, &GetAO2_BrdConnectCmd, &CurAO16BrdConnected2,
         &CurAO16BrdStatus2},
        {KOVRAGetDO24BrdConnectStatus, &GetDO24_BrdConnectCmd, &CurDO24BrdConnected,
         &CurDO24BrdStatus},
    };
    for (const Board &b : boards) {
        b.connected->store(1);
        b.status->store(0x77);
        // With a null pointer the getter returns 0 although connected is 1, yet it must still
        // raise the request.
        EXPECT_EQ(b.get(nullptr), 0);
        // The exchange also clears the flag, so the last check of the loop proves that a call with
        // a valid pointer raises it again.
        EXPECT_EQ(b.request->exchange(0), 1);
        uint16_t s = 0;
        EXPECT_EQ(b.get(&s), 1);
        EXPECT_EQ(s, 0x77);
        b.connected->store(0);
        EXPECT_EQ(b.get(&s), 0);
        EXPECT_EQ(b.request->load(), 1);
    }
}

TEST_F(Api, Ai12ChannelArgumentsOutside2To8SelectChannel1)
{
    // Both ends of the range and the first value past each. 0xFFFFFFFF is what -1 becomes as an
    // unsigned argument.
    const Mapping map[] = {{0, 0}, {1, 0}, {2, 1}, {8, 7}, {9, 0}, {0xFFFFFFFF, 0}};
    for (const Mapping &m : map) {
        resetMailboxes();
        const unsigned ch = unsigned(m.arg);
        KOVRASetAI12AdcStart(ch);
        KOVRASetAI12AdcStop(ch);
        KOVRAGetAI12AdcExtPgaGainCmd(ch);
        // The gain is cut to 16 bits: 0x10008 is read back as 8.
        KOVRASetAI12ExtPgaGain(ch, 0x10008);
        for (int k = 0; k < 8; ++k) {
            // The four calls above together must raise every command flag of the selected channel
            // and none of another.
            for (int c = 0; c < kAi12CmdCount; ++c)
                EXPECT_EQ(kAi12[k].cmd[c]->load(), k == m.index ? 1 : 0) << m.arg;
            // The getter takes 1-based channels, hence k + 1. It returns the value just set, with
            // no exchange in between.
            EXPECT_EQ(KOVRAGetAI12AdcExtPgaGain(unsigned(k + 1)), k == m.index ? 8u : 0u);
        }
    }
}

TEST_F(Api, AoOutputsTakeChannels1To12AndCurrentsFrom4To20)
{
    struct Case {
        uint8_t ch;
        float mA;
        bool taken;
    };
    // The limits 4.0 and 20.0 are themselves accepted. NaN needs its own case: it compares false
    // with both limits, so a check that only refuses values below 4 or above 20 would let it
    // through.
    const Case cases[] = {{1, 3.99f, false},   {1, 20.01f, false},       {1, 4.0f, true},
                          {12, 20.0f, true},   {0, 10.0f, false},        {13, 10.0f, false},
                          {255, 10.0f, false}, {5, std::nanf(""), false}};
    for (const Case &c : cases) {
        resetMailboxes();
        KOVRASetAO2Output(c.ch, c.mA);
        for (int i = 0; i < 12; ++i) {
            // The output arrays are 0-based: channel 12 is index 11. A refused call must leave all
            // twelve entries alone.
            const bool hit = c.taken && i == c.ch - 1;
            EXPECT_EQ(SetAO2UpdateFLag[i], hit ? 1 : 0) << int(c.ch) << " " << c.mA;
            EXPECT_EQ(SetAO2Current[i], hit ? c.mA : 0.0f);
            // The AO2 call must not reach the AO1 board's mailboxes.
            EXPECT_EQ(SetAO1UpdateFLag[i], 0);
        }
    }
}

TEST_F(Api, AoClearAndFaultTakeValidChannelsOnly)
{
    KOVRASetAO2ClearOutput(13);
    KOVRASetAO2ClearOutput(0);
    // Channel 1 is given a fault so that the 0 returned for channel 0 means refused. Falling back
    // to channel 1, as the analog input functions do, would return 1.
    AO1FaultStatus[0] = 1;
    AO1FaultStatus[11] = 1;
    EXPECT_EQ(KOVRAGetAO1FaultStatus(0), 0);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(SetAO2ClearCmd[i], 0);
        EXPECT_EQ(GetAO1FaultStatusCmd[i], 0) << "an invalid channel raises no request";
    }
    KOVRASetAO1ClearOutput(12);
    EXPECT_EQ(SetAO1ClearCmd[11], 1);
    EXPECT_EQ(KOVRAGetAO1FaultStatus(12), 1) << "the state reported before the request";
    EXPECT_EQ(GetAO1FaultStatusCmd[11], 1);
    EXPECT_EQ(KOVRAGetAO1FaultStatus(2), 0);
}

TEST_F(Api, DigitalOutputsAndInputsCheckTheirGroupSize)
{
    KOVRASetDO24Output(25, 1);
    KOVRASetDO8Output(0, 1);
    KOVRASetDO8Output(9, 1);
    // One update flag serves the whole group, so a single refused channel must not raise it.
    EXPECT_EQ(DO24_UpdateFlag, 0);
    EXPECT_EQ(DO8_UpdateFlag, 0);
    KOVRASetDO24Output(24, 1);
    EXPECT_EQ(DO24_OutputStatus[23], 1);
    EXPECT_EQ(DO24_UpdateFlag, 1);
    // The value is stored as given, 5 and not 1.
    KOVRASetDO8Output(8, 5);
    EXPECT_EQ(DO8_OutputStatus[7], 5);
    EXPECT_EQ(DO8_UpdateFlag, 1);
    DIO_Input_Status[7] = 1;
    EXPECT_EQ(KOVRAGetDI8InputStatus(8), 1);
    EXPECT_EQ(KOVRAGetDI8InputStatus(9), 0);
    EXPECT_EQ(KOVRAGetDI8InputStatus(0), 0);
}

TEST_F(Api, SerialSendsCheckChannelLengthAndPointer)
{
    uint8_t data[600];
    // The bytes wrap modulo 256: data[2] is 3, data[510] is 255 and data[511] is 0.
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = uint8_t(i + 1);
    KOVRASetRS485xSendData(5, data, 3);
    KOVRASetRS485xSendData(0, data, 3);
    KOVRASetRS485xSendData(1, data, 513);
    // One byte above the 512 that a send accepts.
    KOVRASetRS485xSendData(1, nullptr, 3);
    KOVRASetRS232xSendData(3, data, 3);
    {
        KOVRATxQueueGuard g;
        for (const UartChannel &u : kUart)
            EXPECT_EQ(*u.txCount, 0u);
    }
    // RS485 channels 1 to 4 are UART1 to UART4, and RS232 channels 1 and 2 are UART5 and UART6.
    KOVRASetRS485xSendData(4, data, 512);
    KOVRASetRS232xSendData(2, data, 3);
    KOVRATxQueueGuard g;
    EXPECT_EQ(Cur_Uart4_TxCounter, 512u);
    // Index 510 rather than the last one: data[511] is 0 and could not be told from an empty
    // buffer.
    EXPECT_EQ(UART_TX_Buffer4[510], data[510]);
    EXPECT_EQ(Cur_Uart6_TxCounter, 3u);
    EXPECT_EQ(UART_TX_Buffer6[2], 3);
    EXPECT_EQ(Cur_Uart2_TxCounter, 0u);
}

TEST_F(Api, CanSendsTakeUpTo150Records)
{
    // One record more than a send takes. Each Id is its index, so a record in the queue tells
    // where it came from.
    std::vector<CanTxFrame> f(151);
    for (size_t i = 0; i < f.size(); ++i)
        f[i].Id = uint32_t(i);
    // An oversized batch is refused whole, not cut to 150: the counter below stays 0.
    KOVRASetCanxSendData(1, f.data(), 151);
    KOVRASetCanxSendData(3, f.data(), 1);
    KOVRASetCanxSendData(0, f.data(), 1);
    KOVRASetCanxSendData(2, nullptr, 1);
    {
        KOVRATxQueueGuard g;
        EXPECT_EQ(Cur_Can_TX_Counter1, 0);
        EXPECT_EQ(Cur_Can_TX_Counter2, 0);
    }
    KOVRASetCanxSendData(2, f.data(), 150);
    KOVRATxQueueGuard g;
    EXPECT_EQ(Cur_Can_TX_Counter2, 150);
    EXPECT_EQ(CAN_TX_Buffer2[149].Id, 149u);
}

TEST_F(Api, ConfigurationWritesTheChannelsGroupAndPending)
{
    {
        // Cleared here so that the zeros expected below do not depend on a configuration set
        // earlier.
        KOVRATxQueueGuard g;
        std::memset(&mcu_cfg, 0, sizeof mcu_cfg);
    }
    // Of these five calls only CAN 2 and RS232 2 name existing channels.
    KOVRASetCanxConfig(2, CanChannelCfg{1, 125});
    KOVRASetCanxConfig(3, CanChannelCfg{1, 999});
    KOVRAtRS232xConfig(2, UartChannelCfg{1, 19200, 4, 2});
    KOVRAtRS232xConfig(3, UartChannelCfg{1, 1, 1, 1});
    KOVRAtRS485xConfig(5, UartChannelCfg{1, 1, 1, 1});
    KOVRATxQueueGuard g;
    EXPECT_EQ(mcu_cfg.Can2BitRate, 125u);
    EXPECT_EQ(mcu_cfg.Can2Update, 1);
    EXPECT_EQ(mcu_cfg.Can1Update, 0);
    EXPECT_EQ(mcu_cfg.Can1BitRate, 0u);
    EXPECT_EQ(mcu_cfg.CfgPending, 1);
    EXPECT_EQ(mcu_cfg.Uart[5].UartBaudRate, 19200u) << "RS232-2 is UART6";
    EXPECT_EQ(mcu_cfg.Uart[5].UartStopBits, 4);
    EXPECT_EQ(mcu_cfg.Uart[5].UartParity, 2);
    EXPECT_EQ(mcu_cfg.Uart[5].UartUpdate, 1);
    // Covers UART1 to UART5. RS485 channel 5 must be refused, not carried over to index 4, which
    // belongs to RS232 channel 1.
    for (int u = 0; u < 5; ++u)
        EXPECT_EQ(mcu_cfg.Uart[u].UartUpdate, 0) << u;
}

// Empty callbacks: the tests only compare their addresses. Two share a signature so that replacing
// one by the other can be seen.
void ai12A(float *, unsigned short, unsigned int) {}
void ai12B(float *, unsigned short, unsigned int) {}
void uartA(unsigned char *, unsigned short) {}
void canA(__CanRxBuffer *) {}

TEST_F(Api, RegistrationIgnoresBadChannelsAndNullAndInitClearsTheSlots)
{
    KOVRASetAI12ChxCallback(9, ai12A);
    KOVRASetAI12ChxCallback(0, ai12A);
    for (const Ai12Channel &c : kAi12)
        EXPECT_EQ(c.callback->load(), nullptr);
    // The second registration replaces the first.
    KOVRASetAI12ChxCallback(8, ai12A);
    KOVRASetAI12ChxCallback(8, ai12B);
    EXPECT_EQ(_AI12_CH8_CallbackFunc.load(), &ai12B);
    KOVRASetRS232ChxCallback(1, uartA);
    KOVRASetRS232ChxCallback(1, nullptr);
    EXPECT_EQ(_RS232_CH1_CallbackFunc.load(), &uartA) << "a slot cannot be emptied";
    KOVRASetRS485ChxCallback(4, uartA);
    KOVRASetCanChxCallback(2, canA);
    KOVRASetAI24ChxCallback(4, ai12A);
    EXPECT_EQ(_RS485_CH4_CallbackFunc.load(), &uartA);
    EXPECT_EQ(_CAN_CH2_CallbackFunc.load(), &canA);
    EXPECT_EQ(_AI24_CH4_CallbackFunc.load(), &ai12A);
    // Initialising again drops the registrations, so a callback has to be registered after it.
    resetMailboxes();
    for (auto *slot : {&_RS232_CH1_CallbackFunc, &_RS485_CH4_CallbackFunc})
        EXPECT_EQ(slot->load(), nullptr);
    EXPECT_EQ(_CAN_CH2_CallbackFunc.load(), nullptr);
    EXPECT_EQ(_AI24_CH4_CallbackFunc.load(), nullptr);
    EXPECT_EQ(_AI12_CH8_CallbackFunc.load(), nullptr);
}

TEST_F(Api, InitClearsFlagsQueuesAndValues)
{
    // Leaves something in each kind of mailbox: both sorts of queue, an analog and a digital
    // output, a command flag and a fault state.
    std::vector<CanTxFrame> f(3);
    KOVRASetCanxSendData(1, f.data(), 3);
    uint8_t b[4] = {1, 2, 3, 4};
    KOVRASetRS232xSendData(1, b, 4);
    KOVRASetAO1Output(3, 10.0f);
    KOVRASetDO8Output(1, 1);
    KOVRASetAI24AdcStart(2);
    AO2FaultStatus[4] = 1;
    resetMailboxes();
    EXPECT_EQ(SetAO1UpdateFLag[2], 0);
    EXPECT_EQ(SetAO1Current[2], 0.0f);
    EXPECT_EQ(DO8_UpdateFlag, 0);
    EXPECT_EQ(DO8_OutputStatus[0], 0);
    EXPECT_EQ(SetAI24_2AdcStartCmd, 0);
    EXPECT_EQ(AO2FaultStatus[4], 0);
    KOVRATxQueueGuard g;
    EXPECT_EQ(Cur_Can_TX_Counter1, 0);
    EXPECT_EQ(Cur_Uart5_TxCounter, 0u) << "no counter is left over an emptied queue";
    EXPECT_EQ(UART_TX_Buffer5[0], 0);
}

} // namespace

// A batch still queued when the next arrives is replaced and counted per channel, in frames or
// bytes; one that an exchange took first is not.
TEST_F(Api, ATransmitBatchReplacedBeforeAnExchangeTookItIsCounted)
{
    // Gives the three kinds of channel one shape. The lambdas in the table capture nothing, so
    // they convert to plain function pointers; that is why the data they send is static.
    struct Channel {
        const char *name;
        void (*send)(unsigned int channel, unsigned int count);
        uint64_t (*replaced)(unsigned int channel);
        unsigned int channel;
    };
    static const CanTxFrame frames[3] = {};
    static const uint8_t bytes[3] = {1, 2, 3};
    const Channel channels[] = {
        {"CAN2", [](unsigned c, unsigned n) { KOVRASetCanxSendData(c, frames, n); },
         KOVRAGetCanxTxReplaced, 2},
        {"RS485-3", [](unsigned c, unsigned n) { KOVRASetRS485xSendData(c, bytes, n); },
         KOVRAGetRS485xTxReplaced, 3},
        {"RS232-1", [](unsigned c, unsigned n) { KOVRASetRS232xSendData(c, bytes, n); },
         KOVRAGetRS232xTxReplaced, 1},
    };
    // Counts run for the life of the process: other cases may have replaced batches already.
    const uint64_t can1 = KOVRAGetCanxTxReplaced(1), rs485_2 = KOVRAGetRS485xTxReplaced(2),
                   rs485_1 = KOVRAGetRS485xTxReplaced(1);
    // The trace for each channel: 2 are sent and taken, 3 are sent with nothing lost, then 1 is
    // sent on top of the waiting 3. The count grows by 3, the size of the batch lost, not of the
    // one that replaced it.
    for (const Channel &c : channels) {
        const uint64_t before = c.replaced(c.channel);
        c.send(c.channel, 2);
        // Called by hand, since no engine runs here to make the pass.
        TimerFuncPer100msForWrite(); // the exchange takes the batch
        c.send(c.channel, 3);
        EXPECT_EQ(c.replaced(c.channel), before) << c.name << ": taken, nothing lost";
        c.send(c.channel, 1); // before the next exchange
        EXPECT_EQ(c.replaced(c.channel), before + 3) << c.name;
        // Takes the last batch, so none is left queued.
        TimerFuncPer100msForWrite();
    }
    EXPECT_EQ(KOVRAGetCanxTxReplaced(1), can1) << "another channel";
    EXPECT_EQ(KOVRAGetRS485xTxReplaced(2), rs485_2) << "another channel";
    EXPECT_EQ(KOVRAGetRS485xTxReplaced(1), rs485_1) << "RS232-1 is not RS485-1";
}

TEST_F(Api, EngineStateTellsAFailedStartFromAStop)
{
    // The state comes from SetUp, whose initialisation could not open its device.
    EXPECT_EQ(KOVRAGetEngineState(), KOVRA_ENGINE_FAILED) << "no memory device";
    KOVRA_Q580DeInit();
    // Stopping replaces the failed state, even though the engine never ran.
    EXPECT_EQ(KOVRAGetEngineState(), KOVRA_ENGINE_STOPPED);
}
