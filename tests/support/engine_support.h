// Helpers shared by the engine tests, the end-to-end tests and the engine
// benchmark, free of any test framework: a memory file that stands in for the
// physical address space, every inbound region filled to its largest, a scope
// that silences the engine's start-up messages, and the registration of one
// receive function per channel.
#ifndef KOVRA_TESTS_ENGINE_SUPPORT_H
#define KOVRA_TESTS_ENGINE_SUPPORT_H

#include "api/kovra-q580-func.h"
#include "engine/image_layout.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace kovra_support {

using namespace kovra;

// A sparse file of `size` bytes in `dir` (TMPDIR or /tmp when null); at full
// size its owner sees the chip windows and the register blocks through its own
// mappings, as the simulator does. ok() says whether all of it was made.
class MemFile
{
public:
    explicit MemFile(off_t size = off_t(kMemFileMinSize), const char *dir = nullptr,
                     const char *prefix = "kovra-engine-test")
    {
        if (dir == nullptr) {
            const char *tmp = std::getenv("TMPDIR");
            dir = tmp && *tmp ? tmp : "/tmp";
        }
        path_ = std::string(dir) + "/" + prefix + "-XXXXXX";
        fd_ = mkstemp(&path_[0]);
        created_ = fd_ >= 0 && ftruncate(fd_, size) == 0;
        if (!created_ || size < off_t(kMemFileMinSize))
            return;
        chip_[0] = map(kCs0Base, kChipWindowLen);
        chip_[1] = map(kCs1Base, kChipWindowLen);
        gpio_ = map(kGpio5Base, kPage);
        eim_ = map(kEimBase, kPage);
        iomux_ = map(kIomuxcBase, kPage);
        ccm_ = map(kCcmBase, kPage);
        mapped_ = chip_[0] && chip_[1] && gpio_ && eim_ && iomux_ && ccm_;
    }
    ~MemFile()
    {
        for (uint8_t *c : chip_)
            if (c)
                munmap(c, kChipWindowLen);
        for (uint8_t *r : {gpio_, eim_, iomux_, ccm_})
            if (r)
                munmap(r, kPage);
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    // The file exists at its size (and, at full size, is mapped).
    bool ok() const { return created_ && (mapped_ || chip_[0] == nullptr); }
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
    static constexpr size_t kPage = 4096;
    uint8_t *map(uint32_t base, size_t len)
    {
        void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(base));
        return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }

    std::string path_;
    int fd_ = -1;
    bool created_ = false, mapped_ = false;
    uint8_t *chip_[2] = {nullptr, nullptr};
    uint8_t *gpio_ = nullptr, *eim_ = nullptr, *iomux_ = nullptr, *ccm_ = nullptr;
};

// Every inbound region of a chip valid and at its largest, every board present.
inline void fillInboundFull(uint8_t *chip)
{
    for (size_t w : {kInAi24Connected, kInAi12Connected, kInAoConnected[0], kInAoConnected[1],
                     kInDo24Connected})
        wr16(chip, w, 1);
    for (const InRegion &r : kInRegions) {
        wr16(chip, r.marker, r.value);
        if (r.count)
            wr16(chip, r.count, r.full);
    }
}

// Sends standard output and standard error to /dev/null for a scope.
class Silence
{
public:
    Silence()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = dup(1);
        err_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~Silence()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, 1);
        dup2(err_, 2);
        close(out_);
        close(err_);
    }
    Silence(const Silence &) = delete;
    Silence &operator=(const Silence &) = delete;

private:
    int out_, err_;
};

// Calls f(std::integral_constant<size_t, I>{}) for I = 0 .. N - 1, so that f
// can name one template instance per channel.
template <typename F, size_t... I> void forEachIndex(F f, std::index_sequence<I...>)
{
    (f(std::integral_constant<size_t, I>{}), ...);
}

// Registers the receive functions of every channel: uart(i), can(i), ai24(i)
// and ai12(i) return the function of channel i + 1 of their family (UART 1..4
// are RS485-1..4, UART 5 and 6 RS232-1 and RS232-2), for example
//   registerReceivers([](auto i) { return uartRx<i>; }, ...);
template <typename Uart, typename Can, typename Ai24, typename Ai12>
void registerReceivers(Uart uart, Can can, Ai24 ai24, Ai12 ai12)
{
    forEachIndex(
        [&](auto i) {
            if (i < KOVRA_RS485_CHANNEL_COUNT)
                KOVRASetRS485ChxCallback(int(i) + 1, uart(i));
            else
                KOVRASetRS232ChxCallback(int(i) + 1 - KOVRA_RS485_CHANNEL_COUNT, uart(i));
        },
        std::make_index_sequence<KOVRA_UART_CHANNEL_COUNT>());
    forEachIndex([&](auto i) { KOVRASetCanChxCallback(int(i) + 1, can(i)); },
                 std::make_index_sequence<KOVRA_CAN_CHANNEL_COUNT>());
    forEachIndex([&](auto i) { KOVRASetAI24ChxCallback(int(i) + 1, ai24(i)); },
                 std::make_index_sequence<KOVRA_AI24_CHANNEL_COUNT>());
    forEachIndex([&](auto i) { KOVRASetAI12ChxCallback(int(i) + 1, ai12(i)); },
                 std::make_index_sequence<KOVRA_AI12_CHANNEL_COUNT>());
}

} // namespace kovra_support

#endif
