// Helpers of the engine tests: a memory file that stands in for the physical
// address space, output capture, and a reset of every mailbox that starts no
// engine.
#ifndef KOVRA_ENGINE_TEST_UTIL_H
#define KOVRA_ENGINE_TEST_UTIL_H

#include "api/kovra-q580-func.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "engine/nux_drv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kovra_test {

using namespace kovra;

// A sparse file of kMemFileMinSize bytes; the test sees the chip windows and
// the GPIO5 block through its own mappings, as the simulator does.
class MemFile
{
public:
    explicit MemFile(off_t size = off_t(kMemFileMinSize))
    {
        const char *dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/kovra-engine-test-XXXXXX";
        fd_ = mkstemp(&path_[0]);
        if (fd_ < 0 || ftruncate(fd_, size) != 0)
            ADD_FAILURE() << "cannot create memory file " << path_;
        if (size < off_t(kMemFileMinSize))
            return;
        chip_[0] = map(kCs0Base, kChipWindowLen);
        chip_[1] = map(kCs1Base, kChipWindowLen);
        gpio_ = map(kGpio5Base, 4096);
        eim_ = map(kEimBase, 4096);
        iomux_ = map(kIomuxcBase, 4096);
        ccm_ = map(kCcmBase, 4096);
    }
    ~MemFile()
    {
        for (uint8_t *c : chip_)
            if (c)
                munmap(c, kChipWindowLen);
        for (uint8_t *r : {gpio_, eim_, iomux_, ccm_})
            if (r)
                munmap(r, 4096);
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    const std::string &path() const { return path_; }
    // Makes the engine use this file.
    void use() const { setenv("KOVRA_MEM_DEVICE", path_.c_str(), 1); }

    uint8_t *chip(int n) const { return chip_[n]; }
    uint32_t reg(uint8_t *block, uint32_t off) const { return rd32(block, off); }
    uint32_t gpio(uint32_t off) const { return rd32(gpio_, off); }
    uint32_t eim(uint32_t off) const { return rd32(eim_, off); }
    uint32_t iomux(uint32_t off) const { return rd32(iomux_, off); }
    uint32_t ccm(uint32_t off) const { return rd32(ccm_, off); }
    void setIomux(uint32_t off, uint32_t v) { wr32(iomux_, off, v); }
    void setCcm(uint32_t off, uint32_t v) { wr32(ccm_, off, v); }
    bool lineHigh() const { return (gpio(kGpio5Data) & kChipInUseMask) != 0; }

private:
    uint8_t *map(uint32_t base, size_t len)
    {
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(base));
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }

    std::string path_;
    int fd_ = -1;
    uint8_t *chip_[2] = {nullptr, nullptr};
    uint8_t *gpio_ = nullptr, *eim_ = nullptr, *iomux_ = nullptr, *ccm_ = nullptr;
};

struct Output {
    std::string out, err;
};

// Runs fn with standard output and standard error captured.
inline Output capture(const std::function<void()> &fn)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    fflush(stdout);
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Every mailbox and callback slot to its start value, with no engine: the
// driver is pointed at a file that does not exist.
inline void resetMailboxes()
{
    PsramEncodeDeInit();
    setenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra-q580.mem", 1);
    capture([] { KOVRA_Q580Init(); });
    std::memset(PsramEncodeImage(), 0, kImageSize);
}

// Position of `needle` in `hay` at or after `from`, or npos: for checking
// that messages come in order.
inline size_t after(const std::string &hay, const std::string &needle, size_t from)
{
    return from == std::string::npos ? std::string::npos : hay.find(needle, from);
}

// The image that an outbound pass with nothing pending must produce.
inline std::vector<uint8_t> idleImage(uint32_t counter)
{
    std::vector<uint8_t> v(kImageSize, 0);
    uint8_t *p = v.data();
    wr16(p, kOutPrefixConst, kOutPrefixConstValue);
    wr16(p, kOutHeader, kOutHeaderMarker);
    wrCounter(p, kOutCounterHi, counter);
    for (int c = 1; c <= 2; ++c)
        wr16(p, canTxRegion(c), uint16_t(kCanTxMarker + c - 1));
    for (int u = 1; u <= 6; ++u)
        wr16(p, uartTxRegion(u), uint16_t(kUartTxMarker + u - 1));
    for (int k = 1; k <= 4; ++k)
        wr16(p, ai24Cmd(k), uint16_t(kAi24CmdMarker + k - 1));
    for (int k = 1; k <= 8; ++k)
        wr16(p, ai12Cmd(k), uint16_t(kAi12CmdMarker + k - 1));
    wr16(p, kAoCmd[0], kAoCmdMarker[0]);
    wr16(p, kAoCmd[1], kAoCmdMarker[1]);
    wr16(p, kDoCmd, kDoCmdMarker);
    wr16(p, kSelfCheckCmd, kSelfCheckCmdMarker);
    wr16(p, kCfgBlock, kCfgMarker);
    wr16(p, kEndMarker, kEndMarkerValue);
    return v;
}

inline void expectImage(const uint8_t *img, const std::vector<uint8_t> &want)
{
    for (size_t i = 0; i < kImageSize; ++i)
        ASSERT_EQ(img[i], want[i]) << "first difference at offset " << i;
}

} // namespace kovra_test

#endif
