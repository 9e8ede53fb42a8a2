// The per-channel mailbox tables: one row per channel, built from the names
// the mailboxes carry.
#include "api/kovra-channels.h"

namespace kovra {

namespace {
// One element per AI-12 channel, zero at program start. The array has internal linkage, so other
// source files reach an element through the gainToSend pointer of its kAi12 row and not by name.
std::atomic<uint16_t> ai12GainToSend[KOVRA_AI12_CHANNEL_COUNT];
std::mutex txMutex;
std::mutex resultMutex;
} // namespace

// Hands out the one mutex behind the transmit side, so users in different source files lock the
// same object. It is a plain std::mutex: a thread that already holds it must not call a function
// that locks it again.
std::mutex &txLock()
{
    return txMutex;
}
std::mutex &resultLock()
{
    return resultMutex;
}

// Builds the row of channel N by pasting the number into the mailbox names. The flag pointers are
// positional and share one type, so their order must follow enum Ai24Cmd exactly: swap two of them
// and the code still compiles, but a start could then raise the stop flag. The closing comma lets
// rows follow one another in the table below.
#define KOVRA_AI24_ROW(N)                                                                          \
    {{&SetAI24_##N##AdcStartCmd, &SetAI24_##N##AdcStopCmd, &SetAI24_##N##AdcInternalZeroCalCmd,    \
      &SetAI24_##N##AdcSysZeroCalCmd, &SetAI24_##N##AdcInternalFullScaleCalCmd,                    \
      &SetAI24_##N##AdcSysFullScaleCalCmd, &SetAI24_##N##AdcConfigRegCmd,                          \
      &SetAI24_##N##AdcModeRegCmd, &GetAI24_##N##AdcConfigRegCmd, &GetAI24_##N##AdcModeRegCmd,     \
      &SetAI24_##N##ExtPgaGainCmd, &GetAI24_##N##AdcStatusRegCmd,                                  \
      &GetAI24_##N##AdcOffsetCalRegCmd, &GetAI24_##N##AdcFullScaleCalRegCmd,                       \
      &GetAI24_##N##AdcExtPgaGainCmd},                                                             \
     &CurSetCh##N##ADCConfigReg,                                                                   \
     &CurSetCh##N##ADCModeReg,                                                                     \
     &CurSetCh##N##ADCExtGain,                                                                     \
     &CurGetCh##N##ADCConfigReg,                                                                   \
     &CurGetCh##N##ADCModeReg,                                                                     \
     &CurGetCh##N##ADCStatusReg,                                                                   \
     &CurGetCh##N##ADCZeroCalReg,                                                                  \
     &CurGetCh##N##ADCFullscaleReg,                                                                \
     &CurGetCh##N##ADCExtGain,                                                                     \
     AI_CH##N##_Vol,                                                                               \
     &Cur_AD24_Counter##N,                                                                         \
     &CurAI24Ch##N##GloableTimerCounter,                                                           \
     &_AI24_CH##N##_CallbackFunc},

// Row index is channel number minus one. The rows hold addresses of static variables, so the
// pointers are fixed while the mailboxes they lead to stay writable.
const Ai24Channel kAi24[KOVRA_AI24_CHANNEL_COUNT] = {KOVRA_AI24_CHANNELS(KOVRA_AI24_ROW)};

// N is used both as part of a name and as a number, so it must be a plain literal: for N = 3 the
// row points at AD7607_CH3_Vol and at ai12GainToSend[2]. The four flags follow enum Ai12Cmd.
#define KOVRA_AI12_ROW(N)                                                                          \
    {{&SetAI12_##N##AdcStartCmd, &SetAI12_##N##AdcStopCmd, &SetAI12_##N##ExtPgaGainCmd,            \
      &GetAI12_##N##ExtPgaGainCmd},                                                                \
     &CurAI12Ch##N##ADCExtGain,                                                                    \
     &ai12GainToSend[N - 1],                                                                       \
     AD7607_CH##N##_Vol,                                                                           \
     &Cur_AD12_Counter##N,                                                                         \
     &CurAI12Ch##N##GloableTimerCounter,                                                           \
     &_AI12_CH##N##_CallbackFunc},

const Ai12Channel kAi12[KOVRA_AI12_CHANNEL_COUNT] = {KOVRA_AI12_CHANNELS(KOVRA_AI12_ROW)};

#define KOVRA_UART_ROW(N, CB)                                                                      \
    {UART_TX_Buffer##N, &Cur_Uart##N##_TxCounter, UART_RX_Buffer##N, &Cur_Uart##N##_RxCounter, &CB},

// The callback is a separate macro argument because its name follows the RS485 or RS232 numbering
// and not the UART number. The RS485 rows must stay first: RS232 channel 1 is found by adding the
// RS485 count, which leads to row index 4, UART 5.
const UartChannel kUart[KOVRA_UART_CHANNEL_COUNT] = {
    KOVRA_UART_ROW(1, _RS485_CH1_CallbackFunc) KOVRA_UART_ROW(2, _RS485_CH2_CallbackFunc)
        KOVRA_UART_ROW(3, _RS485_CH3_CallbackFunc) KOVRA_UART_ROW(4, _RS485_CH4_CallbackFunc)
            KOVRA_UART_ROW(5, _RS232_CH1_CallbackFunc) KOVRA_UART_ROW(6, _RS232_CH2_CallbackFunc)};

const CanChannel kCan[KOVRA_CAN_CHANNEL_COUNT] = {
    {CAN_TX_Buffer1, &Cur_Can_TX_Counter1, &CAN1_RX_Buffer1, &CAN1_RX_Buffer2,
     &_CAN_CH1_CallbackFunc},
    {CAN_TX_Buffer2, &Cur_Can_TX_Counter2, &CAN2_RX_Buffer1, &CAN2_RX_Buffer2,
     &_CAN_CH2_CallbackFunc},
};

// Update, clear and fault query are arrays of the same flag type, so their order must match
// AoBoard; the compiler would accept a swap. Arrays are given by bare name and decay to their
// first element, while single words need an address.
const AoBoard kAo[KOVRA_AO_BOARD_COUNT] = {
    {&GetAO1_BrdConnectCmd, SetAO1UpdateFLag, SetAO1ClearCmd, GetAO1FaultStatusCmd, SetAO1Current,
     AO1FaultStatus, &CurAO16BrdConnected1, &CurAO16BrdStatus1},
    {&GetAO2_BrdConnectCmd, SetAO2UpdateFLag, SetAO2ClearCmd, GetAO2FaultStatusCmd, SetAO2Current,
     AO2FaultStatus, &CurAO16BrdConnected2, &CurAO16BrdStatus2},
};

} // namespace kovra
