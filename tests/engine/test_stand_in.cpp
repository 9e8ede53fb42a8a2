// The dual-port RAM stand-in's gate over fake system roots: the one tree that
// passes every rule, and one refusal for each rule broken. A stock device
// tree (no node) must say nothing at all.
#include "common/device_tree.h"
#include "engine/image_layout.h"
#include "engine/nux_drv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using kovra::StandIn;
namespace fs = std::filesystem;

// Packs each value as one device-tree cell, 32 bits with the high byte first: cells({0x4F000000})
// is the four bytes 4F 00 00 00. A 64-bit address or size is given as two values, the high half
// first.
std::string cells(const std::vector<uint32_t> &values)
{
    std::string s;
    for (uint32_t v : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(char((v >> shift) & 0xFF));
    return s;
}

// A fake root: a device tree as the kernel shows it (one file per property)
// and /proc/iomem. It starts as the box's tree, which passes every rule.
class FakeRoot
{
public:
    // `deeper` puts the root below the temporary directory, for paths longer
    // than a buffer of the gate's.
    explicit FakeRoot(const std::string &deeper = "")
    {
        // mkdtemp writes the chosen name over the Xs, so the template has to be a writable array.
        // top_ keeps that directory for the destructor while root_ may lie deeper; removing root_
        // alone would leave the directories above it behind.
        char dir[] = "/tmp/kovra-stand-in-root-XXXXXX";
        if (mkdtemp(dir) != nullptr) {
            top_ = dir;
            root_ = top_ + deeper;
        }
        tree = "/proc/device-tree";
        // One cell each for address and size, here at the root and again under /reserved-memory.
        // The two pairs have to agree, or the gate refuses the node.
        write(tree + "/#address-cells", cells({1}));
        write(tree + "/#size-cells", cells({1}));
        // The length is spelled out because a std::string made from the bare literal would stop at
        // the NUL, and the NUL belongs to the value: six letters and the NUL make 7.
        write(tree + "/memory@10000000/device_type", std::string("memory\0", 7));
        // RAM runs from 0x10000000 for 1 GiB, so its last byte is 0x4FFFFFFF and both windows lie
        // near its top.
        write(tree + "/memory@10000000/reg", cells({0x10000000, 0x40000000}));
        reserved("#address-cells", cells({1}));
        reserved("#size-cells", cells({1}));
        // A property without a value is an empty file. An empty ranges says that child addresses
        // are the parent's own, so the reg below it needs no translation.
        reserved("ranges", "");
        reserved("linux,cma/compatible", std::string("shared-dma-pool\0", 16));
        reserved("linux,cma/reusable", "");
        // This neighbour has a size but no reg, so it claims no fixed range. It must not count
        // against the windows, or the box's own tree would be refused.
        reserved("linux,cma/size", cells({0x4000000}));
        node("compatible", std::string("kovra,dpram-stand-in\0", 21));
        node("no-map", "");
        // Two windows of 2 MiB, back to back: 0x4F000000 to 0x4F1FFFFF, then 0x4F200000 to
        // 0x4F3FFFFF. Windows that touch are accepted; only shared bytes are an overlap.
        node("reg", cells({0x4F000000, 0x200000, 0x4F200000, 0x200000}));
        // System RAM stops at 4effffff and resumes at 4f400000: the hole between is exactly the
        // two windows, since no-map memory is not listed as System RAM. The text stays in this
        // member until check() writes it, so a case can still replace it or add lines.
        iomem = "00000000-00017fff : 0.sram\n"
                "02000000-020fffff : 2000000.bus\n"
                "  020ac000-020affff : 20ac000.gpio gpio@20ac000\n"
                "08000000-09ffffff : 21b8000.memory-controller\n"
                "10000000-4effffff : System RAM\n"
                "  10008000-10ffffff : Kernel code\n"
                "4f400000-4fffffff : System RAM\n";
    }
    ~FakeRoot()
    {
        if (!top_.empty())
            fs::remove_all(top_);
    }

    void top(const std::string &rel, const std::string &bytes) { write(tree + "/" + rel, bytes); }
    // A rel that starts with ../ lands beside /reserved-memory: ../memory@10000000/reg is the reg
    // of the root's memory node.
    void reserved(const std::string &rel, const std::string &bytes)
    {
        write(tree + "/reserved-memory/" + rel, bytes);
    }
    void node(const std::string &prop, const std::string &bytes)
    {
        reserved("dpram@4f000000/" + prop, bytes);
    }
    // Removes one property, or a node with everything below it; an empty rel takes
    // /reserved-memory as a whole. remove_all does not complain about a path that is not there, so
    // a misspelt rel leaves the tree as it was and shows up only as a wrong verdict.
    void drop(const std::string &rel) { fs::remove_all(root_ + tree + "/reserved-memory/" + rel); }
    void moveTree(const std::string &to)
    {
        // rename does not create directories, so the new parent has to exist first. tree changes
        // last because the rename still needs the old place, and later writes then go to the new
        // one.
        fs::create_directories(fs::path(root_ + to).parent_path());
        fs::rename(root_ + tree, root_ + to);
        tree = to;
    }

    StandIn check()
    {
        // Written this late so that it holds whatever the case made of iomem. An emptied iomem
        // still produces a file when there is none yet, so the gate then finds an empty
        // /proc/iomem. A second call with iomem emptied since would leave the earlier file alone.
        if (!iomem.empty() || !fs::exists(root_ + "/proc/iomem"))
            write("/proc/iomem", iomem);
        return kovra::findDpramStandIn(root_.c_str());
    }
    const std::string &root() const { return root_; }

    std::string tree;
    std::string iomem;

private:
    void write(const std::string &rel, const std::string &bytes)
    {
        // The strings are joined before they become a path: rel begins with a slash, and the /
        // operator of fs::path would drop the root in front of it and write to the machine's own
        // tree.
        const fs::path p = root_ + rel;
        fs::create_directories(p.parent_path());
        // Opening the stream truncates the file, so setting a property again replaces the value
        // the constructor gave it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string top_;
    std::string root_;
};

struct Case {
    const char *name;
    // Applied to a FakeRoot made for this case alone and before check(), so each case starts from
    // the accepted tree and none sees the changes of another.
    std::function<void(FakeRoot &)> change;
    StandIn::Verdict verdict;
};

// Every change here keeps window 0 at 0x4F000000 and the node's name as it is, which lets one set
// of expectations after check() serve the whole table.
TEST(StandIn, TheBoxTreeIsAcceptedWhereverTheKernelShowsIt)
{
    const Case cases[] = {
        {"as /proc/device-tree shows it", [](FakeRoot &) {}, StandIn::kAccepted},
        {"under /sys/firmware/devicetree/base",
         [](FakeRoot &r) { r.moveTree("/sys/firmware/devicetree/base"); }, StandIn::kAccepted},
        {"our compatible second in the list",
         [](FakeRoot &r) {
             r.node("compatible", std::string("acme,ram\0kovra,dpram-stand-in\0", 30));
         },
         StandIn::kAccepted},
        {"status okay", [](FakeRoot &r) { r.node("status", std::string("okay\0", 5)); },
         StandIn::kAccepted},
        // The kernel reads the first string alone, however much follows it.
        {"status okay, then more than a buffer holds",
         [](FakeRoot &r) {
             r.node("status", std::string("okay\0", 5) + std::string(300, 'x') + '\0');
             // The memory node's status is read by the same rule, and "ok" counts as "okay". If it
             // were taken as disabled, the RAM would be gone and the verdict would be kOutsideRam.
             r.top("memory@10000000/status", std::string("ok\0", 3) + std::string(300, 'x'));
         },
         StandIn::kAccepted},
        {"our compatible after 2 KiB of others",
         [](FakeRoot &r) {
             r.node("compatible",
                    std::string(2048, 'a') + std::string("\0kovra,dpram-stand-in\0", 22));
         },
         StandIn::kAccepted},
        {"RAM in two banks, the windows in the second",
         [](FakeRoot &r) {
             // Bank one is 0x10000000 to 0x1FFFFFFF and bank two 0x40000000 to 0x4FFFFFFF. The
             // windows are in the second, so a gate that looked at the first entry of reg alone
             // would refuse them.
             r.reserved("../memory@10000000/reg",
                        cells({0x10000000, 0x10000000, 0x40000000, 0x10000000}));
         },
         StandIn::kAccepted},
        {"two cells of address and of size",
         [](FakeRoot &r) {
             // The cell counts decide how every reg is cut up, so the root's and the
             // reserved-memory's change together, and the memory node's reg and the windows' are
             // rewritten to match.
             r.top("#address-cells", cells({2}));
             r.top("#size-cells", cells({2}));
             r.top("memory@10000000/reg", cells({0, 0x10000000, 0, 0x40000000}));
             r.reserved("#address-cells", cells({2}));
             r.reserved("#size-cells", cells({2}));
             // The windows also differ in size: 4 MiB from 0x4F000000, then 2 MiB from 0x4F400000,
             // ending at 0x4F5FFFFF. That is why the iomem text below resumes System RAM at
             // 4f600000.
             r.node("reg", cells({0, 0x4F000000, 0, 0x400000, 0, 0x4F400000, 0, 0x200000}));
             r.iomem = "10000000-4effffff : System RAM\n4f600000-4fffffff : System RAM\n";
         },
         StandIn::kAccepted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRoot root;
        ASSERT_FALSE(root.root().empty());
        c.change(root);
        const StandIn s = root.check();
        EXPECT_EQ(s.verdict, c.verdict) << s.why;
        EXPECT_EQ(s.base[0], 0x4F000000u);
        EXPECT_GE(s.size[0], kovra::kStandInMinWindow);
        EXPECT_GT(s.base[1], s.base[0]);
        // Searched for and not compared whole, because the path around it differs from run to run
        // with the temporary directory, and from case to case with the place of the tree.
        EXPECT_NE(std::string(s.node).find("/reserved-memory/dpram@4f000000"), std::string::npos);
    }
}

// Some changes break more than one rule, and the verdict expected then fixes the order of the
// checks: the windows are counted and checked for alignment before they are compared with
// anything, and RAM is checked before iomem. Where a case has to disturb the tree elsewhere, the
// other properties are made to fit, so that the rule in its name is the one that answers.
TEST(StandIn, EachBrokenRuleIsRefusedAndSaysWhich)
{
    const Case cases[] = {
        {"a stock tree: no reserved memory", [](FakeRoot &r) { r.drop(""); }, StandIn::kNoNode},
        {"no node of ours", [](FakeRoot &r) { r.drop("dpram@4f000000"); }, StandIn::kNoNode},
        {"wrong compatible",
         [](FakeRoot &r) { r.node("compatible", std::string("kovra,dpram\0", 12)); },
         StandIn::kNoNode},
        {"a longer compatible that begins with ours",
         [](FakeRoot &r) { r.node("compatible", std::string("kovra,dpram-stand-in-v2\0", 24)); },
         StandIn::kNoNode},
        {"a node outside /reserved-memory",
         [](FakeRoot &r) {
             r.drop("dpram@4f000000");
             // The node itself looks like ours, with the right compatible and no-map; its place in
             // the tree is all that rules it out.
             r.reserved("../dpram@4f000000/compatible", std::string("kovra,dpram-stand-in\0", 21));
             r.reserved("../dpram@4f000000/no-map", "");
         },
         StandIn::kNoNode},
        {"two nodes of ours",
         [](FakeRoot &r) {
             // The second node has neither reg nor no-map. The compatible alone makes it count, so
             // the verdict is about the number of nodes and not about what this one lacks.
             r.reserved("dpram@5f000000/compatible", std::string("kovra,dpram-stand-in\0", 21));
         },
         StandIn::kSeveralNodes},
        {"a second node of ours behind a compatible longer than 1 KiB",
         [](FakeRoot &r) {
             r.reserved("dpram@5f000000/compatible",
                        std::string(2048, 'a') + std::string("\0kovra,dpram-stand-in\0", 22));
         },
         StandIn::kSeveralNodes},
        {"a first status string longer than a buffer, beginning with okay",
         [](FakeRoot &r) { r.node("status", "okay" + std::string(300, 'x') + '\0'); },
         StandIn::kDisabled},
        {"disabled", [](FakeRoot &r) { r.node("status", std::string("disabled\0", 9)); },
         StandIn::kDisabled},
        {"status disabled then okay (the kernel reads only the first string)",
         [](FakeRoot &r) { r.node("status", std::string("disabled\0okay\0", 14)); },
         StandIn::kDisabled},
        {"status empty", [](FakeRoot &r) { r.node("status", ""); }, StandIn::kDisabled},
        {"compatible cut off at the buffer: -v2 read as ours",
         [](FakeRoot &r) {
             r.node("compatible",
                    std::string(1002, 'a') + std::string("\0kovra,dpram-stand-in-v2\0", 25));
         },
         StandIn::kNoNode},
        {"compatible without its NUL",
         [](FakeRoot &r) { r.node("compatible", "kovra,dpram-stand-in"); }, StandIn::kNoNode},
        {"reserved-memory cells differ from the root's (the kernel ignores the node)",
         [](FakeRoot &r) {
             r.reserved("#address-cells", cells({2}));
             // The reg is well formed for two address cells and one size cell, two entries of
             // three cells each. Only the disagreement with the root's single address cell is left
             // to refuse.
             r.node("reg", cells({0, 0x4F000000, 0x200000, 0, 0x4F200000, 0x200000}));
         },
         StandIn::kMalformedReg},
        {"reserved-memory without ranges (the kernel ignores the node)",
         [](FakeRoot &r) { r.drop("ranges"); }, StandIn::kMalformedReg},
        {"reserved-memory with a ranges that translates",
         [](FakeRoot &r) {
             // One entry of child address 0, parent address 0x10000000 and length 0x40000000:
             // child addresses would be shifted up by 0x10000000, so the numbers in reg would no
             // longer be the physical ones.
             r.reserved("ranges", cells({0, 0x10000000, 0x40000000}));
         },
         StandIn::kMalformedReg},
        {"reg longer than two windows can be",
         [](FakeRoot &r) { r.node("reg", std::string(200, '\0')); }, StandIn::kMalformedReg},
        {"not no-map", [](FakeRoot &r) { r.drop("dpram@4f000000/no-map"); }, StandIn::kNotNoMap},
        {"one window",
         [](FakeRoot &r) {
             // 4 MiB from 0x4F000000 covers the same bytes as the two usual windows together, but
             // a single entry cannot say where the second chip's window begins.
             r.node("reg", cells({0x4F000000, 0x400000}));
         },
         StandIn::kWindowCount},
        {"three windows",
         [](FakeRoot &r) {
             // The third window would also run into the System RAM at 4f400000, yet the count is
             // what has to be reported.
             r.node("reg",
                    cells({0x4F000000, 0x200000, 0x4F200000, 0x200000, 0x4F400000, 0x200000}));
         },
         StandIn::kWindowCount},
        {"reg of no whole window",
         [](FakeRoot &r) {
             // Three cells are 12 bytes, while one window takes 8 with one cell each for address
             // and size. The half entry refuses the whole reg; it is not dropped to leave one
             // window.
             r.node("reg", cells({0x4F000000, 0x200000, 0x4F200000}));
         },
         StandIn::kMalformedReg},
        {"reg empty", [](FakeRoot &r) { r.node("reg", ""); }, StandIn::kMalformedReg},
        {"reg missing", [](FakeRoot &r) { r.drop("dpram@4f000000/reg"); }, StandIn::kMalformedReg},
        {"no #size-cells", [](FakeRoot &r) { r.drop("#size-cells"); }, StandIn::kMalformedReg},
        {"#address-cells of 3", [](FakeRoot &r) { r.reserved("#address-cells", cells({3})); },
         StandIn::kMalformedReg},
        {"unaligned base",
         [](FakeRoot &r) {
             // 0x800 is half a 4 KiB page. Moved up by that much, window 0 also ends at
             // 0x4F2007FF, inside window 1, so alignment has to be checked before overlap for this
             // verdict.
             r.node("reg", cells({0x4F000800, 0x200000, 0x4F200000, 0x200000}));
         },
         StandIn::kUnaligned},
        {"unaligned size",
         [](FakeRoot &r) {
             r.node("reg", cells({0x4F000000, 0x200000, 0x4F200000, 0x200800}));
         },
         StandIn::kUnaligned},
        {"too small",
         [](FakeRoot &r) {
             // 1 MiB for window 0, half of what the box's tree gives it. The size rule holds for
             // each window, so the full 2 MiB of window 1 does not help.
             r.node("reg", cells({0x4F000000, 0x100000, 0x4F200000, 0x200000}));
         },
         StandIn::kTooSmall},
        {"past 32 bits",
         [](FakeRoot &r) {
             r.top("#address-cells", cells({2}));
             r.reserved("#address-cells", cells({2}));
             // Read as two address cells and one size cell, window 1 has the base 0x1_00000000,
             // exactly 4 GiB. Keeping only the low half would turn it into address 0.
             r.node("reg", cells({0, 0x4F000000, 0x200000, 1, 0, 0x200000}));
         },
         StandIn::kOutOfReach},
        {"the windows overlap",
         [](FakeRoot &r) {
             // Window 0 now ends at 0x4F3FFFFF and so contains all of window 1.
             r.node("reg", cells({0x4F000000, 0x400000, 0x4F200000, 0x200000}));
         },
         StandIn::kWindowsOverlap},
        {"another no-map reserved node inside window 0",
         [](FakeRoot &r) {
             // The fake iomem shows nothing at this range, so only the other reserved nodes in the
             // tree can reveal that half of window 0 is taken.
             r.reserved("optee@4f000000/reg", cells({0x4F000000, 0x100000}));
             r.reserved("optee@4f000000/no-map", "");
         },
         StandIn::kWindowsOverlap},
        {"another reserved node whose end passes 2^64 (two size cells)",
         [](FakeRoot &r) {
             r.top("#address-cells", cells({2}));
             r.top("#size-cells", cells({2}));
             r.top("memory@10000000/reg", cells({0, 0x10000000, 0, 0x40000000}));
             r.reserved("#address-cells", cells({2}));
             r.reserved("#size-cells", cells({2}));
             // Without this rewrite the old reg would be cut into two-cell values, and the case
             // would fail on its windows before the neighbour is looked at.
             r.node("reg", cells({0, 0x4F000000, 0, 0x200000, 0, 0x4F200000, 0, 0x200000}));
             // From 1 GiB on, all of it: taken modulo 2^64 it would end below 1 GiB.
             r.reserved("fw@40000000/reg", cells({0, 0x40000000, 0xFFFFFFFF, 0xFFFFF000}));
         },
         StandIn::kWindowsOverlap},
        {"another reserved node's second range meets window 1's last byte",
         [](FakeRoot &r) {
             // The first range, at 0x40000000, is clear of both windows. The second ends at
             // 0x4F3FFFFF, so the case is caught only if every range of the neighbour is read and
             // the last byte is counted in.
             r.reserved("fw@40000000/reg", cells({0x40000000, 0x1000, 0x4F3FF000, 0x1000}));
         },
         StandIn::kWindowsOverlap},
        {"overlaps System RAM", [](FakeRoot &r) { r.iomem = "10000000-4fffffff : System RAM\n"; },
         StandIn::kOverlapsIomem},
        {"its last byte is a device's first",
         [](FakeRoot &r) { r.iomem += "4f3fffff-4f400fff : 4f3fffff.foo\n"; },
         StandIn::kOverlapsIomem},
        {"a nested entry overlaps",
         [](FakeRoot &r) { r.iomem += "40000000-5fffffff : bus\n  4f1ff000-4f200fff : dev\n"; },
         StandIn::kOverlapsIomem},
        {"starts within reach, ends past 4 GiB",
         [](FakeRoot &r) {
             r.top("memory@10000000/reg", cells({0x10000000, 0xF0000000}));
             // Window 1 starts 2 MiB below 4 GiB and is 4 MiB long. Its base fits in 32 bits, so
             // the end has to be checked too, in arithmetic wide enough not to wrap.
             r.node("reg", cells({0x4F000000, 0x200000, 0xFFE00000, 0x400000}));
         },
         StandIn::kOutOfReach},
        {"the chips' true addresses",
         [](FakeRoot &r) {
             // Both windows lie below the start of RAM at 0x10000000. Window 0 also meets the
             // memory-controller entry in iomem, but RAM is checked first.
             r.node("reg", cells({0x08000000, 0x200000, 0x0A000000, 0x200000}));
         },
         StandIn::kOutsideRam},
        {"past the end of RAM, where iomem lists nothing",
         [](FakeRoot &r) {
             // RAM ends with byte 0x4FFFFFFF, so window 1 starts on the first address behind it.
             // An iomem without an entry there is no proof of memory.
             r.node("reg", cells({0x4F000000, 0x200000, 0x50000000, 0x200000}));
         },
         StandIn::kOutsideRam},
        {"no memory node",
         [](FakeRoot &r) { fs::remove_all(r.root() + r.tree + "/memory@10000000"); },
         StandIn::kOutsideRam},
        {"memory node disabled",
         [](FakeRoot &r) { r.top("memory@10000000/status", std::string("disabled\0", 9)); },
         StandIn::kOutsideRam},
        {"a node named memory that is not RAM",
         [](FakeRoot &r) { r.reserved("../memory@10000000/device_type", std::string("cpu\0", 4)); },
         StandIn::kOutsideRam},
        {"iomem hidden from all but root",
         [](FakeRoot &r) {
             // The kernel shows zeros for the addresses to readers without the privilege. Taken as
             // real ranges they would overlap nothing, and the windows would pass without having
             // been compared with anything.
             r.iomem = "00000000-00000000 : 0.sram\n00000000-00000000 : System RAM\n";
         },
         StandIn::kIomemUnreadable},
        {"iomem missing", [](FakeRoot &r) { r.iomem.clear(); }, StandIn::kIomemUnreadable},
        {"iomem with a NUL, a window's owner after it",
         [](FakeRoot &r) { r.iomem += std::string("\0", 1) + "4f000000-4f3fffff : fw\n"; },
         StandIn::kIomemUnreadable},
        {"iomem longer than can be read whole",
         [](FakeRoot &r) {
             // The repeated line is far from both windows, so the length alone is at fault: an
             // owner of a window could stand in the part that was not read.
             while (r.iomem.size() < 256 * 1024)
                 r.iomem += "  020ac000-020affff : 20ac000.gpio gpio@20ac000\n";
         },
         StandIn::kIomemUnreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRoot root;
        ASSERT_FALSE(root.root().empty());
        c.change(root);
        const StandIn s = root.check();
        EXPECT_EQ(s.verdict, c.verdict) << s.why;
        if (c.verdict == StandIn::kNoNode) {
            // A box without the node is the normal case, so there must be no reason text for the
            // caller to print.
            EXPECT_STREQ(s.why, "") << "a stock tree is not worth a line";
        } else {
            // The address after the @ is left out of the search, since with two nodes of ours
            // either one may be the one named.
            EXPECT_NE(std::string(s.why).find("/reserved-memory/dpram@"), std::string::npos)
                << s.why;
            EXPECT_NE(std::string(s.why).find("refused: "), std::string::npos) << s.why;
        }
    }
}

// A node whose path does not fit the gate's buffer is still counted: a second
// node of ours must not hide behind it, and alone it is refused, not skipped.
TEST(StandIn, ANodePathTooLongToHoldIsCountedAndRefused)
{
    // 250 characters, within the 255 bytes Linux allows for one file name, so the length of the
    // path has to come from the directories above as well.
    const std::string longName = "dpram@" + std::string(244, 'a');
    const Case cases[] = {
        {"alone",
         [&](FakeRoot &r) {
             r.drop("dpram@4f000000");
             r.reserved(longName + "/compatible", std::string("kovra,dpram-stand-in\0", 21));
             r.reserved(longName + "/no-map", "");
             // Compatible, no-map and windows are those of the accepted node, so nothing but the
             // length of the path is left to refuse.
             r.reserved(longName + "/reg", cells({0x4F000000, 0x200000, 0x4F200000, 0x200000}));
         },
         StandIn::kPathTooLong},
        {"beside one that fits",
         [&](FakeRoot &r) {
             r.reserved(longName + "/compatible", std::string("kovra,dpram-stand-in\0", 21));
         },
         StandIn::kSeveralNodes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A directory of 200 letters above the tree. The path of the long node comes to more than
        // 500 characters with it, while that of dpram@4f000000 stays below 300 and still fits.
        FakeRoot root("/" + std::string(200, 'b'));
        ASSERT_FALSE(root.root().empty());
        c.change(root);
        const StandIn s = root.check();
        EXPECT_EQ(s.verdict, c.verdict) << s.why;
        EXPECT_NE(std::string(s.why).find("/reserved-memory/dpram@"), std::string::npos) << s.why;
    }
}

// What the driver maps where: only the two chip windows ever move, and only
// into a stand-in the gate accepts that also lies in the i.MX 6's RAM, clear
// of its blocks; anything else keeps every true address.
TEST(StandIn, TheDriverMovesOnlyTheChipWindowsAndOnlyIntoSafeRam)
{
    using kovra::kCs0Base;
    using kovra::kCs1Base;
    struct Placement {
        const char *name;
        std::function<void(FakeRoot &)> change;
        // True stands for /dev/mem, where the addresses are physical ones; false for an ordinary
        // file, which keeps the true addresses even beside a tree the gate accepts.
        bool physical;
        unsigned long long cs0, cs1;
    };
    const Placement cases[] = {
        {"the box's tree on /dev/mem", [](FakeRoot &) {}, true, 0x4F000000, 0x4F200000},
        {"a memory file", [](FakeRoot &) {}, false, kCs0Base, kCs1Base},
        {"a stock tree", [](FakeRoot &r) { r.drop(""); }, true, kCs0Base, kCs1Base},
        {"a refused stand-in", [](FakeRoot &r) { r.node("status", std::string("disabled\0", 9)); },
         true, kCs0Base, kCs1Base},
        {"a memory node that lies: windows in the EIM space",
         [](FakeRoot &r) {
             // The node claims RAM from address 0, so windows at 0x0C000000 and 0x0E000000 count
             // as inside it and iomem lists nothing there. The driver has to know for itself that
             // DDR starts at 0x10000000.
             r.top("memory@10000000/reg", cells({0x00000000, 0x50000000}));
             r.node("reg", cells({0x0C000000, 0x200000, 0x0E000000, 0x200000}));
             r.iomem = "10000000-4effffff : System RAM\n";
         },
         true, kCs0Base, kCs1Base},
        {"a memory node that lies: window 0 on the true CS0",
         [](FakeRoot &r) {
             r.top("memory@10000000/reg", cells({0x00000000, 0x50000000}));
             // Window 1 would be acceptable on its own, but the expected result keeps both true
             // addresses: the two windows move together or not at all.
             r.node("reg", cells({0x08000000, 0x200000, 0x4F200000, 0x200000}));
             // The memory-controller line at 08000000 is left out on purpose. With it the gate
             // would refuse window 0 over iomem, and the driver's own check would not be reached.
             r.iomem = "10000000-4effffff : System RAM\n4f400000-4fffffff : System RAM\n";
         },
         true, kCs0Base, kCs1Base},
    };
    // In the order in which nux_drv_place_mappings fills bases; entries 2 and 3 are the two chip
    // windows, the only ones a case may expect elsewhere.
    const unsigned long long truth[6] = {kovra::kEimBase, kovra::kCcmBase,    kCs0Base,
                                         kCs1Base,        kovra::kIomuxcBase, kovra::kGpio5Base};
    for (const Placement &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRoot root;
        ASSERT_FALSE(root.root().empty());
        c.change(root);
        root.check(); // writes /proc/iomem
        unsigned long long bases[6] = {};
        nux_drv_place_mappings(root.root().c_str(), c.physical, bases);
        for (int i = 0; i < 6; ++i) {
            const unsigned long long want = i == 2 ? c.cs0 : i == 3 ? c.cs1 : truth[i];
            EXPECT_EQ(bases[i], want) << "mapping " << i;
        }
    }
}

TEST(StandIn, OnlyTheDdrClearOfEveryBlockIsSafe)
{
    struct Window {
        uint64_t base, size;
        bool safe;
    };
    // The edges of DDR are 0x10000000 and 4 GiB. 2 MiB from 0xFFE00000 end exactly at 4 GiB and
    // pass, 4 MiB from there do not; 0x0FE00000 ends just below DDR and 0x0FF00000 straddles its
    // start, and both fail. A window of size 0 is refused although its base is good.
    const Window cases[] = {
        {0x4F000000, 0x200000, true},
        {0x10000000, 0x200000, true},
        {0xFFE00000, 0x200000, true},
        {0x0FE00000, 0x200000, false},
        {0x0FF00000, 0x200000, false},
        {0xFFE00000, 0x400000, false},
        {0x100000000ull, 0x200000, false},
        {kovra::kCs0Base, 0x200000, false},
        {kovra::kCs1Base, 0x200000, false},
        {kovra::kGpio5Base & ~0xFFFu, 0x200000, false},
        {0x4F000000, 0, false},
    };
    for (const Window &w : cases)
        EXPECT_EQ(kovra::standInWindowIsSafe(w.base, w.size), w.safe)
            << std::hex << w.base << " " << w.size;
}

} // namespace
