// Channel parameter record, check values and region clearing.
#include "api/kovra-channels.h"
#include "engine/PsramEncode.h"
#include "engine/psram_internal.h"

#include <cstring>

using namespace kovra;

// A member moved, resized or padded differently in the structs fails the build here, so code using
// the kCfg offsets and code using the members keep addressing the same bytes.
static_assert(offsetof(__MCU_CFG, CfgPending) == kCfgPending, "mcu_cfg layout");
static_assert(offsetof(__MCU_CFG, Can1Update) == kCfgCan1Update, "mcu_cfg layout");
static_assert(offsetof(__MCU_CFG, Can1BitRate) == kCfgCan1BitRate, "mcu_cfg layout");
static_assert(offsetof(__MCU_CFG, Can2Update) == kCfgCan2Update, "mcu_cfg layout");
static_assert(offsetof(__MCU_CFG, Can2BitRate) == kCfgCan2BitRate, "mcu_cfg layout");
static_assert(offsetof(__MCU_CFG, Uart) == kCfgUart, "mcu_cfg layout");
static_assert(sizeof(__UART_CFG) == kCfgUartStride, "mcu_cfg layout");
static_assert(offsetof(__UART_CFG, UartBaudRate) == kCfgUartBaudRate, "mcu_cfg layout");
static_assert(offsetof(__UART_CFG, UartStopBits) == kCfgUartStopBits, "mcu_cfg layout");
static_assert(offsetof(__UART_CFG, UartParity) == kCfgUartParity, "mcu_cfg layout");
static_assert(sizeof(__MCU_CFG) == kCfgSize, "mcu_cfg layout");

// Only records the request in mcu_cfg, with the rate stored as given. Returns 1 for channel 1 or
// 2; another number changes nothing and returns 0.
extern "C" int SetCanPara(int channel, uint32_t rate)
{
    // Another holder of this lock sees the rate and both flags together, so the differing store
    // order of the two branches does not matter.
    std::lock_guard<std::mutex> lock(txLock());
    if (channel == 1) {
        mcu_cfg.Can1Update = 1;
        mcu_cfg.CfgPending = 1;
        mcu_cfg.Can1BitRate = rate;
        return 1;
    }
    if (channel == 2) {
        mcu_cfg.Can2BitRate = rate;
        mcu_cfg.Can2Update = 1;
        mcu_cfg.CfgPending = 1;
        return 1;
    }
    return 0;
}

extern "C" int SetUartPara(unsigned int channel, uint32_t baud, unsigned int parity)
{
    // A negative argument arrives as a huge unsigned value and is refused too, which keeps the
    // index channel - 1 within Uart.
    if (channel < 1 || channel > kUartChannels)
        return 0;
    std::lock_guard<std::mutex> lock(txLock());
    __UART_CFG &u = mcu_cfg.Uart[channel - 1];
    u.UartParity = uint8_t(parity & 0xFF);
    u.UartBaudRate = baud;
    u.UartStopBits = kCfgStopBits1; // SetUartPara always sets one stop bit
    u.UartUpdate = 1;
    mcu_cfg.CfgPending = 1;
    return 1;
}

// CRC-16 with the reflected polynomial 0xA001 and start value 0xFFFF, as in Modbus. The single
// byte 0x00 gives 0x40BF; a length of zero or less gives 0xFFFF.
extern "C" int CRCGeneration(const uint8_t *data, int length)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The last two bytes hold the CRC of those before them, high byte first: 00 40 BF passes.
extern "C" int CRCCheck(const uint8_t *data, int length)
{
    // With fewer than two bytes, data[length - 2] would lie before the buffer.
    if (length < 2)
        return 0;
    const unsigned crc = unsigned(CRCGeneration(data, length - 2));
    return (data[length - 2] == HightByte(crc) && data[length - 1] == LowByte(crc)) ? 1 : 0;
}

// Nothing is masked, so the result fits a byte only for values up to 0xFFFF: 0x12345 gives 0x123.
extern "C" unsigned int HightByte(unsigned int value)
{
    return value >> 8;
}
extern "C" unsigned int LowByte(unsigned int value)
{
    return value & 0xFF;
}

// Works on whatever image Psram points to at the call; bytes outside the listed spans keep their
// values.
extern "C" void ClearReadRegion(void)
{
    ReadCounter.store(0, std::memory_order_relaxed);
    ReadCounterLast.store(0, std::memory_order_relaxed);
    for (const Span &s : kInClearSpans)
        std::memset(Psram + s.off, 0, s.len);
}

extern "C" void ClearWriteRegion(void)
{
    for (const Span &s : kOutClearSpans)
        std::memset(Psram + s.off, 0, s.len);
}
