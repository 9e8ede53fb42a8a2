// The parameter record helpers, the check value and the region clearing.
#include "api/kovra-channels.h"
#include "engine_test_util.h"

using namespace kovra_test;

namespace {

// Tests the setters that fill the shared parameter record mcu_cfg, the 16-bit check value, and the
// two routines that clear parts of the exchange image. The fixture zeroes the record under the
// queue guard, so a non-zero field comes from the test's own calls. The tests read the record as
// raw bytes through cfg(), which checks the byte layout along with the values.
class Helpers : public testing::Test
{
protected:
    void SetUp() override
    {
        resetMailboxes();
        KOVRATxQueueGuard g;
        std::memset(&mcu_cfg, 0, sizeof mcu_cfg);
    }
    const uint8_t *cfg() const { return reinterpret_cast<const uint8_t *>(&mcu_cfg); }
};

TEST_F(Helpers, StartDefaultsAreSetButNotPending)
{
    // SetUp has zeroed the record, so a second reset is needed to bring the start defaults back:
    // 0x3D090 is 250000 and 0x1C200 is 115200.
    resetMailboxes();
    KOVRATxQueueGuard g;
    EXPECT_EQ(rd32(cfg(), kCfgCan1BitRate), 0x3D090u);
    EXPECT_EQ(rd32(cfg(), kCfgCan2BitRate), 0x3D090u);
    EXPECT_EQ(rd16(cfg(), kCfgPending), 0);
    for (int u = 1; u <= 6; ++u) {
        EXPECT_EQ(rd32(cfg(), cfgUart(u) + kCfgUartBaudRate), 0x1C200u);
        EXPECT_EQ(cfg()[cfgUart(u) + kCfgUartStopBits], 2);
        EXPECT_EQ(cfg()[cfgUart(u) + kCfgUartParity], 3);
        EXPECT_EQ(rd16(cfg(), cfgUart(u) + kCfgUartUpdate), 0);
    }
}

TEST_F(Helpers, SetUartParaFillsOneGroupWithOneStopBit)
{
    // The literal offsets 68, 72, 76 and 77 check the layout apart from the named constants.
    // Parity 0x102 keeps its low byte, 2.
    EXPECT_EQ(SetUartPara(5, 9600, 0x102), 1);
    EXPECT_EQ(rd16(cfg(), 68), 1);
    EXPECT_EQ(rd32(cfg(), 72), 9600u);
    EXPECT_EQ(cfg()[76], 2);
    EXPECT_EQ(cfg()[77], 2) << "low byte of the parity";
    EXPECT_EQ(rd16(cfg(), kCfgPending), 1);
    for (int u = 1; u <= 4; ++u)
        EXPECT_EQ(rd16(cfg(), cfgUart(u) + kCfgUartUpdate), 0);
    // Comparing a copy of the whole record shows that a refused channel changes nothing, the
    // pending flag included.
    __MCU_CFG before = mcu_cfg;
    EXPECT_EQ(SetUartPara(0, 1, 1), 0);
    EXPECT_EQ(SetUartPara(7, 1, 1), 0);
    EXPECT_EQ(0, std::memcmp(&before, &mcu_cfg, sizeof before));
}

TEST_F(Helpers, SetCanParaTakesChannels1And2Only)
{
    EXPECT_EQ(SetCanPara(3, 500000), 0);
    EXPECT_EQ(SetCanPara(0, 500000), 0);
    EXPECT_EQ(rd16(cfg(), kCfgPending), 0);
    EXPECT_EQ(SetCanPara(2, 500000), 1);
    EXPECT_EQ(rd32(cfg(), kCfgCan2BitRate), 500000u);
    EXPECT_EQ(rd16(cfg(), kCfgCan2Update), 1);
    EXPECT_EQ(rd16(cfg(), kCfgCan1Update), 0);
    EXPECT_EQ(rd16(cfg(), kCfgPending), 1);
}

TEST(Crc, Modbus16WithTheValueStoredHighByteFirst)
{
    const uint8_t abc[] = {'a', 'b', 'c', 0x57, 0x49};
    const uint8_t swapped[] = {'a', 'b', 'c', 0x49, 0x57};
    const uint8_t ff[] = {0xFF, 0xFF};
    EXPECT_EQ(CRCGeneration(abc, 0), 0xFFFF);
    EXPECT_EQ(CRCGeneration(abc, 3), 0x5749);
    // The length includes the two check bytes, so 5 means three data bytes plus 0x57, 0x49. For ff
    // no data is left, and the start value 0xFFFF matches.
    EXPECT_EQ(CRCCheck(abc, 5), 1);
    EXPECT_EQ(CRCCheck(swapped, 5), 0);
    EXPECT_EQ(CRCCheck(ff, 2), 1);
    EXPECT_EQ(HightByte(0xABCD), 0xABu);
    EXPECT_EQ(LowByte(0xABCD), 0xCDu);
}

TEST_F(Helpers, ClearRegionsZeroTheirSpansOnly)
{
    uint8_t *img = PsramEncodeImage();
    // The 0xEE filler shows both a byte left uncleared and a byte cleared outside the spans, such
    // as bytes 6 to 9 here.
    std::memset(img, 0xEE, kImageSize);
    ReadCounter = 5;
    ClearReadRegion();
    EXPECT_EQ(ReadCounter, 0u);
    for (size_t i = 0; i < kImageSize; ++i) {
        const bool cleared = i < 6 || (i >= 10 && i < 34) || (i >= 36 && i < 20936);
        ASSERT_EQ(img[i], cleared ? 0 : 0xEE) << i;
    }
    std::memset(img, 0xEE, kImageSize);
    ClearWriteRegion();
    for (size_t i = 0; i < kImageSize; ++i) {
        const bool cleared = i < 2 || (i >= 6 && i < 34) || (i >= 20960 && i < kEndMarker);
        ASSERT_EQ(img[i], cleared ? 0 : 0xEE) << i;
    }
    EXPECT_EQ(rd16(img, kEndMarker), 0xEEEE) << "the end marker stays";
}

} // namespace
