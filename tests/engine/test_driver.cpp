// The bus driver over a memory file: the messages, the register values, the
// chip-in-use line, and every failure path.
#include "engine_test_util.h"

#include <fstream>
#include <iterator>

using namespace kovra_test;

namespace {

class Driver : public testing::Test
{
protected:
    void TearDown() override
    {
        nux_drv_fail_map_for_test(-1);
        imx_deinit_drv();
        unsetenv("KOVRA_MEM_DEVICE");
    }
};

const char *const kMapNames[] = {"EIM_BASE",     "CCM_CCGR_BASE", "CS0_MEM_BASE",
                                 "CS1_MEM_BASE", "IOMUXC_BASE",   "GPIO_5_BASE"};

TEST_F(Driver, StartsWithEveryMessageInOrderAndProgramsTheRegisters)
{
    MemFile mem;
    mem.use();
    mem.setIomux(kIomuxGpr1, 0xFFFF0FFF);
    mem.setCcm(kCcmCcgr6, 0x3);
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    ASSERT_EQ(rc, NUX_OK) << o.out;

    size_t at = after(o.out, "Open " + mem.path() + " sucessed:fd=", 0);
    for (const char *name : kMapNames)
        at = after(o.out, std::string("Map ") + name + " sucessed:", at);
    at = after(o.out, "IOMUX_GPR1 init 0xffff0fff\n", at);
    at = after(o.out, "IOMUX_GPR1 write val 0xffff0fc9,read back 0xffff0fc9\n", at);
    const char *eim[] = {"EIM_CS0GCR1 val 0x403204b1,read back 0x403204b1\n",
                         "EIM_CS0RCR1 val 0x12010000,read back 0x12010000\n",
                         "EIM_CS0RCR2 val 0x8,read back 0x8\n",
                         "EIM_CS0WCR1 val 0x12040040,read back 0x12040040\n",
                         "EIM_CS1GCR1 val 0x403204b1,read back 0x403204b1\n",
                         "EIM_CS1RCR1 val 0x12010000,read back 0x12010000\n",
                         "EIM_CS1RCR2 val 0x8,read back 0x8\n",
                         "EIM_CS1WCR1 val 0x12040040,read back 0x12040040\n"};
    for (const char *line : eim)
        at = after(o.out, line, at);
    EXPECT_NE(at, std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\r\n"), std::string::npos);

    EXPECT_EQ(mem.iomux(kIomuxGpr1), 0xFFFF0FC9u);
    EXPECT_EQ(mem.ccm(kCcmCcgr6), 0x1803u);
    EXPECT_EQ(mem.eim(kEimCs1Wcr1), kEimWcr1Value);
    EXPECT_EQ(mem.eim(kEimCs0Rcr2), kEimRcr2Value);
    EXPECT_EQ(mem.gpio(kGpio5Dir) & kChipInUseMask, kChipInUseMask);
}

TEST_F(Driver, ChipWindowsLineAndInvalidChip)
{
    MemFile mem;
    mem.use();
    capture([] { imx_init_drv(); });
    auto *cs0 = static_cast<uint8_t *>(imx_get_psram(0));
    auto *cs1 = static_cast<uint8_t *>(imx_get_psram(1));
    ASSERT_NE(cs0, nullptr);
    ASSERT_NE(cs1, nullptr);
    EXPECT_EQ(imx_get_psram(-1), cs1);
    cs0[100] = 0x5A;
    cs1[100] = 0xA5;
    EXPECT_EQ(mem.chip(0)[100], 0x5A) << "CS0 at its physical offset";
    EXPECT_EQ(mem.chip(1)[100], 0xA5);

    void *p = reinterpret_cast<void *>(1);
    Output o = capture([&] { p = imx_get_psram(2); });
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(o.out, "imx_get_psram:Invalid Parms\n");

    imx_lock_psram();
    EXPECT_TRUE(mem.lineHigh());
    imx_unlock_psram();
    EXPECT_FALSE(mem.lineHigh());
    imx_switch_psram();
    EXPECT_FALSE(mem.lineHigh()) << "the pulse ends low";

    EXPECT_EQ(imx_deinit_drv(), 1);
    EXPECT_EQ(imx_get_psram(0), nullptr);
    EXPECT_EQ(imx_deinit_drv(), 1);
}

TEST_F(Driver, MissingDeviceFailsWithItsMessages)
{
    setenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra.mem", 1);
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.out, "Open /nonexistent/kovra.mem failed.\r\nmap_imx_regs failed\n");
}

TEST_F(Driver, ShortMemoryFileIsRefusedBeforeAnyMapping)
{
    MemFile mem(4096);
    mem.use();
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(o.out.find("fewer than the 0x0a200000"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Open " + mem.path() + " failed.\r\nmap_imx_regs failed\n"),
              std::string::npos);
    EXPECT_EQ(o.out.find("Map "), std::string::npos);
}

bool thisMachineIsImx6()
{
    std::ifstream f("/proc/device-tree/compatible", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return s.find("fsl,imx6") != std::string::npos;
}

TEST_F(Driver, RefusesThePhysicalMemoryOfAMachineThatIsNotAnImx6)
{
    if (thisMachineIsImx6())
        GTEST_SKIP() << "this machine is an i.MX 6";
    setenv("KOVRA_MEM_DEVICE", "/dev/mem", 1);
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(o.out.find("not an i.MX 6"), std::string::npos) << o.out;
    const size_t reason = o.out.find("\r\n");
    EXPECT_EQ(o.out.substr(reason + 2), "Open /dev/mem failed.\r\nmap_imx_regs failed\n");
    EXPECT_EQ(imx_get_psram(0), nullptr);
}

TEST_F(Driver, EachFailingMappingStopsThereWithItsMessage)
{
    MemFile mem;
    mem.use();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kMapNames[i]);
        nux_drv_fail_map_for_test(i);
        int rc = 0;
        Output o = capture([&] { rc = imx_init_drv(); });
        EXPECT_EQ(rc, -1);
        size_t at = 0;
        for (int j = 0; j < i; ++j)
            at = after(o.out, std::string("Map ") + kMapNames[j] + " sucessed:", at);
        at = after(o.out, std::string("Map ") + kMapNames[i] + " failed.\n\rmap_imx_regs failed\n",
                   at);
        EXPECT_NE(at, std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("IOMUX_GPR1"), std::string::npos);
        EXPECT_EQ(imx_get_psram(0), nullptr) << "what was mapped is released";
    }
}

TEST_F(Driver, EngineStartAfterADriverFailureCreatesNoTimer)
{
    PsramEncodeDeInit();
    setenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra.mem", 1);
    Output o = capture([] { PsramEncodeInit(); });
    EXPECT_FALSE(PsramEncodeRunning());
    EXPECT_EQ(o.err.rfind("imx_init_drv() callling...\r\n: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("PsramInit failed.\n: "), std::string::npos);
    EXPECT_EQ(o.err.find("PsramEncodeInit() success."), std::string::npos);
    EXPECT_EQ(o.out.find("timer_create"), std::string::npos);
    KOVRATxQueueGuard g;
    EXPECT_EQ(mcu_cfg.Can1BitRate, 250000u) << "the defaults are set before the driver";
}

} // namespace
