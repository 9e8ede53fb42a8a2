// Moving the image between a chip and PSRAM1. The window is device memory: only aligned 32-bit
// loads and stores (the EIM splits each into two accesses of its 16-bit bus), never the wider or
// unaligned accesses a library copy may choose.
//
// The copy-in reads only what the inbound pass reads, by the same table (kInRegions): each
// block's marker and count first, then what they make valid, clamped as the pass clamps it. The
// rest of the local image stays as the exchange zeroed it, which the pass never looks at. The
// copy-out writes the whole image back, so every inbound byte on the chip is zero afterwards.
#include "engine/psram_internal.h"

#include <cstring>

namespace kovra {

namespace {

// Reads the words that hold [at, at + len) of the image, from the first word not read yet on;
// the table is walked forwards, so a word shared by two fields is read once.
class WordReader
{
public:
    WordReader(uint8_t *img, const volatile uint8_t *chip)
        : img_(img),
          // the window is page aligned
          chip_(static_cast<const volatile uint32_t *>(static_cast<const volatile void *>(chip)))
    {
    }
    void read(size_t at, size_t len)
    {
        if (len == 0)
            return;
        const size_t first = at / 4 < next_ ? next_ : at / 4;
        const size_t end = (at + len + 3) / 4;
        for (size_t i = first; i < end; ++i) {
            const uint32_t w = chip_[i];
            std::memcpy(img_ + 4 * i, &w, 4);
        }
        if (end > first) {
            words_ += end - first;
            next_ = end;
        }
    }
    size_t bytes() const { return 4 * words_; }

private:
    uint8_t *img_;
    const volatile uint32_t *chip_;
    size_t next_ = 0, words_ = 0;
};

} // namespace

size_t copyInbound(uint8_t *img, const volatile uint8_t *chip)
{
    WordReader w(img, chip);
    bool previous = false; // the family's previous region was there
    for (size_t i = 0; i < kInRegionCount; ++i) {
        const InRegion &r = kInRegions[i];
        if (i == kInRegionHeader + 1)
            w.read(kInBoardWords.off, kInBoardWords.len); // the gates of the regions after it
        if ((r.chained && !previous) || (r.gate != 0 && rd16(img, r.gate) == 0)) {
            previous = false;
            continue;
        }
        w.read(r.marker, (r.count ? r.count : r.marker) + 2 - r.marker);
        previous = rd16(img, r.marker) == r.value;
        if (!previous)
            continue;
        const size_t payload = r.count ? inPayloadBytes(r.kind, rd16(img, r.count)) : 0;
        w.read(r.payload, payload);
        w.read(r.fixed.off, r.fixed.len);
        if (payload != 0)
            w.read(r.counted.off, r.counted.len);
    }
    return w.bytes();
}

size_t copyWholeIn(uint8_t *img, const volatile uint8_t *chip)
{
    auto *src = static_cast<const volatile uint32_t *>(static_cast<const volatile void *>(chip));
    for (size_t i = 0; i < kImageSize / 4; ++i) {
        const uint32_t w = src[i];
        std::memcpy(img + 4 * i, &w, 4);
    }
    return kImageSize;
}

size_t copyOut(volatile uint8_t *chip, const uint8_t *img)
{
    auto *dst = static_cast<volatile uint32_t *>(static_cast<volatile void *>(chip));
    for (size_t i = 0; i < kImageSize / 4; ++i) {
        uint32_t w;
        std::memcpy(&w, img + 4 * i, 4);
        dst[i] = w;
    }
    return kImageSize;
}

} // namespace kovra
