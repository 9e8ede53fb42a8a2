// Helpers of the engine tests: the shared memory file (tests/support), output
// capture, and a reset of every mailbox that starts no engine.
#ifndef KOVRA_ENGINE_TEST_UTIL_H
#define KOVRA_ENGINE_TEST_UTIL_H

#include "api/kovra-q580-func.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "engine/nux_drv.h"
#include "tests/support/engine_support.h"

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

// The shared memory file, reporting a failure to make it as a test failure.
class MemFile : public kovra_support::MemFile
{
public:
    explicit MemFile(off_t size = off_t(kMemFileMinSize)) : kovra_support::MemFile(size)
    {
        if (!ok())
            ADD_FAILURE() << "cannot create memory file " << path();
    }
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
    wrCounter(p, kOutCounterHi, counter);
    for (const Marker &m : kOutMarkers)
        wr16(p, m.off, m.value);
    return v;
}

inline void expectImage(const uint8_t *img, const std::vector<uint8_t> &want)
{
    for (size_t i = 0; i < kImageSize; ++i)
        ASSERT_EQ(img[i], want[i]) << "first difference at offset " << i;
}

} // namespace kovra_test

#endif
