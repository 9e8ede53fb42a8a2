// Board access API of the KOVRA-Q580: the mailboxes shared with the exchange
// engine and the KOVRA functions that raise commands, queue data and return
// results. This is the one interface the console includes.
//
// Hand-over rules between the caller's thread and the engine's thread:
//  - a command flag is a one-byte atomic: the API stores the value first, then
//    raises the flag with release order; the outbound pass takes the flag with
//    one atomic exchange to 0 (acquire), so a raise is never lost;
//  - command values and scalar results are atomics (relaxed), so a getter never
//    sees a torn value;
//  - a transmit queue and mcu_cfg are handed over whole under a short lock;
//  - the self-check result records are read whole with KOVRAReadSelfCheckRst.
#ifndef KOVRA_Q580_FUNC_H
#define KOVRA_Q580_FUNC_H

#include "engine/image_layout.h"

#include <atomic>
#include <cstdint>

// ---------------------------------------------------------------- group sizes
// How many channels, boards or outputs each family has; the KOVRA functions
// number them from 1.
constexpr int KOVRA_AI24_CHANNEL_COUNT = int(kovra::kAi24Channels); // 4
constexpr int KOVRA_AI12_CHANNEL_COUNT = int(kovra::kAi12Channels); // 8
constexpr int KOVRA_AO_BOARD_COUNT = int(kovra::kAoBoards);         // 2
constexpr int KOVRA_AO_OUTPUT_COUNT = int(kovra::kAoOutputs);       // 12 per board
constexpr int KOVRA_DO8_OUTPUT_COUNT = int(kovra::kDo8Outputs);     // 8
constexpr int KOVRA_DO24_OUTPUT_COUNT = int(kovra::kDo24Outputs);   // 24
constexpr int KOVRA_DI8_INPUT_COUNT = int(kovra::kDiCount);         // 8
constexpr int KOVRA_CAN_CHANNEL_COUNT = int(kovra::kCanChannels);   // 2
constexpr int KOVRA_RS485_CHANNEL_COUNT = int(kovra::kRs485Ports);  // 4, UART 1..4
constexpr int KOVRA_RS232_CHANNEL_COUNT = int(kovra::kRs232Ports);  // 2, UART 5 and 6
constexpr int KOVRA_UART_CHANNEL_COUNT = int(kovra::kUartChannels); // 6

// ---------------------------------------------------------------- record types

// CanTxFrame and CanRxFrame, the records of the CAN regions, are image layout.

#define KOVRA_CAN_RX_MAX_FRAMES 2050

// Sizes of the mailbox arrays declared below (a sample block carries at most
// 255 samples, a serial region 1023 bytes).
constexpr int KOVRA_AI24_VOL_LEN = 489;      // AI_CHn_Vol
constexpr int KOVRA_AI12_VOL_LEN = 501;      // AD7607_CHn_Vol
constexpr int KOVRA_CAN_TX_QUEUE_LEN = 151;  // CAN_TX_Buffer1/2
constexpr int KOVRA_UART_TX_QUEUE_LEN = 513; // UART_TX_BufferN
constexpr int KOVRA_UART_RX_LEN = 1025;      // UART_RX_BufferN

// CAN receive mailbox: records oldest first, then the number of valid records.
typedef struct {
    CanRxFrame Frames[KOVRA_CAN_RX_MAX_FRAMES + 1];
    uint16_t Count; // at most 2050
} __CanRxBuffer;
static_assert(sizeof(__CanRxBuffer) == 41024, "CAN receive mailbox is 41024 bytes");

// Self-check result records, passed flag first.
typedef struct {
    uint8_t Passed;   // non-zero = passed
    uint8_t Fault[4]; // one flag per failure code 1..4
} __CAN_Check_Rst;
static_assert(sizeof(__CAN_Check_Rst) == 5, "CAN self-check record is 5 bytes");

typedef struct {
    uint8_t Passed;
    uint8_t Detail[2]; // [0] cleared by code 0xE001, [1] by code 0xE002
} __RS422_Check_Rst;
static_assert(sizeof(__RS422_Check_Rst) == 3, "serial self-check record is 3 bytes");

typedef struct {
    uint8_t Passed;
    uint8_t Res;
    uint16_t ErrCode;
} __DATARECBRD_MemCheck_Rst;
static_assert(sizeof(__DATARECBRD_MemCheck_Rst) == 4, "memory-check record is 4 bytes");

// Self-check start request: marker 0xAA68, CAN start, serial start.
typedef struct {
    uint16_t Marker;
    uint16_t CanStart;
    uint16_t SerialStart;
} __DATARECBRD_SlfCheckCmd;
static_assert(sizeof(__DATARECBRD_SlfCheckCmd) == 6, "self-check command record is 6 bytes");

// Channel parameter record, 100 bytes, little-endian like the image.
// UART 1..4 are RS485-1..4, UART 5 and 6 are RS232-1 and RS232-2.
typedef struct {
    uint16_t UartUpdate; // 1 = the settings of this UART are valid
    uint16_t Res0;
    uint32_t UartBaudRate; // bit/s
    uint8_t UartStopBits;  // 1 = 0.5, 2 = 1, 3 = 1.5, 4 = 2 stop bits
    uint8_t UartParity;    // 1 = none, 2 = even, 3 = odd
    uint16_t Res1;
} __UART_CFG;
static_assert(sizeof(__UART_CFG) == 12, "UART group is 12 bytes");

typedef struct {
    uint16_t CfgMarker;  // 0 in the record; the image carries the block marker here
    uint16_t CfgPending; // 1 = send in the next exchange
    uint16_t Can1Update;
    uint16_t Res0;
    uint32_t Can1BitRate;
    uint16_t Can2Update;
    uint16_t Res1;
    uint32_t Can2BitRate;
    __UART_CFG Uart[6];
    uint8_t Res2[8];
} __MCU_CFG;
static_assert(sizeof(__MCU_CFG) == 100, "channel parameter record is 100 bytes");

// Configuration records passed by value to the configuration functions.
typedef struct {
    uint16_t Mode; // the pages set 1; not read by the API
    uint32_t BitRate;
} CanChannelCfg;

typedef struct {
    uint16_t Mode;
    uint32_t BaudRate;
    uint8_t StopBits; // 1 = 0.5, 2 = 1, 3 = 1.5, 4 = 2 stop bits
    uint8_t Parity;   // 1 = none, 2 = even, 3 = odd
} UartChannelCfg;

// Receive callback types; they run on the engine's thread.
typedef void (*AIRcvCallback)(float *samples, unsigned short count, unsigned int timerCounter);
typedef void (*UartRcvCallback)(unsigned char *data, unsigned short count);
typedef void (*CanRcvCallback)(__CanRxBuffer *buf);

typedef std::atomic<uint8_t> kovra_flag_t;

// ------------------------------------------------------------------ mailboxes
// One variable per channel, channel number in the name, counted from 1.

#define KOVRA_AI24_CHANNELS(X) X(1) X(2) X(3) X(4)
#define KOVRA_AI12_CHANNELS(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)
#define KOVRA_UART_CHANNELS(X) X(1) X(2) X(3) X(4) X(5) X(6)
#define KOVRA_COUNT_ONE(N) +1
static_assert(0 KOVRA_AI24_CHANNELS(KOVRA_COUNT_ONE) == KOVRA_AI24_CHANNEL_COUNT, "AI-24 list");
static_assert(0 KOVRA_AI12_CHANNELS(KOVRA_COUNT_ONE) == KOVRA_AI12_CHANNEL_COUNT, "AI-12 list");
static_assert(0 KOVRA_UART_CHANNELS(KOVRA_COUNT_ONE) == KOVRA_UART_CHANNEL_COUNT, "UART list");
#undef KOVRA_COUNT_ONE

#define KOVRA_DECLARE_AI24(N)                                                                      \
    extern kovra_flag_t SetAI24_##N##AdcStartCmd;                                                  \
    extern kovra_flag_t SetAI24_##N##AdcStopCmd;                                                   \
    extern kovra_flag_t SetAI24_##N##AdcInternalZeroCalCmd;                                        \
    extern kovra_flag_t SetAI24_##N##AdcInternalFullScaleCalCmd;                                   \
    extern kovra_flag_t SetAI24_##N##AdcSysZeroCalCmd;                                             \
    extern kovra_flag_t SetAI24_##N##AdcSysFullScaleCalCmd;                                        \
    extern kovra_flag_t SetAI24_##N##AdcConfigRegCmd;                                              \
    extern kovra_flag_t SetAI24_##N##AdcModeRegCmd;                                                \
    extern kovra_flag_t SetAI24_##N##ExtPgaGainCmd;                                                \
    extern kovra_flag_t GetAI24_##N##AdcConfigRegCmd;                                              \
    extern kovra_flag_t GetAI24_##N##AdcModeRegCmd;                                                \
    extern kovra_flag_t GetAI24_##N##AdcExtPgaGainCmd;                                             \
    extern kovra_flag_t GetAI24_##N##AdcStatusRegCmd;                                              \
    extern kovra_flag_t GetAI24_##N##AdcOffsetCalRegCmd;                                           \
    extern kovra_flag_t GetAI24_##N##AdcFullScaleCalRegCmd;                                        \
    extern std::atomic<uint32_t> CurSetCh##N##ADCConfigReg;                                        \
    extern std::atomic<uint32_t> CurSetCh##N##ADCModeReg;                                          \
    extern std::atomic<uint16_t> CurSetCh##N##ADCExtGain;                                          \
    extern std::atomic<uint32_t> CurGetCh##N##ADCConfigReg;                                        \
    extern std::atomic<uint32_t> CurGetCh##N##ADCModeReg;                                          \
    extern std::atomic<uint8_t> CurGetCh##N##ADCStatusReg;                                         \
    extern std::atomic<uint32_t> CurGetCh##N##ADCZeroCalReg;                                       \
    extern std::atomic<uint32_t> CurGetCh##N##ADCFullscaleReg;                                     \
    extern std::atomic<uint16_t> CurGetCh##N##ADCExtGain;                                          \
    extern float AI_CH##N##_Vol[KOVRA_AI24_VOL_LEN];                                               \
    extern std::atomic<uint16_t> Cur_AD24_Counter##N;                                              \
    extern std::atomic<uint32_t> CurAI24Ch##N##GloableTimerCounter;                                \
    extern std::atomic<AIRcvCallback> _AI24_CH##N##_CallbackFunc;

#define KOVRA_DECLARE_AI12(N)                                                                      \
    extern kovra_flag_t SetAI12_##N##AdcStartCmd;                                                  \
    extern kovra_flag_t SetAI12_##N##AdcStopCmd;                                                   \
    extern kovra_flag_t SetAI12_##N##ExtPgaGainCmd;                                                \
    extern kovra_flag_t GetAI12_##N##ExtPgaGainCmd;                                                \
    extern std::atomic<uint16_t> CurAI12Ch##N##ADCExtGain;                                         \
    extern float AD7607_CH##N##_Vol[KOVRA_AI12_VOL_LEN];                                           \
    extern std::atomic<uint16_t> Cur_AD12_Counter##N;                                              \
    extern std::atomic<uint32_t> CurAI12Ch##N##GloableTimerCounter;                                \
    extern std::atomic<AIRcvCallback> _AI12_CH##N##_CallbackFunc;

#define KOVRA_DECLARE_UART(N)                                                                      \
    extern uint8_t UART_TX_Buffer##N[KOVRA_UART_TX_QUEUE_LEN];                                     \
    extern uint32_t Cur_Uart##N##_TxCounter;                                                       \
    extern uint8_t UART_RX_Buffer##N[KOVRA_UART_RX_LEN];                                           \
    extern uint32_t Cur_Uart##N##_RxCounter;

extern "C" {

// board flags and results
extern kovra_flag_t GetAI24_BrdConnectCmd, GetAI12_BrdConnectCmd, GetAO1_BrdConnectCmd,
    GetAO2_BrdConnectCmd, GetDO24_BrdConnectCmd, SetAI24_BrdSyncCmd;
extern std::atomic<uint16_t> CurAI24BrdConnected, CurAI12BrdConnected, CurAO16BrdConnected1,
    CurAO16BrdConnected2, CurDO24BrdConnected;
extern std::atomic<uint16_t> CurAI24BrdStatus, CurAI12BrdStatus, CurAO16BrdStatus1,
    CurAO16BrdStatus2, CurDO24BrdStatus;

KOVRA_AI24_CHANNELS(KOVRA_DECLARE_AI24)
KOVRA_AI12_CHANNELS(KOVRA_DECLARE_AI12)
KOVRA_UART_CHANNELS(KOVRA_DECLARE_UART)

// AO boards: element i belongs to channel i + 1
extern kovra_flag_t SetAO1UpdateFLag[KOVRA_AO_OUTPUT_COUNT], SetAO1ClearCmd[KOVRA_AO_OUTPUT_COUNT],
    GetAO1FaultStatusCmd[KOVRA_AO_OUTPUT_COUNT];
extern kovra_flag_t SetAO2UpdateFLag[KOVRA_AO_OUTPUT_COUNT], SetAO2ClearCmd[KOVRA_AO_OUTPUT_COUNT],
    GetAO2FaultStatusCmd[KOVRA_AO_OUTPUT_COUNT];
extern std::atomic<float> SetAO1Current[KOVRA_AO_OUTPUT_COUNT],
    SetAO2Current[KOVRA_AO_OUTPUT_COUNT];
extern std::atomic<uint8_t> AO1FaultStatus[KOVRA_AO_OUTPUT_COUNT],
    AO2FaultStatus[KOVRA_AO_OUTPUT_COUNT];

// digital I/O
extern kovra_flag_t DO8_UpdateFlag, DO24_UpdateFlag;
extern std::atomic<uint8_t> DO8_OutputStatus[KOVRA_DO8_OUTPUT_COUNT],
    DO24_OutputStatus[KOVRA_DO24_OUTPUT_COUNT], DIO_Input_Status[KOVRA_DI8_INPUT_COUNT];

// CAN queues and receive mailboxes (the queues are guarded by their lock)
extern CanTxFrame CAN_TX_Buffer1[KOVRA_CAN_TX_QUEUE_LEN], CAN_TX_Buffer2[KOVRA_CAN_TX_QUEUE_LEN];
extern uint16_t Cur_Can_TX_Counter1, Cur_Can_TX_Counter2;
extern __CanRxBuffer CAN1_RX_Buffer1, CAN1_RX_Buffer2, CAN2_RX_Buffer1, CAN2_RX_Buffer2;

// self-check results (read them whole with KOVRAReadSelfCheckRst)
extern __CAN_Check_Rst CANCheckRst[KOVRA_CAN_CHANNEL_COUNT];
extern __RS422_Check_Rst RS485CheckRst[KOVRA_RS485_CHANNEL_COUNT];
extern __RS422_Check_Rst RS232CheckRst[KOVRA_RS232_CHANNEL_COUNT];
extern __DATARECBRD_MemCheck_Rst DatarecorderMemCheckRst;
extern __DATARECBRD_SlfCheckCmd DataRecBrdSlfCheckCmd;

// channel parameter record (guarded by its lock)
extern __MCU_CFG mcu_cfg;

extern std::atomic<uint8_t> Cur_PSRAM_Chip_Flag;

// callback slots of the serial and CAN channels
extern std::atomic<UartRcvCallback> _RS485_CH1_CallbackFunc, _RS485_CH2_CallbackFunc,
    _RS485_CH3_CallbackFunc, _RS485_CH4_CallbackFunc, _RS232_CH1_CallbackFunc,
    _RS232_CH2_CallbackFunc;
extern std::atomic<CanRcvCallback> _CAN_CH1_CallbackFunc, _CAN_CH2_CallbackFunc;

// ------------------------------------------------------------------ functions

// Resets the mailboxes and starts the engine (a running one is stopped first).
void KOVRA_Q580Init(void);
// Stops the engine: when it returns, no exchange and no receive function runs
// or will run. Harmless when the engine is not running, and when called again.
void KOVRA_Q580DeInit(void);

void KOVRASetAI24ChxCallback(int channel, AIRcvCallback func);
void KOVRASetAI12ChxCallback(int channel, AIRcvCallback func);
void KOVRASetRS485ChxCallback(int channel, UartRcvCallback func);
void KOVRASetRS232ChxCallback(int channel, UartRcvCallback func);
void KOVRASetCanChxCallback(int channel, CanRcvCallback func);

// AI-24: channel 2, 3, 4 select that channel, any other value channel 1
int KOVRAGetAI24BrdConnectStatus(uint16_t *status);
void KOVRASetAI24BrdSunc(void);
void KOVRASetAI24AdcStart(int channel);
void KOVRASetAI24AdcStop(int channel);
void KOVRASetAI24AdcInternalZeroCal(int channel);
void KOVRASetAI24AdcInternalFullScaleCal(int channel);
void KOVRASetAI24AdcSysZeroCal(int channel);
void KOVRASetAI24AdcSysFullScaleCal(int channel);
void KOVRAGetAI24AdcModeRegCmd(int channel);
void KOVRAGetAI24AdcConfigRegCmd(int channel);
void KOVRAGetAI24AdcOffsetCalRegCmd(int channel);
void KOVRAGetAI24AdcFullScaleCalRegCmd(int channel);
void KOVRAGetAI24AdcStatusRegCmd(int channel);
void KOVRAGetAI24AdcExtPgaGainCmd(int channel);
void KOVRASetAI24AdcModReg(int channel, uint32_t value);
void KOVRASetAI24AdcConfigReg(int channel, uint32_t value);
void KOVRASetAI24ExtPgaGain(int channel, uint32_t gain);
uint32_t KOVRAGetAI24AdcModeReg(int channel);
uint32_t KOVRAGetAI24AdcConfigReg(int channel);
uint32_t KOVRAGetAI24AdcOffsetCalReg(int channel);
uint32_t KOVRAGetAI24AdcFullScaleCalReg(int channel);
uint32_t KOVRAGetAI24AdcStatusReg(int channel);
uint32_t KOVRAGetAI24AdcExtPgaGain(int channel);

// AI-12: channel 2..8 select that channel, any other value channel 1
int KOVRAGetAI12BrdConnectStatus(uint16_t *status);
void KOVRASetAI12AdcStart(unsigned int channel);
void KOVRASetAI12AdcStop(unsigned int channel);
void KOVRASetAI12ExtPgaGain(unsigned int channel, uint32_t gain);
void KOVRAGetAI12AdcExtPgaGainCmd(unsigned int channel);
uint32_t KOVRAGetAI12AdcExtPgaGain(unsigned int channel);

// AO, DO and DI: invalid channels are ignored
int KOVRAGetAO1BrdConnectStatus(uint16_t *status);
int KOVRAGetAO2BrdConnectStatus(uint16_t *status);
void KOVRASetAO1Output(uint8_t channel, float current);
void KOVRASetAO2Output(uint8_t channel, float current);
void KOVRASetAO1ClearOutput(uint8_t channel);
void KOVRASetAO2ClearOutput(uint8_t channel);
uint8_t KOVRAGetAO1FaultStatus(uint8_t channel);
uint8_t KOVRAGetAO2FaultStatus(uint8_t channel);
int KOVRAGetDO24BrdConnectStatus(uint16_t *status);
void KOVRASetDO8Output(unsigned int channel, uint8_t state);
void KOVRASetDO24Output(unsigned int channel, uint8_t state);
uint8_t KOVRAGetDI8InputStatus(unsigned int channel);

// serial and CAN
void KOVRASetCanxSendData(unsigned int channel, const CanTxFrame *frames, unsigned int count);
void KOVRASetRS485xSendData(unsigned int channel, const uint8_t *data, unsigned int length);
void KOVRASetRS232xSendData(unsigned int channel, const uint8_t *data, unsigned int length);
void KOVRASetCanxConfig(unsigned int channel, CanChannelCfg cfg);
void KOVRAtRS485xConfig(unsigned int channel, UartChannelCfg cfg);
void KOVRAtRS232xConfig(unsigned int channel, UartChannelCfg cfg);

// Copies the self-check result mailboxes whole (any pointer may be null).
void KOVRAReadSelfCheckRst(__CAN_Check_Rst can[KOVRA_CAN_CHANNEL_COUNT],
                           __RS422_Check_Rst rs485[KOVRA_RS485_CHANNEL_COUNT],
                           __RS422_Check_Rst rs232[KOVRA_RS232_CHANNEL_COUNT],
                           __DATARECBRD_MemCheck_Rst *mem);

// Asks the co-processor for a self-check: the start words (non-zero starts the
// CAN check, the serial check of the RS485 and RS232 ports) go out with the
// next exchange, once. The request record DataRecBrdSlfCheckCmd is guarded by
// the transmit-queue lock.
void KOVRARequestBrdSlfCheck(uint16_t canWord, uint16_t serialWord);
// Result blocks of one kind decoded since the program started: a count that
// moved after a request tells results sent since from results left before.
enum {
    KOVRA_SELFCHECK_CAN,
    KOVRA_SELFCHECK_SERIAL,
    KOVRA_SELFCHECK_MEMORY,
    KOVRA_SELFCHECK_BLOCK_COUNT
};
uint32_t KOVRAGetSelfCheckRstCount(int block);

// The transmit queues (CAN_TX_Buffer1/2, UART_TX_Buffer1..6 and their counters)
// and mcu_cfg are guarded by one short lock, taken by the API's writers and the
// outbound pass. Code that reads them while the engine runs (tests,
// diagnostics) holds it for the read, and never across a call into the API.
void KOVRALockTxQueues(void);
void KOVRAUnlockTxQueues(void);

// ---- link and loss, for what the operator is shown about the exchange

// KOVRA_ENGINE_FAILED: started, but the exchange does not run (the bus driver
// could not map the dual-port RAM: "PsramInit failed.").
enum { KOVRA_ENGINE_NOT_STARTED, KOVRA_ENGINE_RUNNING, KOVRA_ENGINE_FAILED, KOVRA_ENGINE_STOPPED };
int KOVRAGetEngineState(void);
// The co-processor's exchange counter, as last decoded: it moves while the
// co-processor answers.
uint32_t KOVRAGetInboundCounter(void);
// Exchanges the engine has made since it started, answered or not: a silence
// of the co-processor while these go on is its own, a pause of both is the
// engine's.
uint64_t KOVRAGetExchangeCount(void);
// Of those, the exchanges that found no new answer of the co-processor (its
// counter stood): what the console sent in the one before on that chip may
// never have been read. A late tick of the engine's own adds none.
uint64_t KOVRAGetUnansweredExchangeCount(void);
// Frames (CAN) or bytes (serial) of transmit batches that the next batch
// replaced before an exchange took them, since the program started.
uint64_t KOVRAGetCanxTxReplaced(unsigned int channel);
uint64_t KOVRAGetRS485xTxReplaced(unsigned int channel);
uint64_t KOVRAGetRS232xTxReplaced(unsigned int channel);

} // extern "C"

// Holds the transmit-queue lock for a scope.
struct KOVRATxQueueGuard {
    KOVRATxQueueGuard() { KOVRALockTxQueues(); }
    ~KOVRATxQueueGuard() { KOVRAUnlockTxQueues(); }
    KOVRATxQueueGuard(const KOVRATxQueueGuard &) = delete;
    KOVRATxQueueGuard &operator=(const KOVRATxQueueGuard &) = delete;
};

#endif
