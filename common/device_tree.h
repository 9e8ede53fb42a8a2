// What the running kernel says about the board: whether it is an i.MX 6, and
// whether its device tree sets RAM aside as a stand-in for the dual-port RAM.
// The bus driver and kovra-sim's physical-memory mode ask the same questions
// here, of the same files, so that neither can map what the other would not.
//
// Every question takes `root`, the directory the system files lie under: ""
// for this machine, a directory of fake files for a test.
#ifndef KOVRA_DEVICE_TREE_H
#define KOVRA_DEVICE_TREE_H

#include <cstddef>
#include <cstdint>

namespace kovra {

// Reads a small system file whole, up to size - 1 bytes, and NUL-terminates
// it (a device-tree property holds NULs; a file under /proc comes in pieces).
// 0 when it cannot be read.
size_t readSystemFile(const char *path, char *buf, size_t size);

// True when the machine is an i.MX 6 of the memory map the bus driver was
// written for (6Quad, 6QuadPlus, 6DualLite, 6Solo), named exactly in its
// device tree's compatible, else its SoC id, else the Hardware line of
// /proc/cpuinfo: the first of them that is there decides. Any other i.MX 6
// (6SoloLite, 6SoloX, 6UltraLite, 6ULL, 6SLL) is refused.
bool machineIsImx6(const char *root);

// The compatible of the stand-in's node. No board's own device tree has it:
// only a test system's (an emulated board without the chips) adds it.
constexpr char kStandInCompatible[] = "kovra,dpram-stand-in";
// The least each window must hold: what the bus driver maps of a chip.
constexpr uint64_t kStandInMinWindow = 0x200000;

// Two windows of RAM set aside for the chips: a child of /reserved-memory
// whose compatible lists kStandInCompatible, that is "no-map" (the kernel
// never uses the RAM, so /dev/mem hands it out) and not disabled, whose reg
// holds exactly two page-aligned windows of at least kStandInMinWindow, each
// within the RAM of an okay memory node, that overlap neither each other, nor
// another /reserved-memory node's reg, nor anything /proc/iomem lists; and
// /reserved-memory itself as the kernel honours it (the root's cells, an
// empty ranges). Anything less is refused, and the chips stay at their true
// addresses.
struct StandIn {
    enum Verdict {
        kAccepted,
        kNoNode,          // no node with the compatible: a stock device tree
        kSeveralNodes,    // more than one: which would be meant is a guess
        kPathTooLong,     // the node's path does not fit in node[]
        kDisabled,        // status other than "okay": the kernel did not reserve it
        kNotNoMap,        // the kernel may use the RAM itself
        kMalformedReg,    // cells or reg unreadable, or of a length that is no whole window;
                          // or /reserved-memory in cells other than the root's, or without
                          // an empty ranges (the kernel then ignores it)
        kWindowCount,     // reg holds other than two windows
        kUnaligned,       // a base or a size not a multiple of the page size
        kTooSmall,        // a window smaller than kStandInMinWindow
        kOutOfReach,      // past what this program can name as a file offset
        kWindowsOverlap,  // the two windows share bytes, or share them with another
                          // /reserved-memory node's reg
        kOutsideRam,      // a window not wholly within one okay memory node's RAM
        kIomemUnreadable, // /proc/iomem missing, or its addresses hidden (not root)
        kOverlapsIomem,   // a window overlaps RAM or a device the kernel lists
    };
    Verdict verdict = kNoNode;
    uint64_t base[2] = {0, 0}; // CS0's window, then CS1's
    uint64_t size[2] = {0, 0};
    char node[512] = {}; // the node's directory, once found
    char why[1024] = {}; // one sentence, for any verdict but kAccepted and kNoNode
};

// Looks for the stand-in in the device tree under root (/proc/device-tree,
// else /sys/firmware/devicetree/base) and checks it against root's
// /proc/iomem.
StandIn findDpramStandIn(const char *root);

} // namespace kovra

#endif
