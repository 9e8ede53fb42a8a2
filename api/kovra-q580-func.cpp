// Board access API of the KOVRA-Q580: the mailbox variables and the KOVRA
// functions. No function here touches the bus; each stores values, raises
// flags or reads results, and returns at once.
#include "api/kovra-q580-func.h"

#include "api/kovra-channels.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace kovra;

// ------------------------------------------------------------------ mailboxes

extern "C" {

// These globals have static storage, so before KOVRA_Q580Init runs each flag reads 0 and each
// result word 0. The two AO connect flags are cleared through their AoBoard rows at start-up, the
// other four in resetBoardWords.
kovra_flag_t GetAI24_BrdConnectCmd, GetAI12_BrdConnectCmd, GetAO1_BrdConnectCmd,
    GetAO2_BrdConnectCmd, GetDO24_BrdConnectCmd, SetAI24_BrdSyncCmd;
std::atomic<uint16_t> CurAI24BrdConnected, CurAI12BrdConnected, CurAO16BrdConnected1,
    CurAO16BrdConnected2, CurDO24BrdConnected;
std::atomic<uint16_t> CurAI24BrdStatus, CurAI12BrdStatus, CurAO16BrdStatus1, CurAO16BrdStatus2,
    CurDO24BrdStatus;

// Token pasting puts the channel number into each name: N = 2 yields SetAI24_2AdcStartCmd,
// CurSetCh2ADCConfigReg and AI_CH2_Vol. A new per-channel variable needs a line here, its extern
// twin in KOVRA_DECLARE_AI24, a pointer in Ai24Channel and a store in the matching reset, or a
// restart would leave its old value in place.
#define KOVRA_DEFINE_AI24(N)                                                                       \
    kovra_flag_t SetAI24_##N##AdcStartCmd;                                                         \
    kovra_flag_t SetAI24_##N##AdcStopCmd;                                                          \
    kovra_flag_t SetAI24_##N##AdcInternalZeroCalCmd;                                               \
    kovra_flag_t SetAI24_##N##AdcInternalFullScaleCalCmd;                                          \
    kovra_flag_t SetAI24_##N##AdcSysZeroCalCmd;                                                    \
    kovra_flag_t SetAI24_##N##AdcSysFullScaleCalCmd;                                               \
    kovra_flag_t SetAI24_##N##AdcConfigRegCmd;                                                     \
    kovra_flag_t SetAI24_##N##AdcModeRegCmd;                                                       \
    kovra_flag_t SetAI24_##N##ExtPgaGainCmd;                                                       \
    kovra_flag_t GetAI24_##N##AdcConfigRegCmd;                                                     \
    kovra_flag_t GetAI24_##N##AdcModeRegCmd;                                                       \
    kovra_flag_t GetAI24_##N##AdcExtPgaGainCmd;                                                    \
    kovra_flag_t GetAI24_##N##AdcStatusRegCmd;                                                     \
    kovra_flag_t GetAI24_##N##AdcOffsetCalRegCmd;                                                  \
    kovra_flag_t GetAI24_##N##AdcFullScaleCalRegCmd;                                               \
    std::atomic<uint32_t> CurSetCh##N##ADCConfigReg;                                               \
    std::atomic<uint32_t> CurSetCh##N##ADCModeReg;                                                 \
    std::atomic<uint16_t> CurSetCh##N##ADCExtGain;                                                 \
    std::atomic<uint32_t> CurGetCh##N##ADCConfigReg;                                               \
    std::atomic<uint32_t> CurGetCh##N##ADCModeReg;                                                 \
    std::atomic<uint8_t> CurGetCh##N##ADCStatusReg;                                                \
    std::atomic<uint32_t> CurGetCh##N##ADCZeroCalReg;                                              \
    std::atomic<uint32_t> CurGetCh##N##ADCFullscaleReg;                                            \
    std::atomic<uint16_t> CurGetCh##N##ADCExtGain;                                                 \
    float AI_CH##N##_Vol[KOVRA_AI24_VOL_LEN];                                                      \
    std::atomic<uint16_t> Cur_AD24_Counter##N;                                                     \
    std::atomic<uint32_t> CurAI24Ch##N##GloableTimerCounter;                                       \
    std::atomic<AIRcvCallback> _AI24_CH##N##_CallbackFunc;

// Unlike AI-24, which has separate set and get gain words, a channel here has one gain word that
// both the setter and the getter use.
#define KOVRA_DEFINE_AI12(N)                                                                       \
    kovra_flag_t SetAI12_##N##AdcStartCmd;                                                         \
    kovra_flag_t SetAI12_##N##AdcStopCmd;                                                          \
    kovra_flag_t SetAI12_##N##ExtPgaGainCmd;                                                       \
    kovra_flag_t GetAI12_##N##ExtPgaGainCmd;                                                       \
    std::atomic<uint16_t> CurAI12Ch##N##ADCExtGain;                                                \
    float AD7607_CH##N##_Vol[KOVRA_AI12_VOL_LEN];                                                  \
    std::atomic<uint16_t> Cur_AD12_Counter##N;                                                     \
    std::atomic<uint32_t> CurAI12Ch##N##GloableTimerCounter;                                       \
    std::atomic<AIRcvCallback> _AI12_CH##N##_CallbackFunc;

// The counters are plain integers, not atomics, so they rely on the rules stated at UartChannel:
// the transmit pair is touched under the transmit lock, the receive pair on the engine thread. The
// callback slots are not generated here because their names follow the port, not the UART number.
#define KOVRA_DEFINE_UART(N)                                                                       \
    uint8_t UART_TX_Buffer##N[KOVRA_UART_TX_QUEUE_LEN];                                            \
    uint32_t Cur_Uart##N##_TxCounter;                                                              \
    uint8_t UART_RX_Buffer##N[KOVRA_UART_RX_LEN];                                                  \
    uint32_t Cur_Uart##N##_RxCounter;

// Each list macro applies the definition once per channel number, giving 4, 8 and 6 sets. The
// static_asserts in the header tie the list lengths to the channel counts, so a list and its count
// have to be changed together.
KOVRA_AI24_CHANNELS(KOVRA_DEFINE_AI24)
KOVRA_AI12_CHANNELS(KOVRA_DEFINE_AI12)
KOVRA_UART_CHANNELS(KOVRA_DEFINE_UART)

kovra_flag_t SetAO1UpdateFLag[KOVRA_AO_OUTPUT_COUNT], SetAO1ClearCmd[KOVRA_AO_OUTPUT_COUNT],
    GetAO1FaultStatusCmd[KOVRA_AO_OUTPUT_COUNT];
kovra_flag_t SetAO2UpdateFLag[KOVRA_AO_OUTPUT_COUNT], SetAO2ClearCmd[KOVRA_AO_OUTPUT_COUNT],
    GetAO2FaultStatusCmd[KOVRA_AO_OUTPUT_COUNT];
// The setter stores a current here before raising the update flag of the same index, so whoever
// takes the flag with acquire order sees that current or a newer one.
std::atomic<float> SetAO1Current[KOVRA_AO_OUTPUT_COUNT], SetAO2Current[KOVRA_AO_OUTPUT_COUNT];
std::atomic<uint8_t> AO1FaultStatus[KOVRA_AO_OUTPUT_COUNT], AO2FaultStatus[KOVRA_AO_OUTPUT_COUNT];

// One flag covers a whole output group, unlike the AO boards, where each output has its own update
// flag.
kovra_flag_t DO8_UpdateFlag, DO24_UpdateFlag;
std::atomic<uint8_t> DO8_OutputStatus[KOVRA_DO8_OUTPUT_COUNT],
    DO24_OutputStatus[KOVRA_DO24_OUTPUT_COUNT], DIO_Input_Status[KOVRA_DI8_INPUT_COUNT];

// The arrays hold 151 records but a send accepts at most 150, so a full batch still leaves the
// last record unused.
CanTxFrame CAN_TX_Buffer1[KOVRA_CAN_TX_QUEUE_LEN], CAN_TX_Buffer2[KOVRA_CAN_TX_QUEUE_LEN];
uint16_t Cur_Can_TX_Counter1, Cur_Can_TX_Counter2;
__CanRxBuffer CAN1_RX_Buffer1, CAN1_RX_Buffer2, CAN2_RX_Buffer1, CAN2_RX_Buffer2;

// The four result records are plain structs, not atomics. A reader needs resultLock, or it could
// see a record half written by the inbound pass.
__CAN_Check_Rst CANCheckRst[KOVRA_CAN_CHANNEL_COUNT];
__RS422_Check_Rst RS485CheckRst[KOVRA_RS485_CHANNEL_COUNT];
__RS422_Check_Rst RS232CheckRst[KOVRA_RS232_CHANNEL_COUNT];
__DATARECBRD_MemCheck_Rst DatarecorderMemCheckRst;
// This request is guarded by the transmit lock, not by the result lock that covers the check
// results above.
__DATARECBRD_SlfCheckCmd DataRecBrdSlfCheckCmd;

__MCU_CFG mcu_cfg;

std::atomic<uint8_t> Cur_PSRAM_Chip_Flag;

// Null means that no function is registered. KOVRA_Q580Init sets these slots back to null through
// the rows of kUart and kCan.
std::atomic<UartRcvCallback> _RS485_CH1_CallbackFunc, _RS485_CH2_CallbackFunc,
    _RS485_CH3_CallbackFunc, _RS485_CH4_CallbackFunc, _RS232_CH1_CallbackFunc,
    _RS232_CH2_CallbackFunc;
std::atomic<CanRcvCallback> _CAN_CH1_CallbackFunc, _CAN_CH2_CallbackFunc;

} // extern "C"

// ------------------------------------------------------------ channel mapping

namespace {

// Relaxed order is enough for words that stand alone. Where a value belongs to a command, the
// release store of the flag that follows it provides the ordering.
constexpr auto kRelaxed = std::memory_order_relaxed;

// AI-24: 2, 3 and 4 select that channel; every other value channel 1.
const Ai24Channel &ai24(int channel)
{
    // Out-of-range numbers fall back instead of being refused: 3 gives kAi24[2], while 0, -1 and 5
    // all give kAi24[0]. A caller's wrong channel number therefore acts on channel 1.
    return (channel >= 2 && channel <= KOVRA_AI24_CHANNEL_COUNT) ? kAi24[channel - 1] : kAi24[0];
}

// AI-12: 2..8 select that channel; every other value channel 1.
const Ai12Channel &ai12(unsigned int channel)
{
    // The parameter is unsigned, so a negative number passed by a caller becomes a huge value and
    // also ends at channel 1.
    return (channel >= 2 && channel <= KOVRA_AI12_CHANNEL_COUNT) ? kAi12[channel - 1] : kAi12[0];
}

// Output and serial groups: valid when channel - 1, taken unsigned, is below
// the group's size, so 0 and every value above the size are invalid.
bool valid(unsigned int channel, unsigned int size)
{
    // For channel 0 the subtraction wraps to the largest unsigned value, which fails the test, so
    // one comparison covers both ends. With size 12, channel 12 gives 11 and passes, and channel
    // 13 gives 12 and fails.
    return channel - 1u < size;
}

// Board connect status: the request is raised in any case.
int connectStatus(kovra_flag_t &request, const std::atomic<uint16_t> &connected,
                  const std::atomic<uint16_t> &status, uint16_t *out)
{
    // The request is asynchronous: this call raises it and returns what is stored now, so the
    // answer to it can show up in a later call. Polling callers thus see a state that lags behind
    // by at least the exchange.
    raise(request);
    // A null pointer makes the function return 0 even when the board is connected, so a 0 means
    // "not connected" only if a pointer was passed.
    if (out == nullptr)
        return 0;
    *out = status.load(kRelaxed);
    // Any non-zero connected word is reduced to 1. The status word has been written to the caller
    // by then, whether the board is connected or not.
    return connected.load(kRelaxed) != 0 ? 1 : 0;
}

// Registers func in the callback slot of row channel - 1 of a family's table.
template <typename Row, typename Fn>
void storeCallback(const Row *rows, unsigned int count, std::atomic<Fn> *Row::*slot, int channel,
                   Fn func)
{
    // A null function is ignored, so a registered callback cannot be removed this way; the reset
    // in KOVRA_Q580Init clears it. A negative channel turns into a large unsigned number and is
    // refused by valid.
    if (func == nullptr || !valid(unsigned(channel), count))
        return;
    (rows[channel - 1].*slot)->store(func, std::memory_order_release);
}

// A batch still queued when the next one arrives was never taken by an
// exchange: the next replaces it, as the callers expect of a 10 ms automatic
// send. What it held is lost, and counted per channel (frames or bytes).
std::atomic<uint64_t> g_canTxReplaced[KOVRA_CAN_CHANNEL_COUNT];
// Indexed by UART number minus 1: elements 0 to 3 belong to RS485-1..4, elements 4 and 5 to
// RS232-1 and RS232-2.
std::atomic<uint64_t> g_uartTxReplaced[KOVRA_RS485_CHANNEL_COUNT + KOVRA_RS232_CHANNEL_COUNT];

// Takes a UART number from 1 to 6 that the caller has already checked; it indexes the table and
// the loss counters without a test of its own.
void sendUart(unsigned int uart, const uint8_t *data, unsigned int length)
{
    // A batch of more than 512 bytes is refused whole, not cut, and the batch already queued
    // stays. A length of 0 with a non-null pointer is accepted: it empties the queue and counts
    // the bytes that were waiting as replaced.
    if (data == nullptr || length > kUartTxAccepted)
        return;
    const UartChannel &u = kUart[uart - 1];
    // The bytes and their count change under one lock, so the outbound pass cannot pair a new
    // count with old data.
    std::lock_guard<std::mutex> lock(txLock());
    if (*u.txCount != 0)
        g_uartTxReplaced[uart - 1].fetch_add(*u.txCount, kRelaxed);
    // The copy starts at the front of the buffer, so batches are not appended. If 100 bytes wait
    // and 20 arrive, the queue then holds 20 and the loss counter has grown by 100.
    std::memcpy(u.txBuf, data, length);
    *u.txCount = length;
}

// 0, 1 never started / started; 2 stopped (KOVRA_Q580DeInit)
std::atomic<int> g_engineCalls{0};

// Stores the settings of one UART, numbered 1 to 6, and marks the record for sending. The Mode
// field of the caller's record is not used.
void configUart(unsigned int uart, const UartChannelCfg &cfg)
{
    std::lock_guard<std::mutex> lock(txLock());
    __UART_CFG &u = mcu_cfg.Uart[uart - 1];
    u.UartBaudRate = cfg.BaudRate;
    u.UartStopBits = cfg.StopBits;
    u.UartParity = cfg.Parity;
    // The per-UART mark says which group is valid, and CfgPending asks for the record as a whole
    // to be sent. Settings for several UARTs made before the next exchange therefore add up in one
    // record; a second call for the same UART overwrites the first.
    u.UartUpdate = 1;
    mcu_cfg.CfgPending = 1;
}

// The start-up state of each kind of row (api/kovra-channels.h), then of the words of the
// boards as a whole: no command raised, nothing received, no receive function, gains at 1 where
// the AI-24 channels report them.
void reset(const Ai24Channel &c)
{
    // The row is const but holds pointers, so the stores go to the mailbox variables themselves.
    // The engine must be stopped at this point, because vol is a plain float array without a lock.
    for (kovra_flag_t *f : c.cmd)
        f->store(0);
    c.setConfig->store(0);
    c.setMode->store(0);
    c.setGain->store(1);
    c.getConfig->store(0);
    c.getMode->store(0);
    c.getStatus->store(0);
    c.getZeroCal->store(0);
    c.getFullScale->store(0);
    c.getGain->store(1);
    // The size is given in bytes, so the element count is multiplied by the size of a float. Zero
    // bytes read back as 0.0f.
    std::memset(c.vol, 0, kAi24VolClear * sizeof(float));
    c.count->store(0);
    c.timer->store(0);
    c.callback->store(nullptr);
}

void reset(const Ai12Channel &c)
{
    for (kovra_flag_t *f : c.cmd)
        f->store(0);
    // The gain words start at 0 here, while the AI-24 gains start at 1.
    c.gain->store(0);
    c.gainToSend->store(0);
    std::memset(c.vol, 0, kAi12VolClear * sizeof(float));
    c.count->store(0);
    c.timer->store(0);
    c.callback->store(nullptr);
}

void reset(const UartChannel &u)
{
    // This clears the callback slot alone; the queue, the receive buffer and their counters are
    // not touched by this function.
    u.callback->store(nullptr);
}

void reset(const CanChannel &c)
{
    c.callback->store(nullptr);
}

void reset(const AoBoard &b)
{
    // The connected and status words of the board are not cleared here but in resetBoardWords,
    // together with those of the other boards.
    b.connectCmd->store(0);
    // Flags and values are both cleared for each of the 12 outputs, so no update raised before a
    // restart can go out with a current of 0.
    for (size_t i = 0; i < KOVRA_AO_OUTPUT_COUNT; ++i) {
        b.update[i].store(0);
        b.current[i].store(0.0f);
        b.clear[i].store(0);
        b.faultQuery[i].store(0);
        b.fault[i].store(0);
    }
}

void resetBoardWords()
{
    // The list holds pointers because atomics cannot be copied. The AO connect flags are absent,
    // as reset(const AoBoard &) clears them.
    for (kovra_flag_t *f : {&GetAI24_BrdConnectCmd, &SetAI24_BrdSyncCmd, &GetAI12_BrdConnectCmd,
                            &GetDO24_BrdConnectCmd, &DO8_UpdateFlag, &DO24_UpdateFlag})
        f->store(0);
    for (auto &s : DO8_OutputStatus)
        s.store(0);
    for (auto &s : DO24_OutputStatus)
        s.store(0);
    for (auto &s : DIO_Input_Status)
        s.store(0);
    for (auto *w : {&CurAI24BrdConnected, &CurAI12BrdConnected, &CurAO16BrdConnected1,
                    &CurAO16BrdConnected2, &CurDO24BrdConnected, &CurAI24BrdStatus,
                    &CurAI12BrdStatus, &CurAO16BrdStatus1, &CurAO16BrdStatus2, &CurDO24BrdStatus})
        w->store(0);
}

} // namespace

// ------------------------------------------------------------ start-up

extern "C" void KOVRA_Q580Init(void)
{
    // A second start first stops the running engine, so the resets below never
    // race with its passes.
    PsramEncodeDeInit();

    // The resets drop commands raised earlier and clear the callback slots, so callbacks have to
    // be registered after KOVRA_Q580Init, and again after each restart.
    for (const Ai24Channel &c : kAi24)
        reset(c);
    for (const Ai12Channel &c : kAi12)
        reset(c);
    for (const UartChannel &u : kUart)
        reset(u);
    for (const CanChannel &c : kCan)
        reset(c);
    for (const AoBoard &b : kAo)
        reset(b);
    resetBoardWords();

    // The engine starts after the last reset; started earlier, its passes could see half-cleared
    // mailboxes or have fresh results wiped.
    PsramEncodeInit();
    // The state is stored after the start attempt, so during a first start KOVRAGetEngineState
    // still answers "not started" and not "failed".
    g_engineCalls.store(1);
}

extern "C" void KOVRA_Q580DeInit(void)
{
    PsramEncodeDeInit();
    // Just a started engine moves to stopped. A stop before the first start leaves 0, so the state
    // stays "not started", and a repeated stop leaves 2.
    if (g_engineCalls.load() == 1)
        g_engineCalls.store(2);
}

// ------------------------------------------------------------ callbacks

extern "C" void KOVRASetAI24ChxCallback(int channel, AIRcvCallback func)
{
    // An invalid channel is ignored here, whereas the AI-24 commands and getters below turn it
    // into channel 1.
    storeCallback(kAi24, KOVRA_AI24_CHANNEL_COUNT, &Ai24Channel::callback, channel, func);
}

extern "C" void KOVRASetAI12ChxCallback(int channel, AIRcvCallback func)
{
    storeCallback(kAi12, KOVRA_AI12_CHANNEL_COUNT, &Ai12Channel::callback, channel, func);
}

extern "C" void KOVRASetRS485ChxCallback(int channel, UartRcvCallback func)
{
    storeCallback(kUart, KOVRA_RS485_CHANNEL_COUNT, &UartChannel::callback, channel, func);
}

extern "C" void KOVRASetRS232ChxCallback(int channel, UartRcvCallback func)
{
    // The table pointer is moved past the four RS485 rows, so RS232 channel 2 is row 1 of the
    // shifted table, that is kUart[5], UART 6. The count of 2 keeps the index inside the table.
    storeCallback(kUart + KOVRA_RS485_CHANNEL_COUNT, KOVRA_RS232_CHANNEL_COUNT,
                  &UartChannel::callback, channel, func);
}

extern "C" void KOVRASetCanChxCallback(int channel, CanRcvCallback func)
{
    storeCallback(kCan, KOVRA_CAN_CHANNEL_COUNT, &CanChannel::callback, channel, func);
}

// ------------------------------------------------------------ AI-24

extern "C" int KOVRAGetAI24BrdConnectStatus(uint16_t *status)
{
    return connectStatus(GetAI24_BrdConnectCmd, CurAI24BrdConnected, CurAI24BrdStatus, status);
}

extern "C" void KOVRASetAI24BrdSunc(void)
{
    raise(SetAI24_BrdSyncCmd);
}

extern "C" void KOVRASetAI24AdcStart(int ch)
{
    // The flag holds 0 or 1 and does not count. Two calls before the outbound pass takes the flag
    // lead to one command; the same holds for the other flag functions here.
    raise(*ai24(ch).cmd[kAi24Start]);
}
extern "C" void KOVRASetAI24AdcStop(int ch)
{
    raise(*ai24(ch).cmd[kAi24Stop]);
}
extern "C" void KOVRASetAI24AdcInternalZeroCal(int ch)
{
    raise(*ai24(ch).cmd[kAi24IntZeroCal]);
}
extern "C" void KOVRASetAI24AdcInternalFullScaleCal(int ch)
{
    raise(*ai24(ch).cmd[kAi24IntFullCal]);
}
extern "C" void KOVRASetAI24AdcSysZeroCal(int ch)
{
    raise(*ai24(ch).cmd[kAi24SysZeroCal]);
}
extern "C" void KOVRASetAI24AdcSysFullScaleCal(int ch)
{
    raise(*ai24(ch).cmd[kAi24SysFullCal]);
}
extern "C" void KOVRAGetAI24AdcModeRegCmd(int ch)
{
    // Register reads come in two steps: this call asks for the value, and KOVRAGetAI24AdcModeReg
    // later returns what is stored. The getter raises nothing itself, so without this call it does
    // not ask the board for a newer value.
    raise(*ai24(ch).cmd[kAi24GetMode]);
}
extern "C" void KOVRAGetAI24AdcConfigRegCmd(int ch)
{
    raise(*ai24(ch).cmd[kAi24GetConfig]);
}
extern "C" void KOVRAGetAI24AdcOffsetCalRegCmd(int ch)
{
    raise(*ai24(ch).cmd[kAi24GetOffset]);
}
extern "C" void KOVRAGetAI24AdcFullScaleCalRegCmd(int ch)
{
    raise(*ai24(ch).cmd[kAi24GetFullScale]);
}
extern "C" void KOVRAGetAI24AdcStatusRegCmd(int ch)
{
    raise(*ai24(ch).cmd[kAi24GetStatus]);
}
extern "C" void KOVRAGetAI24AdcExtPgaGainCmd(int ch)
{
    raise(*ai24(ch).cmd[kAi24GetGain]);
}

extern "C" void KOVRASetAI24AdcModReg(int ch, uint32_t value)
{
    const Ai24Channel &c = ai24(ch);
    // The value goes in before the flag; the other way round, the outbound pass could take the
    // flag and send the previous value. If two values are set before the flag is taken, the last
    // one wins.
    c.setMode->store(value, kRelaxed);
    raise(*c.cmd[kAi24SetMode]);
}

extern "C" void KOVRASetAI24AdcConfigReg(int ch, uint32_t value)
{
    const Ai24Channel &c = ai24(ch);
    c.setConfig->store(value, kRelaxed);
    raise(*c.cmd[kAi24SetConfig]);
}

extern "C" void KOVRASetAI24ExtPgaGain(int ch, uint32_t gain)
{
    // The line names the arguments as given, not the channel selected.
    char text[64];
    // The longest text, with a channel of -2147483648 and two eight-digit gains, is 37 characters,
    // so it fits in the buffer.
    std::snprintf(text, sizeof text, "ch=%d,gain=%04x %04x", ch, unsigned(gain), unsigned(gain));
    std::perror(text);
    const Ai24Channel &c = ai24(ch);
    // Only the low 16 bits are kept: 0x12345 is stored as 0x2345, although the printed line shows
    // the full argument.
    c.setGain->store(uint16_t(gain), kRelaxed);
    raise(*c.cmd[kAi24SetGain]);
}

extern "C" uint32_t KOVRAGetAI24AdcModeReg(int ch)
{
    return ai24(ch).getMode->load(kRelaxed);
}
extern "C" uint32_t KOVRAGetAI24AdcConfigReg(int ch)
{
    return ai24(ch).getConfig->load(kRelaxed);
}
extern "C" uint32_t KOVRAGetAI24AdcOffsetCalReg(int ch)
{
    return ai24(ch).getZeroCal->load(kRelaxed);
}
extern "C" uint32_t KOVRAGetAI24AdcFullScaleCalReg(int ch)
{
    return ai24(ch).getFullScale->load(kRelaxed);
}
extern "C" uint32_t KOVRAGetAI24AdcStatusReg(int ch)
{
    // The stored status is one byte and is widened on return, so the result lies between 0 and
    // 255.
    return ai24(ch).getStatus->load(kRelaxed);
}
extern "C" uint32_t KOVRAGetAI24AdcExtPgaGain(int ch)
{
    return ai24(ch).getGain->load(kRelaxed);
}

// ------------------------------------------------------------ AI-12

extern "C" int KOVRAGetAI12BrdConnectStatus(uint16_t *status)
{
    return connectStatus(GetAI12_BrdConnectCmd, CurAI12BrdConnected, CurAI12BrdStatus, status);
}

extern "C" void KOVRASetAI12AdcStart(unsigned int ch)
{
    raise(*ai12(ch).cmd[kAi12Start]);
}
extern "C" void KOVRASetAI12AdcStop(unsigned int ch)
{
    raise(*ai12(ch).cmd[kAi12Stop]);
}

extern "C" void KOVRASetAI12ExtPgaGain(unsigned int ch, uint32_t gain)
{
    // The code to send is held apart from the reported code until the
    // outbound pass has sent it; the getter reads the shared variable.
    const Ai12Channel &c = ai12(ch);
    // The getter returns the new code from this moment on, before the board has received it. Both
    // stores come before the raise, so the code is in place when the flag is taken.
    c.gain->store(uint16_t(gain), kRelaxed);
    c.gainToSend->store(uint16_t(gain), kRelaxed);
    raise(*c.cmd[kAi12SetGain]);
}

extern "C" void KOVRAGetAI12AdcExtPgaGainCmd(unsigned int ch)
{
    raise(*ai12(ch).cmd[kAi12GetGain]);
}

extern "C" uint32_t KOVRAGetAI12AdcExtPgaGain(unsigned int ch)
{
    return ai12(ch).gain->load(kRelaxed);
}

// ------------------------------------------------------------ AO, DO, DI

static int aoConnectStatus(const AoBoard &b, uint16_t *status)
{
    return connectStatus(*b.connectCmd, *b.connected, *b.status, status);
}

static void aoOutput(const AoBoard &b, uint8_t channel, float current)
{
    // Accepted: 4.0 to 20.0 mA inclusive. NaN is refused as well: it is
    // neither a current nor comparable with the bounds.
    if (!valid(channel, KOVRA_AO_OUTPUT_COUNT) || !(current >= 4.0f && current <= 20.0f))
        return;
    // A refused call stops before this point and changes nothing: the last accepted current stays,
    // with no clamping to the bounds. Channel 3 with 12.0 stores into element 2 and raises the
    // update flag of that element.
    b.current[channel - 1].store(current, kRelaxed);
    raise(b.update[channel - 1]);
}

static void aoClear(const AoBoard &b, uint8_t channel)
{
    // The current stored for this output is left as it is; the clear travels as a flag of its own.
    if (valid(channel, KOVRA_AO_OUTPUT_COUNT))
        raise(b.clear[channel - 1]);
}

static uint8_t aoFault(const AoBoard &b, uint8_t channel)
{
    // An invalid channel gives 0, the same value a channel has after a reset, so the caller cannot
    // tell the two apart.
    if (!valid(channel, KOVRA_AO_OUTPUT_COUNT))
        return 0;
    // Each read also asks for a fresh fault state. The value returned is the one stored now, so
    // the answer to this query is seen by a later call.
    raise(b.faultQuery[channel - 1]);
    return b.fault[channel - 1].load(kRelaxed);
}

extern "C" int KOVRAGetAO1BrdConnectStatus(uint16_t *status)
{
    return aoConnectStatus(kAo[0], status);
}
extern "C" int KOVRAGetAO2BrdConnectStatus(uint16_t *status)
{
    return aoConnectStatus(kAo[1], status);
}
extern "C" void KOVRASetAO1Output(uint8_t ch, float current)
{
    aoOutput(kAo[0], ch, current);
}
extern "C" void KOVRASetAO2Output(uint8_t ch, float current)
{
    aoOutput(kAo[1], ch, current);
}
extern "C" void KOVRASetAO1ClearOutput(uint8_t ch)
{
    aoClear(kAo[0], ch);
}
extern "C" void KOVRASetAO2ClearOutput(uint8_t ch)
{
    aoClear(kAo[1], ch);
}
extern "C" uint8_t KOVRAGetAO1FaultStatus(uint8_t ch)
{
    return aoFault(kAo[0], ch);
}
extern "C" uint8_t KOVRAGetAO2FaultStatus(uint8_t ch)
{
    return aoFault(kAo[1], ch);
}

extern "C" int KOVRAGetDO24BrdConnectStatus(uint16_t *status)
{
    return connectStatus(GetDO24_BrdConnectCmd, CurDO24BrdConnected, CurDO24BrdStatus, status);
}

extern "C" void KOVRASetDO8Output(unsigned int channel, uint8_t state)
{
    if (!valid(channel, KOVRA_DO8_OUTPUT_COUNT))
        return;
    // The state byte is stored as given, not reduced to 0 or 1. Outputs changed before the flag is
    // taken share the one flag.
    DO8_OutputStatus[channel - 1].store(state, kRelaxed);
    raise(DO8_UpdateFlag);
}

extern "C" void KOVRASetDO24Output(unsigned int channel, uint8_t state)
{
    if (!valid(channel, KOVRA_DO24_OUTPUT_COUNT))
        return;
    DO24_OutputStatus[channel - 1].store(state, kRelaxed);
    raise(DO24_UpdateFlag);
}

extern "C" uint8_t KOVRAGetDI8InputStatus(unsigned int channel)
{
    // Input states need no request: this is a plain read of the last stored value, and 0 is also
    // the answer for an invalid channel.
    return valid(channel, KOVRA_DI8_INPUT_COUNT) ? DIO_Input_Status[channel - 1].load(kRelaxed) : 0;
}

// ------------------------------------------------------------ serial and CAN

extern "C" void KOVRASetCanxSendData(unsigned int channel, const CanTxFrame *frames,
                                     unsigned int count)
{
    // As with the serial queues, an oversized batch is refused whole and leaves the queued one
    // alone: 150 frames pass, 151 do not. A count of 0 with a non-null pointer empties the queue.
    if (!valid(channel, KOVRA_CAN_CHANNEL_COUNT) || frames == nullptr || count > kCanTxAccepted)
        return;
    const CanChannel &c = kCan[channel - 1];
    std::lock_guard<std::mutex> lock(txLock());
    // The loss is counted in frames, not in batches: replacing 10 waiting frames adds 10.
    if (*c.txCount != 0)
        g_canTxReplaced[channel - 1].fetch_add(*c.txCount, kRelaxed);
    std::memcpy(c.txBuf, frames, sizeof(CanTxFrame) * count);
    *c.txCount = uint16_t(count);
}

extern "C" void KOVRASetRS485xSendData(unsigned int channel, const uint8_t *data,
                                       unsigned int length)
{
    if (valid(channel, KOVRA_RS485_CHANNEL_COUNT))
        sendUart(channel, data, length);
}

extern "C" void KOVRASetRS232xSendData(unsigned int channel, const uint8_t *data,
                                       unsigned int length)
{
    // The offset turns a port number into a UART number: RS232 channel 1 becomes UART 5. The check
    // comes first, since sendUart does not test the number.
    if (valid(channel, KOVRA_RS232_CHANNEL_COUNT))
        sendUart(KOVRA_RS485_CHANNEL_COUNT + channel, data, length);
}

extern "C" void KOVRASetCanxConfig(unsigned int channel, CanChannelCfg cfg)
{
    if (!valid(channel, KOVRA_CAN_CHANNEL_COUNT))
        return;
    std::lock_guard<std::mutex> lock(txLock());
    // The CAN settings are separate fields of the record, not an array, so the channel is chosen
    // by a branch. After the check above, the else case can be channel 2 alone.
    if (channel == 1) {
        mcu_cfg.Can1BitRate = cfg.BitRate;
        mcu_cfg.Can1Update = 1;
    } else {
        mcu_cfg.Can2BitRate = cfg.BitRate;
        mcu_cfg.Can2Update = 1;
    }
    mcu_cfg.CfgPending = 1;
}

extern "C" void KOVRAtRS485xConfig(unsigned int channel, UartChannelCfg cfg)
{
    if (valid(channel, KOVRA_RS485_CHANNEL_COUNT))
        configUart(channel, cfg);
}

extern "C" void KOVRAtRS232xConfig(unsigned int channel, UartChannelCfg cfg)
{
    // The check must stay ahead of the offset, because configUart indexes mcu_cfg.Uart without a
    // test: channel 2 becomes UART 6, the last of the six groups.
    if (valid(channel, KOVRA_RS232_CHANNEL_COUNT))
        configUart(KOVRA_RS485_CHANNEL_COUNT + channel, cfg);
}

// ------------------------------------------------------------ whole reads

extern "C" void KOVRAReadSelfCheckRst(__CAN_Check_Rst can[KOVRA_CAN_CHANNEL_COUNT],
                                      __RS422_Check_Rst rs485[KOVRA_RS485_CHANNEL_COUNT],
                                      __RS422_Check_Rst rs232[KOVRA_RS232_CHANNEL_COUNT],
                                      __DATARECBRD_MemCheck_Rst *mem)
{
    // One lock spans the four copies, so the caller gets records from a single moment and no mix
    // of results from before and after a decoded block.
    std::lock_guard<std::mutex> lock(resultLock());
    // The size is taken from the global array on purpose: an array parameter is really a pointer,
    // so sizeof can would give the size of a pointer and not the 10 bytes of the two records.
    if (can != nullptr)
        std::memcpy(can, CANCheckRst, sizeof CANCheckRst);
    if (rs485 != nullptr)
        std::memcpy(rs485, RS485CheckRst, sizeof RS485CheckRst);
    if (rs232 != nullptr)
        std::memcpy(rs232, RS232CheckRst, sizeof RS232CheckRst);
    if (mem != nullptr)
        *mem = DatarecorderMemCheckRst;
}

extern "C" void KOVRARequestBrdSlfCheck(uint16_t canWord, uint16_t serialWord)
{
    // The three words are written under the lock, so the outbound pass does not see the marker
    // with words of an older request. A second request made before the first is sent replaces its
    // start words.
    std::lock_guard<std::mutex> lock(txLock());
    DataRecBrdSlfCheckCmd.CanStart = canWord;
    DataRecBrdSlfCheckCmd.SerialStart = serialWord;
    DataRecBrdSlfCheckCmd.Marker = kSelfCheckCmdMarker;
}

extern "C" uint32_t KOVRAGetSelfCheckRstCount(int block)
{
    // The block count itself is out of range, so the enum's last name gives 0 like a negative
    // number does.
    if (block < 0 || block >= KOVRA_SELFCHECK_BLOCK_COUNT)
        return 0;
    return g_selfCheckRstCount[block].load(kRelaxed);
}

extern "C" void KOVRALockTxQueues(void)
{
    // The mutex is not recursive: calling a send or configuration function on the thread that
    // holds it would block for good. The same thread must unlock it; KOVRATxQueueGuard does so
    // even when a scope is left early.
    txLock().lock();
}
extern "C" void KOVRAUnlockTxQueues(void)
{
    txLock().unlock();
}

// ------------------------------------------------------------ link and loss

extern "C" int KOVRAGetEngineState(void)
{
    // The stored number tells whether a start or stop was requested. For a started engine it
    // cannot tell whether the exchange works, so the default case asks the engine itself.
    switch (g_engineCalls.load()) {
    case 0:
        return KOVRA_ENGINE_NOT_STARTED;
    case 2:
        return KOVRA_ENGINE_STOPPED;
    default:
        return PsramEncodeRunning() ? KOVRA_ENGINE_RUNNING : KOVRA_ENGINE_FAILED;
    }
}

extern "C" uint32_t KOVRAGetInboundCounter(void)
{
    return ReadCounter.load(kRelaxed);
}

extern "C" uint64_t KOVRAGetExchangeCount(void)
{
    // The structure is zeroed first, so a field that the call leaves unset reads as 0.
    PsramEncodeStats stats = {};
    PsramEncodeGetStats(&stats);
    return stats.exchanges;
}

extern "C" uint64_t KOVRAGetUnansweredExchangeCount(void)
{
    PsramEncodeStats stats = {};
    PsramEncodeGetStats(&stats);
    return stats.unanswered;
}

extern "C" uint64_t KOVRAGetCanxTxReplaced(unsigned int channel)
{
    return valid(channel, KOVRA_CAN_CHANNEL_COUNT) ? g_canTxReplaced[channel - 1].load(kRelaxed)
                                                   : 0;
}

extern "C" uint64_t KOVRAGetRS485xTxReplaced(unsigned int channel)
{
    return valid(channel, KOVRA_RS485_CHANNEL_COUNT) ? g_uartTxReplaced[channel - 1].load(kRelaxed)
                                                     : 0;
}

extern "C" uint64_t KOVRAGetRS232xTxReplaced(unsigned int channel)
{
    // The index adds the four RS485 entries before subtracting 1: RS232 channel 1 reads element 4,
    // the one sendUart counts for UART 5.
    return valid(channel, KOVRA_RS232_CHANNEL_COUNT)
               ? g_uartTxReplaced[KOVRA_RS485_CHANNEL_COUNT + channel - 1].load(kRelaxed)
               : 0;
}
