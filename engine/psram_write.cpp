// Outbound pass: fills the outbound area of the image from the mailboxes and
// consumes what it sends (flags back to 0, queues emptied, mcu_cfg cleared).
#include "api/kovra-channels.h"
#include "engine/PsramEncode.h"
#include "engine/psram_internal.h"

#include <algorithm>
#include <cstring>

using namespace kovra;

extern "C" {
std::atomic<uint32_t> WriteCounter;
}

namespace {

// A CAN batch of 65 to 149 records does not fit one 1024-byte region: the
// records that did not fit are carried into the following exchanges, 64 at a
// time, in order. While a batch is carried, a new batch from the API waits in
// its queue (a later call may still replace it there, as before any exchange).
struct CanCarry {
    CanTxFrame frames[kCanTxMaxQueued];
    uint16_t count; // records of the batch
    uint16_t sent;  // records already in earlier exchanges
};
CanCarry canCarry[kCanChannels];

inline void flagWord(uint8_t *img, size_t off, kovra_flag_t &flag)
{
    if (take(flag))
        wr16(img, off, 1);
}

void encodeCan(uint8_t *img)
{
    for (size_t i = 0; i < kCanChannels; ++i) {
        const CanChannel &c = kCan[i];
        CanCarry &carry = canCarry[i];
        const size_t region = canTxRegion(int(i + 1));
        wr16(img, region + kRegionMarker, uint16_t(kCanTxMarker + i));
        if (carry.count == 0) {
            // Take the queued batch; 0 or 150 and more records send nothing.
            const uint16_t n = *c.txCount;
            if (n >= 1 && n <= kCanTxMaxQueued) {
                std::memcpy(carry.frames, c.txBuf, sizeof(CanTxFrame) * n);
                carry.count = n;
                carry.sent = 0;
            }
            std::memset(c.txBuf, 0, sizeof(CanTxFrame) * kCanTxQueueLen);
            *c.txCount = 0;
        }
        if (carry.count == 0)
            continue;
        const size_t k = std::min<size_t>(kCanTxRegionRecords, carry.count - carry.sent);
        std::memcpy(img + region + kRegionData, carry.frames + carry.sent, k * kCanTxRecordSize);
        wr16(img, region + kRegionLength, uint16_t(k * kCanTxRecordSize));
        carry.sent = uint16_t(carry.sent + k);
        if (carry.sent == carry.count)
            carry.count = carry.sent = 0;
    }
}

void encodeUart(uint8_t *img)
{
    for (size_t i = 0; i < kUartChannels; ++i) {
        const UartChannel &u = kUart[i];
        const size_t region = uartTxRegion(int(i + 1));
        wr16(img, region + kRegionMarker, uint16_t(kUartTxMarker + i));
        const uint32_t n = *u.txCount;
        if (n >= 1 && n <= kUartTxMaxBytes) {
            std::memcpy(img + region + kRegionData, u.txBuf, n);
            wr16(img, region + kRegionLength, uint16_t(n));
        }
        std::memset(u.txBuf, 0, kUartTxQueueLen);
        *u.txCount = 0;
    }
}

void encodeAi24(uint8_t *img)
{
    // Flags that carry no value, with their word in the command block.
    static const struct {
        Ai24Cmd cmd;
        size_t word;
    } kSimple[] = {
        {kAi24IntZeroCal, kAi24CmdIntZeroCal},
        {kAi24SysZeroCal, kAi24CmdSysZeroCal},
        {kAi24IntFullCal, kAi24CmdIntFullCal},
        {kAi24SysFullCal, kAi24CmdSysFullCal},
    };
    static const struct {
        Ai24Cmd cmd;
        size_t word;
    } kReadBacks[] = {
        {kAi24GetStatus, kAi24CmdReadStatus},
        {kAi24GetOffset, kAi24CmdReadZeroCal},
        {kAi24GetFullScale, kAi24CmdReadFullCal},
        {kAi24GetGain, kAi24CmdReadGain},
    };

    wr16(img, ai24Cmd(1), kAi24CmdMarker);
    flagWord(img, kOutAi24ConnectQuery, GetAI24_BrdConnectCmd);
    flagWord(img, kOutAi24SyncCmd, SetAI24_BrdSyncCmd);

    for (size_t k = 0; k < kAi24Channels; ++k) {
        const Ai24Channel &c = kAi24[k];
        const size_t b = ai24Cmd(int(k + 1));
        wr16(img, b, uint16_t(kAi24CmdMarker + k));
        if (take(*c.cmd[kAi24Start]))
            wr16(img, b + kAi24CmdAcq, kAcqStart);
        if (take(*c.cmd[kAi24Stop]))
            wr16(img, b + kAi24CmdAcq, kAcqStop); // stop wins over start
        for (const auto &s : kSimple)
            flagWord(img, b + s.word, *c.cmd[s.cmd]);
        if (take(*c.cmd[kAi24SetConfig])) {
            wr16(img, b + kAi24CmdWriteConfig, 1);
            wr32(img, b + kAi24CmdConfigValue, c.setConfig->load(std::memory_order_relaxed));
        }
        if (take(*c.cmd[kAi24SetMode])) {
            wr16(img, b + kAi24CmdWriteMode, 1);
            wr32(img, b + kAi24CmdModeValue, c.setMode->load(std::memory_order_relaxed));
        }
        flagWord(img, b + kAi24CmdReadConfig, *c.cmd[kAi24GetConfig]);
        flagWord(img, b + kAi24CmdReadMode, *c.cmd[kAi24GetMode]);
        if (take(*c.cmd[kAi24SetGain])) {
            wr16(img, b + kAi24CmdWriteGain, 1);
            wr16(img, b + kAi24CmdGainValue, c.setGain->load(std::memory_order_relaxed));
        }
        for (const auto &r : kReadBacks)
            flagWord(img, b + r.word, *c.cmd[r.cmd]);
    }
}

void encodeAi12(uint8_t *img)
{
    wr16(img, ai12Cmd(1), kAi12CmdMarker);
    flagWord(img, kOutAi12ConnectQuery, GetAI12_BrdConnectCmd);
    for (size_t k = 0; k < kAi12Channels; ++k) {
        const Ai12Channel &c = kAi12[k];
        const size_t b = ai12Cmd(int(k + 1));
        wr16(img, b, uint16_t(kAi12CmdMarker + k));
        if (take(*c.cmd[kAi12Start]))
            wr16(img, b + kAi12CmdAcq, kAcqStart);
        if (take(*c.cmd[kAi12Stop]))
            wr16(img, b + kAi12CmdAcq, kAcqStop);
        if (take(*c.cmd[kAi12SetGain])) {
            // The code the API set, not what a sample block of this exchange
            // reported into the shared gain variable.
            wr16(img, b + kAi12CmdWriteGain, 1);
            wr16(img, b + kAi12CmdGainValue, c.gainToSend->load(std::memory_order_relaxed));
        }
        flagWord(img, b + kAi12CmdReadGain, *c.cmd[kAi12GetGain]);
    }
}

void encodeAo(uint8_t *img)
{
    for (size_t bd = 0; bd < kAoBoards; ++bd) {
        const AoBoard &a = kAo[bd];
        const size_t b = kAoCmd[bd];
        wr16(img, b, kAoCmdMarker[bd]);
        flagWord(img, kOutAoConnectQuery[bd], *a.connectCmd);
        for (size_t i = 0; i < kAoOutputs; ++i) {
            if (take(a.update[i])) {
                wr16(img, b + kAoCmdUpdate + 2 * i, 1);
                wrf32(img, b + kAoCmdCurrent + 4 * i, a.current[i].load(std::memory_order_relaxed));
            }
            flagWord(img, b + kAoCmdClear + 2 * i, a.clear[i]);
            flagWord(img, b + kAoCmdFaultQuery + 2 * i, a.faultQuery[i]);
        }
    }
}

void encodeDo(uint8_t *img)
{
    flagWord(img, kOutDo24ConnectQuery, GetDO24_BrdConnectCmd);
    wr16(img, kDoCmd, kDoCmdMarker);
    // A group is sent whole: every state of the group with its update word.
    if (uint8_t v = take(DO8_UpdateFlag)) {
        wr16(img, kDoCmd + kDoCmdDo8Update, v);
        for (size_t i = 0; i < kDo8Outputs; ++i)
            wr16(img, kDoCmd + kDoCmdDo8States + 2 * i,
                 DO8_OutputStatus[i].load(std::memory_order_relaxed));
    }
    if (uint8_t v = take(DO24_UpdateFlag)) {
        wr16(img, kDoCmd + kDoCmdDo24Update, v);
        for (size_t i = 0; i < kDo24Outputs; ++i)
            wr16(img, kDoCmd + kDoCmdDo24States + 2 * i,
                 DO24_OutputStatus[i].load(std::memory_order_relaxed));
    }
}

void encodeConfig(uint8_t *img)
{
    wr16(img, kCfgBlock, kCfgMarker);
    if (mcu_cfg.CfgPending != 1)
        return;
    std::memcpy(img + kCfgBlock, &mcu_cfg, kCfgSize);
    wr16(img, kCfgBlock, kCfgMarker);
    std::memset(&mcu_cfg, 0, sizeof mcu_cfg);
}

// A self-check request goes out with one exchange, as every other command:
// its start words are sent when the request's marker is set, and the request
// is cleared as it is sent. With none pending both words are 0.
void encodeSelfCheck(uint8_t *img)
{
    const __DATARECBRD_SlfCheckCmd &cmd = DataRecBrdSlfCheckCmd;
    const bool requested = cmd.Marker == kSelfCheckCmdMarker;
    wr16(img, kSelfCheckCmd, kSelfCheckCmdMarker);
    wr16(img, kSelfCheckCmd + kSelfCheckCmdCan, requested ? cmd.CanStart : 0);
    wr16(img, kSelfCheckCmd + kSelfCheckCmdSerial, requested ? cmd.SerialStart : 0);
    std::memset(&DataRecBrdSlfCheckCmd, 0, sizeof DataRecBrdSlfCheckCmd);
}

} // namespace

void kovra::resetCanCarry()
{
    for (CanCarry &c : canCarry)
        c.count = c.sent = 0;
}

extern "C" void TimerFuncPer100msForWrite(void)
{
    Psram = PSRAM1;
    uint8_t *img = Psram;

    {
        // The queues and mcu_cfg are taken whole under the transmit lock, so a
        // batch is never torn or half-sent.
        std::lock_guard<std::mutex> lock(txLock());
        encodeCan(img);
        encodeUart(img);
    }
    encodeAi24(img);
    encodeAi12(img);
    encodeAo(img);
    encodeDo(img);

    {
        std::lock_guard<std::mutex> lock(txLock());
        encodeSelfCheck(img);
        encodeConfig(img);
    }

    wr16(img, kOutPrefixConst, kOutPrefixConstValue);
    wr16(img, kOutHeader, kOutHeaderMarker);
    const uint32_t n = WriteCounter.load(std::memory_order_relaxed);
    wrCounter(img, kOutCounterHi, n);
    WriteCounter.store(n + 1, std::memory_order_relaxed);
    wr16(img, kEndMarker, kEndMarkerValue);
    for (size_t i = 0; i < kOutPrefixWords; ++i)
        wr16(img, kOutPrefix + 2 * i, 0);
}
