// The exchange image and the physical memory map of the KOVRA-Q580.
//
// This header is the one definition of both: every offset, marker, size and
// stride that the engine, the simulator and the tests use is declared here and
// nowhere else. Offsets are byte offsets from the start of the 30036-byte
// image, fields are little-endian; a "word" is a 16-bit field. A 32-bit
// counter kept in two words is stored high half first.
//
// Access the image only through rd16/wr16/rd32/wr32/rdf32/wrf32: they go
// through memcpy, so an unaligned field never traps on 32-bit ARM, and in a
// debug build they assert that the field lies inside the image.
#ifndef KOVRA_IMAGE_LAYOUT_H
#define KOVRA_IMAGE_LAYOUT_H

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the exchange image accessors assume a little-endian processor"
#endif

// ------------------------------------------------------------ CAN records
// The records of the CAN regions, as the API queues and delivers them and as
// they lie in the image.

// CAN transmit record, 16 bytes, as queued and as laid into the image.
typedef struct {
    uint32_t Id;     // identifier (extended format)
    uint8_t Dlc;     // data length code
    uint8_t Data[8]; // data bytes 0..7
    uint8_t Res[3];
} CanTxFrame;
static_assert(sizeof(CanTxFrame) == 16, "CAN transmit record is 16 bytes");

// CAN receive record, 20 bytes, copied unchanged from the image.
typedef struct {
    uint32_t Id;
    uint8_t Dlc;
    uint8_t Data[8];
    uint8_t Res[3];
    uint32_t TimeStamp; // reception time stamp
} CanRxFrame;
static_assert(sizeof(CanRxFrame) == 20, "CAN receive record is 20 bytes");

namespace kovra {

// ------------------------------------------------------- physical memory map
// Every base is page aligned, so each block can be mapped at its own offset
// of /dev/mem or of a memory file that stands in for it.

constexpr uint32_t kEimBase = 0x021B8000; // EIM chip-select configuration
constexpr uint32_t kEimMapLen = 0x30;
constexpr uint32_t kCcmBase = 0x020C4000; // clock control (gating registers)
constexpr uint32_t kCcmMapLen = 0x90;
constexpr uint32_t kIomuxcBase = 0x020E0000; // pin multiplexing, general purpose registers
constexpr uint32_t kIomuxcMapLen = 0x10;
constexpr uint32_t kGpio5Base = 0x020AC000;
constexpr uint32_t kGpio5MapLen = 0x10;
constexpr uint32_t kCs0Base = 0x08000000;     // window onto the CS0 chip
constexpr uint32_t kCs1Base = 0x0A000000;     // window onto the CS1 chip, 32 MiB above CS0
constexpr uint32_t kChipWindowLen = 0x200000; // 2 MiB mapped per chip
// A memory file that stands in for the physical address space reaches the
// end of the CS1 window, exactly.
constexpr uint32_t kMemFileMinSize = kCs1Base + kChipWindowLen;
static_assert(kMemFileMinSize == 0x0A200000, "memory file size");
// Every block the driver maps, {base, length}: the only places a memory file
// is ever written (common/memory_file.h), and what stand-in RAM must avoid.
constexpr uint64_t kMappedBlocks[][2] = {{kEimBase, kEimMapLen},       {kCcmBase, kCcmMapLen},
                                         {kIomuxcBase, kIomuxcMapLen}, {kGpio5Base, kGpio5MapLen},
                                         {kCs0Base, kChipWindowLen},   {kCs1Base, kChipWindowLen}};

// Where RAM standing in for the chips may lie (a test system's, named by its
// device tree): within the i.MX 6's DDR and over none of the blocks above,
// each taken as the whole pages it is mapped in. The device tree that names
// the stand-in is no witness for this: a memory node can claim any address.
constexpr uint64_t kDdrFirst = 0x10000000;
constexpr uint64_t kDdrLast = 0xFFFFFFFF;
constexpr bool standInWindowIsSafe(uint64_t base, uint64_t size)
{
    if (size == 0 || base < kDdrFirst || base > kDdrLast || size - 1 > kDdrLast - base)
        return false;
    for (const auto &b : kMappedBlocks) {
        const uint64_t first = b[0] & ~uint64_t(0xFFF);
        const uint64_t end = (b[0] + b[1] + 0xFFF) & ~uint64_t(0xFFF);
        if (base < end && first < base + size)
            return false;
    }
    return true;
}
static_assert(standInWindowIsSafe(0x4F000000, 0x200000), "RAM of the box");
static_assert(!standInWindowIsSafe(kCs0Base, kChipWindowLen), "a chip's true window");
static_assert(!standInWindowIsSafe(0xFFE00000, 0x400000), "past the DDR");

// CCM: clock gating register 6; bits 11..12 gate the EIM clock.
constexpr uint32_t kCcmCcgr6 = 0x80;
constexpr uint32_t kCcgr6EimClockOn = 0x1800;

// IOMUXC GPR1: chip selects 0..3 enabled, CS0 and CS1 with a 32 MiB window each.
constexpr uint32_t kIomuxGpr1 = 0x04;
constexpr uint32_t kGpr1CsMask = 0x7F;    // bits 0..6 cleared first
constexpr uint32_t kGpr1CsConfig = 0x249; // then bits 0, 3, 6 and 9 set

// GPIO5: data and direction registers; bit 2 is the chip-in-use line
// (high while the console works on the CS0 chip, low for CS1).
constexpr uint32_t kGpio5Data = 0x00;
constexpr uint32_t kGpio5Dir = 0x04;
constexpr uint32_t kChipInUseMask = 1u << 2;

// EIM chip-select registers, offsets from kEimBase, and the timing written.
constexpr uint32_t kEimCs0Gcr1 = 0x00;
constexpr uint32_t kEimCs0Rcr1 = 0x08;
constexpr uint32_t kEimCs0Rcr2 = 0x0C;
constexpr uint32_t kEimCs0Wcr1 = 0x10;
constexpr uint32_t kEimCs1Gcr1 = 0x18;
constexpr uint32_t kEimCs1Rcr1 = 0x20;
constexpr uint32_t kEimCs1Rcr2 = 0x24;
constexpr uint32_t kEimCs1Wcr1 = 0x28;
constexpr uint32_t kEimGcr1Value = 0x403204B1;
constexpr uint32_t kEimRcr1Value = 0x12010000;
constexpr uint32_t kEimRcr2Value = 0x00000008;
constexpr uint32_t kEimWcr1Value = 0x12040040;

// The bus those values set up, decoded for the model of the time a copy takes. GCR1: a 16-bit
// port (DSZ, bits 18..16 = 2: data on D31..16), asynchronous reads and writes (SRD, SWR = 0), 3
// clocks of chip-select recovery after each access (CSREC, bits 22..20). RCR1 and WCR1: 18 wait
// clocks per read and per write access (RWSC, WWSC, bits 29..24). The EIM clock runs at about
// 132 MHz (the clock tree's default for the slow EIM clock); a 32-bit load or store is two
// accesses of the 16-bit port.
constexpr uint32_t kEimPortSize = (kEimGcr1Value >> 16) & 7; // DSZ: 1, 2 16-bit, 3 32-bit
constexpr uint32_t kEimPortBytes = kEimPortSize >= 3 ? 4 : 2;
constexpr uint32_t kEimReadWaitClocks = (kEimRcr1Value >> 24) & 0x3F;
constexpr uint32_t kEimWriteWaitClocks = (kEimWcr1Value >> 24) & 0x3F;
constexpr uint32_t kEimRecoveryClocks = (kEimGcr1Value >> 20) & 7;
constexpr uint32_t kEimClocksPerAccess = kEimReadWaitClocks + kEimRecoveryClocks;
constexpr double kEimClockHz = 132e6;
static_assert(kEimPortBytes == 2 && kEimReadWaitClocks == 18 && kEimWriteWaitClocks == 18 &&
                  kEimRecoveryClocks == 3 && (kEimGcr1Value & 6) == 0,
              "a 16-bit asynchronous bus, 18 wait and 3 recovery clocks per access");

// The modelled time the bus takes to move `bytes` (reads and writes cost alike).
constexpr double eimBusSeconds(double bytes)
{
    return bytes / kEimPortBytes * kEimClocksPerAccess / kEimClockHz;
}

// ------------------------------------------------------------ image: overall

constexpr size_t kImageSize = 30036;
static_assert(kImageSize % 4 == 0, "image copied in aligned 32-bit words");

// Outbound prefix: four zero words, then a constant.
constexpr size_t kOutPrefix = 0;
constexpr size_t kOutPrefixWords = 4;
constexpr size_t kOutPrefixConst = 8;
constexpr uint16_t kOutPrefixConstValue = 0x119D;

// ------------------------------------------------------------ inbound area
// Written by the co-processor, read by the inbound pass.

constexpr size_t kInArea = 36;
constexpr size_t kInHeader = 36;
constexpr uint16_t kInHeaderMarker = 0xAA55;
constexpr size_t kInCounterHi = 38;
constexpr size_t kInCounterLo = 40;

// Board words: connected (non-zero = present) then status, per board.
constexpr size_t kInAi24Connected = 42;
constexpr size_t kInAi24Status = 44;
constexpr size_t kInAi12Connected = 46;
constexpr size_t kInAi12Status = 48;
constexpr size_t kInAoConnected[2] = {50, 54};
constexpr size_t kInAoStatus[2] = {52, 56};
constexpr size_t kInDo24Connected = 58;
constexpr size_t kInDo24Status = 60;

// A receive or transmit region: marker word, length word, data. The CAN and
// UART regions of one direction follow each other with one stride.
constexpr size_t kRegionMarker = 0;
constexpr size_t kRegionLength = 2;
constexpr size_t kRegionData = 4;

// CAN receive regions: length in bytes, 20-byte records.
constexpr size_t kCanChannels = 2;
constexpr size_t kCanRxRegion = 62;
constexpr size_t kCanRxStride = 1032;
constexpr size_t kCanRxDataSize = 1028;
constexpr uint16_t kCanRxMarker = 0xAA56; // + channel - 1
constexpr size_t kCanRxRecordSize = sizeof(CanRxFrame);
constexpr size_t kCanRxRegionRecords = kCanRxDataSize / kCanRxRecordSize; // 51 whole records
constexpr size_t kCanRxMaxRecordsAccepted = 410; // a length above 410 records is refused
constexpr size_t canRxRegion(int ch)
{
    return kCanRxRegion + kCanRxStride * size_t(ch - 1);
}

// UART receive regions, UART1..4 = RS485-1..4, UART5/6 = RS232-1/2.
constexpr size_t kUartChannels = 6;
constexpr size_t kRs485Ports = 4;
constexpr size_t kRs232Ports = 2;
static_assert(kRs485Ports + kRs232Ports == kUartChannels, "UART numbering");
// The ports' names, by UART number - 1: the one spelling of "RS485-1 .. RS232-2"
// for the window, the loss counter, the simulator, the factory plan and the soak driver.
constexpr const char *kUartNames[kUartChannels] = {"RS485-1", "RS485-2", "RS485-3",
                                                   "RS485-4", "RS232-1", "RS232-2"};
// The CAN channels' names, by channel - 1.
constexpr const char *kCanNames[kCanChannels] = {"CAN1", "CAN2"};
constexpr size_t kUartRxRegion = 2126;
constexpr size_t kUartRxStride = 1028;
constexpr size_t kUartRxDataSize = 1024;
constexpr uint16_t kUartRxMarker = 0xAA58; // + uart - 1
constexpr size_t kUartRxMaxBytes = 1023;
constexpr size_t uartRxRegion(int uart)
{
    return kUartRxRegion + kUartRxStride * size_t(uart - 1);
}
constexpr size_t kInReceiveEnd = 8294;

// AI-24 data blocks, channel 1..4.
constexpr size_t kAi24Channels = 4;
constexpr size_t kAi24Data = 8296;
constexpr size_t kAi24DataStride = 1056;
constexpr uint16_t kAi24DataMarker = 0xAA30; // + channel - 1
constexpr size_t kAi24DataCount = 2;
constexpr size_t kAi24DataSamples = 4;
constexpr size_t kAi24DataConfigReg = 1028;
constexpr size_t kAi24DataModeReg = 1032;
constexpr size_t kAi24DataStatusReg = 1036;
constexpr size_t kAi24DataZeroCalReg = 1040;
constexpr size_t kAi24DataFullScaleReg = 1044;
constexpr size_t kAi24DataExtGain = 1048;
constexpr size_t kAi24DataTimerHi = 1050;
constexpr size_t kAi24DataTimerLo = 1052;
constexpr size_t ai24Data(int ch)
{
    return kAi24Data + kAi24DataStride * size_t(ch - 1);
}

// AI-12 data blocks, channel 1..8.
constexpr size_t kAi12Channels = 8;
constexpr size_t kAi12Data = 12520;
constexpr size_t kAi12DataStride = 1036;
constexpr uint16_t kAi12DataMarker = 0xAA90; // + channel - 1
constexpr size_t kAi12DataCount = 2;
constexpr size_t kAi12DataSamples = 4;
constexpr size_t kAi12DataExtGain = 1028;
constexpr size_t kAi12DataTimerHi = 1030;
constexpr size_t kAi12DataTimerLo = 1032;
constexpr size_t ai12Data(int ch)
{
    return kAi12Data + kAi12DataStride * size_t(ch - 1);
}

// Sample blocks of both boards: at most 255 valid samples of the 256 slots.
constexpr size_t kSampleSlots = 256;
constexpr size_t kMaxSamples = 255;

// AO fault blocks, board 1 and 2: marker, reserved word, twelve fault words.
constexpr size_t kAoOutputs = 12;
constexpr size_t kAoBoards = 2;
constexpr size_t kAoFault[2] = {20808, 20836};
constexpr uint16_t kAoFaultMarker[2] = {0xAA23, 0xAA24};
constexpr size_t kAoFaultWords = 4;
constexpr size_t kAoFaultSize = 28;

// DI block: marker, eight input words (low byte = state).
constexpr size_t kDiBlock = 20864;
constexpr uint16_t kDiMarker = 0xAA70;
constexpr size_t kDiInputs = 20866;
constexpr size_t kDiCount = 8;

// Self-check results.
constexpr size_t kCanCheck = 20882;
constexpr uint16_t kCanCheckMarker = 0xAA71;
constexpr size_t kCanCheckCode = 20884; // + 2 × (channel - 1)
constexpr size_t kSerialCheck = 20888;
constexpr uint16_t kSerialCheckMarker = 0xAA72;
constexpr size_t kSerialCheckRs485Code = 20890; // + 2 × (port - 1), ports 1..4
constexpr size_t kSerialCheckRs232Code = 20898; // + 2 × (port - 1), ports 1..2
constexpr uint16_t kSerialCheckFail1 = 0xE001;
constexpr uint16_t kSerialCheckFail2 = 0xE002;
constexpr size_t kMemCheck = 20930;
constexpr uint16_t kMemCheckMarker = 0xAA75;
constexpr size_t kMemCheckCode = 20932;
constexpr size_t kMemCheckResult = 20934;

// The span that ClearReadRegion zeroes from the inbound header on.
constexpr size_t kInClearSize = 20900;

// A span of the image: offset and length in bytes.
struct Span {
    size_t off, len;
};

// ------------------------------------------------------------ outbound area
// Written by the outbound pass, read by the co-processor.

constexpr size_t kOutHeader = 20960;
constexpr uint16_t kOutHeaderMarker = 0x55AA;
constexpr size_t kOutCounterHi = 20962;
constexpr size_t kOutCounterLo = 20964;
constexpr size_t kOutAi24ConnectQuery = 20966;
constexpr size_t kOutAi24SyncCmd = 20968;
constexpr size_t kOutAi12ConnectQuery = 20970;
constexpr size_t kOutAoConnectQuery[2] = {20972, 20974};
constexpr size_t kOutDo24ConnectQuery = 20976;

// CAN transmit regions: length in bytes (16 × records), 16-byte records.
constexpr size_t kCanTxRegion = 20978;
constexpr size_t kTxStride = 1028; // CAN and UART transmit regions alike
constexpr size_t kCanTxDataSize = 1024;
constexpr uint16_t kCanTxMarker = 0xAA60; // + channel - 1
constexpr size_t kCanTxRecordSize = sizeof(CanTxFrame);
constexpr size_t kCanTxRegionRecords = kCanTxDataSize / kCanTxRecordSize; // 64
constexpr size_t kCanTxMaxQueued = 149; // a queue of 150 or more is dropped
constexpr size_t canTxRegion(int ch)
{
    return kCanTxRegion + kTxStride * size_t(ch - 1);
}

// UART transmit regions.
constexpr size_t kUartTxRegion = 23034;
constexpr size_t kUartTxDataSize = 1024;
constexpr uint16_t kUartTxMarker = 0xAA62; // + uart - 1
constexpr size_t kUartTxMaxBytes = 511;    // a queue of 512 bytes or more is dropped
constexpr size_t uartTxRegion(int uart)
{
    return kUartTxRegion + kTxStride * size_t(uart - 1);
}
constexpr size_t kOutTransmitEnd = 29202;

// AI-24 command blocks, channel 1..4 (60 bytes).
constexpr size_t kAi24Cmd = 29204;
constexpr size_t kAi24CmdStride = 60;
constexpr uint16_t kAi24CmdMarker = 0xAA10; // + channel - 1
constexpr size_t kAi24CmdAcq = 6;           // 1 start, 2 stop
constexpr size_t kAi24CmdIntZeroCal = 8;
constexpr size_t kAi24CmdSysZeroCal = 10;
constexpr size_t kAi24CmdIntFullCal = 12;
constexpr size_t kAi24CmdSysFullCal = 14;
constexpr size_t kAi24CmdWriteConfig = 16;
constexpr size_t kAi24CmdReadConfig = 18;
constexpr size_t kAi24CmdWriteMode = 20;
constexpr size_t kAi24CmdReadMode = 22;
constexpr size_t kAi24CmdWriteGain = 24;
constexpr size_t kAi24CmdReadGain = 26;
constexpr size_t kAi24CmdReadStatus = 28;
constexpr size_t kAi24CmdReadZeroCal = 30;
constexpr size_t kAi24CmdReadFullCal = 32;
constexpr size_t kAi24CmdConfigValue = 36;
constexpr size_t kAi24CmdModeValue = 40;
constexpr size_t kAi24CmdGainValue = 56;
constexpr size_t ai24Cmd(int ch)
{
    return kAi24Cmd + kAi24CmdStride * size_t(ch - 1);
}

// AI-12 command blocks, channel 1..8 (14 bytes).
constexpr size_t kAi12Cmd = 29444;
constexpr size_t kAi12CmdStride = 14;
constexpr uint16_t kAi12CmdMarker = 0xAA14; // + channel - 1
constexpr size_t kAi12CmdAcq = 6;
constexpr size_t kAi12CmdWriteGain = 8;
constexpr size_t kAi12CmdReadGain = 10;
constexpr size_t kAi12CmdGainValue = 12;
constexpr size_t ai12Cmd(int ch)
{
    return kAi12Cmd + kAi12CmdStride * size_t(ch - 1);
}

// Acquisition word of both command block kinds.
constexpr uint16_t kAcqStart = 1;
constexpr uint16_t kAcqStop = 2;

// AO command blocks, board 1 and 2 (124 bytes): per output an update word, a
// clear word, a fault-query word and a single-precision current in mA.
constexpr size_t kAoCmd[2] = {29556, 29680};
constexpr uint16_t kAoCmdMarker[2] = {0xAA22, 0xAA25};
constexpr size_t kAoCmdSize = 124;
constexpr size_t kAoCmdUpdate = 4;
constexpr size_t kAoCmdClear = 28;
constexpr size_t kAoCmdFaultQuery = 52;
constexpr size_t kAoCmdCurrent = 76;

// DO command block (72 bytes).
constexpr size_t kDoCmd = 29804;
constexpr uint16_t kDoCmdMarker = 0xAA80;
constexpr size_t kDoCmdDo8Update = 4;
constexpr size_t kDoCmdDo8States = 6;
constexpr size_t kDo8Outputs = 8;
constexpr size_t kDoCmdDo24Update = 22;
constexpr size_t kDoCmdDo24States = 24;
constexpr size_t kDo24Outputs = 24;

// Self-check command block (8 bytes).
constexpr size_t kSelfCheckCmd = 29876;
constexpr uint16_t kSelfCheckCmdMarker = 0xAA68;
constexpr size_t kSelfCheckCmdCan = 2;
constexpr size_t kSelfCheckCmdSerial = 4;

// Configuration block: the 100-byte channel parameter record, marker first.
constexpr size_t kCfgBlock = 29884;
constexpr uint16_t kCfgMarker = 0xAA69;
constexpr size_t kCfgSize = 100;

// Start values of the channel parameter record, set whenever the engine starts.
constexpr uint32_t kCfgStartCanBitRate = 250000;   // bit/s, both CAN channels
constexpr uint32_t kCfgStartUartBaudRate = 115200; // bit/s, every UART
constexpr uint8_t kCfgStopBits1 = 2;               // codes: 1 = 0.5, 2 = 1, 3 = 1.5, 4 = 2
constexpr uint8_t kCfgParityOdd = 3;               // codes: 1 = none, 2 = even, 3 = odd

// Offsets inside the channel parameter record (and so inside the block).
constexpr size_t kCfgPending = 2;
constexpr size_t kCfgCan1Update = 4;
constexpr size_t kCfgCan1BitRate = 8;
constexpr size_t kCfgCan2Update = 12;
constexpr size_t kCfgCan2BitRate = 16;
constexpr size_t kCfgUart = 20; // UART k group at kCfgUart + kCfgUartStride × (k - 1)
constexpr size_t kCfgUartStride = 12;
constexpr size_t kCfgUartUpdate = 0;
constexpr size_t kCfgUartBaudRate = 4;
constexpr size_t kCfgUartStopBits = 8;
constexpr size_t kCfgUartParity = 9;
constexpr size_t cfgUart(int uart)
{
    return kCfgUart + kCfgUartStride * size_t(uart - 1);
}

// End marker.
constexpr size_t kEndMarker = 30032;
constexpr uint16_t kEndMarkerValue = 0xA5A5;

// The span that ClearWriteRegion zeroes from the outbound header on: the whole
// outbound area up to, not including, the end marker.
constexpr size_t kOutClearSize = kEndMarker - kOutHeader;

// What ClearReadRegion and ClearWriteRegion zero: each its own area and
// parts of the prefix (the inbound clear keeps the word at 6 and the prefix
// constant, the outbound clear the words at 2 and 4; neither touches 34).
constexpr Span kInClearSpans[] = {{0, 6}, {10, 24}, {kInHeader, kInClearSize}};
constexpr Span kOutClearSpans[] = {{0, 2}, {6, 4}, {10, 24}, {kOutHeader, kOutClearSize}};

// ------------------------------------------------- offsets the map fixes

static_assert(kInReceiveEnd == uartRxRegion(6) + kRegionData + kUartRxDataSize, "receive area");
static_assert(canRxRegion(2) == 1094 && canRxRegion(1) + kRegionData == 66, "CAN receive");
static_assert(canRxRegion(2) + kRegionData + kCanRxDataSize == kUartRxRegion, "CAN then UART");
static_assert(uartRxRegion(3) == 4182 && uartRxRegion(6) == 7266, "UART receive regions");
static_assert(kCanRxRegionRecords == 51, "a CAN receive region holds 51 whole records");
static_assert(ai24Data(2) == 9352 && ai24Data(5) == kAi12Data, "AI-24 blocks are contiguous");
static_assert(kAi24DataSamples + 4 * kSampleSlots == kAi24DataConfigReg, "AI-24 block fields");
static_assert(kAi24DataTimerLo + 4 == kAi24DataStride, "AI-24 block size");
static_assert(ai12Data(2) == 13556 && ai12Data(9) == kAoFault[0], "AI-12 blocks are contiguous");
static_assert(kAi12DataSamples + 4 * kSampleSlots == kAi12DataExtGain, "AI-12 block fields");
static_assert(kAi12DataTimerLo + 4 == kAi12DataStride, "AI-12 block size");
static_assert(kAoFault[0] + kAoFaultSize == kAoFault[1], "AO fault blocks");
static_assert(kAoFault[1] + kAoFaultSize == kDiBlock, "DI after AO fault blocks");
static_assert(kAoFaultWords + 2 * kAoOutputs == kAoFaultSize, "AO fault block size");
static_assert(kDiInputs + 2 * kDiCount == kCanCheck, "DI block then CAN self-check");
static_assert(kCanCheckCode + 4 == kSerialCheck, "serial self-check after CAN's");
static_assert(kSerialCheckRs232Code + 4 == 20902, "serial self-check block size");
static_assert(kMemCheckResult + 2 == 20936, "data-recorder result block size");
static_assert(kInHeader + kInClearSize == 20936, "ClearReadRegion span");
static_assert(kOutDo24ConnectQuery + 2 == kCanTxRegion, "outbound header size");
static_assert(canTxRegion(2) == 22006 && canTxRegion(3) == kUartTxRegion, "CAN transmit");
static_assert(uartTxRegion(2) == 24062 && uartTxRegion(6) == 28174, "UART transmit regions");
static_assert(uartTxRegion(7) == kOutTransmitEnd, "transmit area");
static_assert(kCanTxRegionRecords == 64, "a CAN transmit region holds 64 records");
static_assert(ai24Cmd(5) == kAi12Cmd && ai24Cmd(2) == 29264, "AI-24 command blocks");
static_assert(kAi24CmdGainValue + 4 == kAi24CmdStride, "AI-24 command block size");
static_assert(ai12Cmd(9) == kAoCmd[0], "AI-12 command blocks");
static_assert(kAi12CmdGainValue + 2 == kAi12CmdStride, "AI-12 command block size");
static_assert(kAoCmd[0] + kAoCmdSize == kAoCmd[1] && kAoCmd[1] + kAoCmdSize == kDoCmd, "AO");
static_assert(kAoCmdCurrent + 4 * kAoOutputs == kAoCmdSize, "AO command block size");
static_assert(kDoCmdDo8States + 2 * kDo8Outputs == kDoCmdDo24Update, "DO-8 states");
static_assert(kDoCmd + kDoCmdDo24States + 2 * kDo24Outputs == kSelfCheckCmd, "DO block size");
static_assert(kSelfCheckCmd + 8 == kCfgBlock, "self-check command block size");
static_assert(cfgUart(6) + kCfgUartStride == 92, "UART groups of the parameter record");
static_assert(kCfgBlock + kCfgSize == 29984, "configuration block");
static_assert(kOutHeader + kOutClearSize == kEndMarker && kOutClearSize == 9072, "outbound area");
static_assert(kEndMarker + 4 == kImageSize, "end marker");

// ------------------------------------------------------ the inbound regions
// Every inbound region that a marker makes valid, in image order: where its
// marker lies, the marker, where its length or count word lies (0: it has
// none) and the largest length or count the region holds; and what of it the
// inbound pass reads: a board word that must be non-zero first (the gate), the
// fields read whenever the marker is there, and the payload the count makes
// valid with the fields that come only with it. The inbound pass takes its
// markers, counts and limits from this table and the copy-in reads a chip by
// it, so the two read the same bytes.

enum class InCount : uint8_t {
    None,      // no count: the fixed fields are all
    CanBytes,  // length in bytes of 20-byte records
    UartBytes, // byte count
    Samples,   // 32-bit samples
};

// Payload bytes the pass takes for a count word; 0 when it refuses the region.
// A CAN length past the region cannot be true: the 51 whole records the region
// holds are taken and nothing beyond them.
constexpr size_t inPayloadBytes(InCount kind, uint16_t count)
{
    switch (kind) {
    case InCount::CanBytes:
        if (count / kCanRxRecordSize == 0 || count / kCanRxRecordSize > kCanRxMaxRecordsAccepted)
            return 0;
        return count > kCanRxDataSize ? kCanRxRegionRecords * kCanRxRecordSize : count;
    case InCount::UartBytes:
        return count >= 1 && count <= kUartRxMaxBytes ? count : 0;
    case InCount::Samples:
        return count >= 1 && count <= kMaxSamples ? 4u * count : 0;
    case InCount::None:
        break;
    }
    return 0;
}

struct InRegion {
    size_t marker;
    uint16_t value;
    size_t count;
    uint16_t full;
    size_t gate;    // a board word that must be non-zero for the region to be read, or 0
    bool chained;   // read only when the family's previous region was there
    Span fixed;     // read whenever the marker is there
    InCount kind;   // what the count word counts
    size_t payload; // the first payload byte
    Span counted;   // read only when the count is taken
};

// The board words are read on every exchange, whatever they hold.
constexpr Span kInBoardWords = {kInAi24Connected, kInDo24Status + 2 - kInAi24Connected};

// Indexes into kInRegions.
constexpr size_t kInRegionHeader = 0;
constexpr size_t kInRegionCan1 = 1;
constexpr size_t kInRegionUart1 = kInRegionCan1 + kCanChannels;
constexpr size_t kInRegionAi24Ch1 = kInRegionUart1 + kUartChannels;
constexpr size_t kInRegionAi12Ch1 = kInRegionAi24Ch1 + kAi24Channels;
constexpr size_t kInRegionAo1 = kInRegionAi12Ch1 + kAi12Channels;
constexpr size_t kInRegionDi = kInRegionAo1 + kAoBoards;
constexpr size_t kInRegionCanCheck = kInRegionDi + 1;
constexpr size_t kInRegionSerialCheck = kInRegionCanCheck + 1;
constexpr size_t kInRegionMemCheck = kInRegionSerialCheck + 1;
constexpr size_t kInRegionCount = kInRegionMemCheck + 1;

// A region with fixed fields only, from `first` to `end`.
constexpr InRegion inFixedRegion(size_t at, uint16_t marker, size_t first, size_t end,
                                 size_t gate = 0)
{
    return {at, marker, 0, 0, gate, false, {first, end - first}, InCount::None, 0, {}};
}
// A CAN or UART receive region: marker, length, data.
constexpr InRegion inRxRegion(size_t at, uint16_t marker, uint16_t full, InCount kind)
{
    return {at, marker, at + kRegionLength, full, 0, false, {}, kind, at + kRegionData, {}};
}

constexpr std::array<InRegion, kInRegionCount> inRegions()
{
    std::array<InRegion, kInRegionCount> r{};
    r[kInRegionHeader] = inFixedRegion(kInHeader, kInHeaderMarker, kInCounterHi, kInCounterLo + 2);
    for (size_t i = 0; i < kCanChannels; ++i)
        r[kInRegionCan1 + i] =
            inRxRegion(canRxRegion(int(i) + 1), uint16_t(kCanRxMarker + i),
                       uint16_t(kCanRxRegionRecords * kCanRxRecordSize), InCount::CanBytes);
    for (size_t i = 0; i < kUartChannels; ++i)
        r[kInRegionUart1 + i] = inRxRegion(uartRxRegion(int(i) + 1), uint16_t(kUartRxMarker + i),
                                           uint16_t(kUartRxMaxBytes), InCount::UartBytes);
    // AI-24: the registers come with every block, the timer only with valid samples.
    for (size_t i = 0; i < kAi24Channels; ++i) {
        const size_t b = ai24Data(int(i) + 1);
        r[kInRegionAi24Ch1 + i] = {b,
                                   uint16_t(kAi24DataMarker + i),
                                   b + kAi24DataCount,
                                   uint16_t(kMaxSamples),
                                   kInAi24Connected,
                                   i > 0,
                                   {b + kAi24DataConfigReg, kAi24DataTimerHi - kAi24DataConfigReg},
                                   InCount::Samples,
                                   b + kAi24DataSamples,
                                   {b + kAi24DataTimerHi, 4}};
    }
    // AI-12: nothing of a block with an invalid count is taken, its gain included.
    for (size_t i = 0; i < kAi12Channels; ++i) {
        const size_t b = ai12Data(int(i) + 1);
        r[kInRegionAi12Ch1 + i] = {b,
                                   uint16_t(kAi12DataMarker + i),
                                   b + kAi12DataCount,
                                   uint16_t(kMaxSamples),
                                   kInAi12Connected,
                                   i > 0,
                                   {},
                                   InCount::Samples,
                                   b + kAi12DataSamples,
                                   {b + kAi12DataExtGain, kAi12DataTimerLo + 2 - kAi12DataExtGain}};
    }
    for (size_t b = 0; b < kAoBoards; ++b)
        r[kInRegionAo1 + b] =
            inFixedRegion(kAoFault[b], kAoFaultMarker[b], kAoFault[b] + kAoFaultWords,
                          kAoFault[b] + kAoFaultSize, kInAoConnected[b]);
    r[kInRegionDi] = inFixedRegion(kDiBlock, kDiMarker, kDiInputs, kDiInputs + 2 * kDiCount);
    r[kInRegionCanCheck] =
        inFixedRegion(kCanCheck, kCanCheckMarker, kCanCheckCode, kCanCheckCode + 2 * kCanChannels);
    r[kInRegionSerialCheck] = inFixedRegion(kSerialCheck, kSerialCheckMarker, kSerialCheckRs485Code,
                                            kSerialCheckRs232Code + 4);
    r[kInRegionMemCheck] =
        inFixedRegion(kMemCheck, kMemCheckMarker, kMemCheckCode, kMemCheckResult + 2);
    return r;
}
constexpr std::array<InRegion, kInRegionCount> kInRegions = inRegions();
static_assert(kInRegionCount == 27, "inbound regions");
static_assert(kInRegions[kInRegionUart1 + 2].marker == 4182, "inbound region table");
static_assert(kInRegions[kInRegionMemCheck].value == kMemCheckMarker, "inbound region table");
static_assert(kInCounterLo + 2 == kInAi24Connected && kInBoardWords.len == 20, "board words");
static_assert(inPayloadBytes(InCount::CanBytes, 1029) == 1020 &&
                  inPayloadBytes(InCount::CanBytes, 8219) == 1020 &&
                  inPayloadBytes(InCount::CanBytes, 8220) == 0 &&
                  inPayloadBytes(InCount::CanBytes, 19) == 0 &&
                  inPayloadBytes(InCount::CanBytes, 1028) == 1028,
              "CAN receive lengths");

// The largest payload a count can make valid, for the order check below.
constexpr size_t inPayloadMax(InCount kind)
{
    return kind == InCount::CanBytes    ? kCanRxDataSize
           : kind == InCount::UartBytes ? kUartRxMaxBytes
           : kind == InCount::Samples   ? 4 * kMaxSamples
                                        : 0;
}

// The copy-in reads each aligned word once by walking the table forwards: the
// regions lie in address order, the header's counter before the board words
// and these before the rest, and within a region the marker and count come
// first, then the payload, the fixed fields and the counted ones.
constexpr bool inRegionsInOrder()
{
    const InRegion &h = kInRegions[kInRegionHeader];
    if (h.fixed.off + h.fixed.len > kInBoardWords.off)
        return false;
    size_t end = kInBoardWords.off + kInBoardWords.len;
    for (size_t i = kInRegionHeader + 1; i < kInRegionCount; ++i) {
        const InRegion &r = kInRegions[i];
        if (r.marker < end)
            return false;
        size_t pos = (r.count ? r.count : r.marker) + 2;
        if (r.kind != InCount::None) {
            if (r.payload < pos)
                return false;
            pos = r.payload + inPayloadMax(r.kind);
        }
        for (const Span &s : {r.fixed, r.counted}) {
            if (s.len == 0)
                continue;
            if (s.off < pos)
                return false;
            pos = s.off + s.len;
        }
        end = pos;
    }
    return true;
}
static_assert(inRegionsInOrder(), "the inbound regions in address order");

// ----------------------------------------------------- the outbound markers
// Every marker that the outbound pass writes on every exchange, in image order.

struct Marker {
    size_t off;
    uint16_t value;
};

constexpr size_t kOutMarkerCount =
    1 + kCanChannels + kUartChannels + kAi24Channels + kAi12Channels + kAoBoards + 4;

constexpr std::array<Marker, kOutMarkerCount> outMarkers()
{
    std::array<Marker, kOutMarkerCount> m{};
    size_t n = 0;
    m[n++] = {kOutHeader, kOutHeaderMarker};
    for (size_t i = 0; i < kCanChannels; ++i)
        m[n++] = {canTxRegion(int(i) + 1), uint16_t(kCanTxMarker + i)};
    for (size_t i = 0; i < kUartChannels; ++i)
        m[n++] = {uartTxRegion(int(i) + 1), uint16_t(kUartTxMarker + i)};
    for (size_t i = 0; i < kAi24Channels; ++i)
        m[n++] = {ai24Cmd(int(i) + 1), uint16_t(kAi24CmdMarker + i)};
    for (size_t i = 0; i < kAi12Channels; ++i)
        m[n++] = {ai12Cmd(int(i) + 1), uint16_t(kAi12CmdMarker + i)};
    for (size_t b = 0; b < kAoBoards; ++b)
        m[n++] = {kAoCmd[b], kAoCmdMarker[b]};
    m[n++] = {kDoCmd, kDoCmdMarker};
    m[n++] = {kSelfCheckCmd, kSelfCheckCmdMarker};
    m[n++] = {kCfgBlock, kCfgMarker};
    m[n++] = {kEndMarker, kEndMarkerValue};
    return m;
}
constexpr std::array<Marker, kOutMarkerCount> kOutMarkers = outMarkers();
static_assert(kOutMarkers[kOutMarkerCount - 1].off == kEndMarker, "outbound marker table");

// ------------------------------------------------------------ accessors
// The image is little-endian like the processors on both sides; memcpy keeps
// every access safe whatever the alignment of the field. A debug build checks
// that the field lies inside the image (the register blocks the driver maps
// are smaller); a release build checks nothing and costs nothing.

template <typename T> inline T rdField(const uint8_t *img, size_t off)
{
    assert(off <= kImageSize - sizeof(T) && "field outside the image");
    T v;
    std::memcpy(&v, img + off, sizeof v);
    return v;
}

template <typename T> inline void wrField(uint8_t *img, size_t off, T v)
{
    assert(off <= kImageSize - sizeof(T) && "field outside the image");
    std::memcpy(img + off, &v, sizeof v);
}

inline uint16_t rd16(const uint8_t *img, size_t off)
{
    return rdField<uint16_t>(img, off);
}
inline void wr16(uint8_t *img, size_t off, uint16_t v)
{
    wrField(img, off, v);
}
inline uint32_t rd32(const uint8_t *img, size_t off)
{
    return rdField<uint32_t>(img, off);
}
inline void wr32(uint8_t *img, size_t off, uint32_t v)
{
    wrField(img, off, v);
}
inline float rdf32(const uint8_t *img, size_t off)
{
    return rdField<float>(img, off);
}
inline void wrf32(uint8_t *img, size_t off, float v)
{
    wrField(img, off, v);
}

// A 32-bit counter kept in two words, high half first.
inline uint32_t rdCounter(const uint8_t *img, size_t hiOff)
{
    return (uint32_t(rd16(img, hiOff)) << 16) | rd16(img, hiOff + 2);
}

inline void wrCounter(uint8_t *img, size_t hiOff, uint32_t v)
{
    wr16(img, hiOff, uint16_t(v >> 16));
    wr16(img, hiOff + 2, uint16_t(v & 0xFFFF));
}

} // namespace kovra

#endif
