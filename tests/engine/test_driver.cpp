// The bus driver over a memory file: the messages, the register values, the
// chip-in-use line, and every failure path.
#include "engine_test_util.h"

#include "common/owner_lock.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace kovra_test;
using kovra::OwnerLock;

namespace {

// Each test here works on state of the whole process: the KOVRA_MEM_DEVICE variable that names the
// device, the driver's mappings and lock, and the failure set by nux_drv_fail_map_for_test. A test
// sets the variable, calls imx_init_drv under capture and compares the return value, the printed
// text and the bytes in the memory file. TearDown puts all three back, so a test may end early on
// an ASSERT without upsetting the next one.
class Driver : public testing::Test
{
protected:
    void TearDown() override
    {
        // The mapping test arms this with an index from 0 to 5; -1 is none of them, so no later
        // mapping is made to fail.
        nux_drv_fail_map_for_test(-1);
        // Also runs after tests whose start failed or which stopped the driver themselves, so it
        // relies on a repeated stop being harmless.
        imx_deinit_drv();
        unsetenv("KOVRA_MEM_DEVICE");
    }
};

// In the order the driver maps them. The position in this array is also the number that
// nux_drv_fail_map_for_test takes, so a change of order here must match the driver.
const char *const kMapNames[] = {"EIM_BASE",     "CCM_CCGR_BASE", "CS0_MEM_BASE",
                                 "CS1_MEM_BASE", "IOMUXC_BASE",   "GPIO_5_BASE"};

// Seeds two registers with known bits, starts the driver once, then checks the same start twice:
// through the text it printed and through the values left in the file.
TEST_F(Driver, StartsWithEveryMessageInOrderAndProgramsTheRegisters)
{
    MemFile mem;
    mem.use();
    // The low twelve bits start as ones so that cleared bits show: 0xFFF becomes 0xFC9, which
    // means 0x36 was cleared. The upper 0xFFFF0 must come through unchanged.
    mem.setIomux(kIomuxGpr1, 0xFFFF0FFF);
    // These two bits must survive: the value expected below is 0x1803, the seeded 0x3 with 0x1800
    // added, which a plain overwrite with 0x1800 would not give.
    mem.setCcm(kCcmCcgr6, 0x3);
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    ASSERT_EQ(rc, NUX_OK) << o.out;

    // Each search starts from the position the one before returned, so the chain checks the order
    // of the messages and not just their presence. The single comparison with npos after the last
    // search covers the whole chain.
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
    // Masked, because only the direction bits of the chip-in-use line matter here; the other pins
    // of the port may have any value.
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
    // A negative number is not refused: -1 gives the CS1 window, while 2 below gives nullptr and a
    // message.
    EXPECT_EQ(imx_get_psram(-1), cs1);
    // Written through the driver's pointer and read back through the test's own view of the file,
    // so this passes only if the window is a shared mapping at the right offset. Different values
    // in the two chips would expose windows that were swapped or overlapping.
    cs0[100] = 0x5A;
    cs1[100] = 0xA5;
    EXPECT_EQ(mem.chip(0)[100], 0x5A) << "CS0 at its physical offset";
    EXPECT_EQ(mem.chip(1)[100], 0xA5);

    // Starts as something other than nullptr, so that the check below proves the call returned
    // nullptr.
    void *p = reinterpret_cast<void *>(1);
    Output o = capture([&] { p = imx_get_psram(2); });
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(o.out, "imx_get_psram:Invalid Parms\n");

    imx_lock_psram();
    EXPECT_TRUE(mem.lineHigh());
    imx_unlock_psram();
    EXPECT_FALSE(mem.lineHigh());
    // Only the level after the call can be seen from here; the test does not observe the pulse
    // itself.
    imx_switch_psram();
    EXPECT_FALSE(mem.lineHigh()) << "the pulse ends low";

    // The stop returns 1 whether or not there is anything to release, as the second call below
    // shows, and after it no window pointer is handed out.
    EXPECT_EQ(imx_deinit_drv(), 1);
    EXPECT_EQ(imx_get_psram(0), nullptr);
    EXPECT_EQ(imx_deinit_drv(), 1);
}

// The whole output is compared, so the line ends count too: the first message ends in \r\n, the
// second in \n alone.
TEST_F(Driver, MissingDeviceFailsWithItsMessages)
{
    setenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra.mem", 1);
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.out, "Open /nonexistent/kovra.mem failed.\r\nmap_imx_regs failed\n");
}

// A file's size, where its data lies and what it holds, as one number: what a
// refusal must leave as it was (a write into a hole makes data there).
uint64_t fingerprint(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    fstat(fd, &st);
    uint64_t h = 1469598103934665603ull;
    // Xor, then multiply by an odd number. For a given input each step is reversible modulo 2^64,
    // so if a single mixed value differs the final number differs as well, and the order of the
    // values matters.
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(uint64_t(st.st_size));
    std::vector<uint64_t> buf(1 << 17);
    // Walks only the stretches that hold data, so a sparse file of about 170 million bytes is read
    // quickly. SEEK_DATA fails once no data follows, which ends the loop; a file that is all hole
    // contributes just its size.
    for (off_t at = 0, data; (data = lseek(fd, at, SEEK_DATA)) >= 0;
         at = lseek(fd, data, SEEK_HOLE)) {
        // The end of a file counts as a hole, so a stretch of data that runs to the end still gets
        // an upper limit.
        const off_t hole = lseek(fd, data, SEEK_HOLE);
        // The limits of the stretch are mixed in as well as its contents: zeros written into a
        // hole would read back the same as before, but they move these offsets.
        mix(uint64_t(data));
        mix(uint64_t(hole));
        for (off_t o = data; o < hole;) {
            const ssize_t n =
                pread(fd, buf.data(), std::min<size_t>(buf.size() * 8, size_t(hole - o)), o);
            if (n <= 0)
                break;
            // Works in whole 8-byte words. The file sizes and noise lengths in the cases below are
            // multiples of 4096, so no odd bytes are left over.
            for (size_t i = 0; i < size_t(n) / 8; ++i)
                mix(buf[i]);
            o += n;
        }
    }
    close(fd);
    return h;
}

// Writes `len` bytes of noise at `at` into the file at path.
void noise(const std::string &path, off_t at, size_t len)
{
    std::vector<uint8_t> buf(len);
    // The generator below is a xorshift, which would give zeros for ever from a zero state; the |
    // 1 rules that out, also for offset 0. The same offset and length give the same bytes on every
    // run.
    uint32_t x = uint32_t(at) | 1;
    for (uint8_t &b : buf) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    // Opened without O_CREAT or O_TRUNC: the file must exist already, and what lies outside the
    // written range stays as it is.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(pwrite(fd, buf.data(), len, at), ssize_t(len));
    close(fd);
}

// Only a memory file is driven: one of exactly the size, with holes wherever
// the driver writes nothing. Any other regular file (a data file or disk image
// of that size, a file too short or too long) is refused with one line before
// anything is mapped, and left byte for byte as it was.
TEST_F(Driver, OnlyAMemoryFileIsDrivenAndAnyOtherIsLeftAsItWas)
{
    const off_t size = off_t(kMemFileMinSize);
    // In a refused case, why is only the beginning of the reason: the loop looks for it straight
    // after the path, so the text may stop short of the full message.
    const struct {
        const char *what;
        off_t size;
        std::function<void(const std::string &)> prepare;
        const char *why; // nullptr: driven
    } cases[] = {
        {"as truncate makes it", size, [](const std::string &) {}, nullptr},
        {"with data where the driver and the simulator wrote", size,
         [](const std::string &p) {
             // Data in the first page of each mapped block has to be accepted, or a file could not
             // be used again after its first run.
             for (const auto &b : kMappedBlocks)
                 noise(p, off_t(b[0]), 4096);
             // The last page of the CS1 window, so that data right up to the window's upper edge
             // is shown to be allowed.
             noise(p, off_t(kCs1Base + kChipWindowLen - 4096), 4096);
         },
         nullptr},
        {"too short", 4096, [](const std::string &) {},
         "is not a memory file: it holds 4096 bytes, not the 0x0a200000 of a memory file"},
        {"one page too long", size + 4096, [](const std::string &) {},
         "is not a memory file: it holds 169873408 bytes, not the 0x0a200000"},
        // What a data file or a disk image of the size looks like to the driver: data from
        // the start, and in the very pages the registers are at.
        {"a data file of the size", size,
         [](const std::string &p) {
             noise(p, 0, 1 << 20);
             // The same pages are filled as in the accepted case above, so it is the data from
             // offset 0 that gets this file refused, and 0x00000000 is the address reported.
             for (const auto &b : kMappedBlocks)
                 noise(p, off_t(b[0]), 4096);
         },
         "is not a memory file: it holds data at 0x00000000, where a memory file has none"},
        {"data between the chip windows", size,
         [](const std::string &p) { noise(p, off_t(kCs0Base + kChipWindowLen), 4096); },
         "is not a memory file: it holds data at 0x08200000"},
        {"data running past a chip window", size,
         [](const std::string &p) { noise(p, off_t(kCs0Base + kChipWindowLen - 4096), 8192); },
         "is not a memory file: it holds data at 0x08200000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kovra_support::MemFile mem(c.size);
        ASSERT_TRUE(mem.ok());
        c.prepare(mem.path());
        mem.use();
        // Taken after prepare has written its noise and before the driver sees the file, so any
        // difference later comes from the driver.
        const uint64_t before = fingerprint(mem.path());
        int rc = 0;
        Output o = capture([&] { rc = imx_init_drv(); });
        if (c.why == nullptr) {
            EXPECT_EQ(rc, NUX_OK) << o.out;
            // TearDown runs once, after the whole table, so a driven case must stop the driver
            // here before the next file is tried.
            imx_deinit_drv();
            continue;
        }
        EXPECT_EQ(rc, -1);
        // Comparing with 0 requires the refusal to be the very first thing printed, ahead of any
        // other message.
        EXPECT_EQ(o.out.find("nux_drv: " + mem.path() + " " + c.why), 0u) << o.out;
        EXPECT_NE(o.out.find("; nothing is mapped\r\nOpen " + mem.path() +
                             " failed.\r\nmap_imx_regs failed\n"),
                  std::string::npos)
            << o.out;
        EXPECT_EQ(o.out.find("Map "), std::string::npos);
        EXPECT_EQ(fingerprint(mem.path()), before) << "the file was changed";
    }
}

// Through overlayfs one file has two inodes, the overlay's and the upper
// directory's, and a lock on one misses the other: two engines could drive
// the same bytes. A memory file seen through an overlay is refused.
TEST_F(Driver, AMemoryFileOnOverlayfsIsRefused)
{
    char top[] = "/tmp/kovra-overlay-XXXXXX";
    ASSERT_NE(mkdtemp(top), nullptr);
    const std::string dir = top;
    for (const char *d : {"/lower", "/upper", "/work", "/merged"})
        ASSERT_EQ(mkdir((dir + d).c_str(), 0700), 0);
    // In a mount namespace of this process's own, so that no mount outlives it.
    const std::string options =
        "lowerdir=" + dir + "/lower,upperdir=" + dir + "/upper,workdir=" + dir + "/work";
    // The order matters. A new mount namespace starts with the propagation settings of the old
    // one, so the tree is made private before the overlay is mounted; otherwise the mount could
    // spread back to the host. These calls need privileges, and where one of them fails the test
    // is skipped. The process stays in the new namespace afterwards.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("overlay", (dir + "/merged").c_str(), "overlay", 0, options.c_str()) != 0) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "cannot mount an overlay here: " << std::strerror(errno);
    }
    const std::string mem = dir + "/merged/kovra.mem";
    ASSERT_EQ(close(open(mem.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // The size is exactly right and the file is all hole, so the overlay is the only ground left
    // for refusing it.
    ASSERT_EQ(truncate(mem.c_str(), off_t(kMemFileMinSize)), 0);
    setenv("KOVRA_MEM_DEVICE", mem.c_str(), 1);
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(o.out.find("nux_drv: " + mem + " is not a memory file: it is on overlayfs"), 0u)
        << o.out;
    EXPECT_EQ(o.out.find("Map "), std::string::npos);
    // Unmounted first: a directory that is still a mount point cannot be removed.
    umount((dir + "/merged").c_str());
    std::filesystem::remove_all(dir);
}

// Broader than the driver's own check: any name containing fsl,imx6 counts, including variants the
// driver refuses. Where the file does not exist the stream yields an empty string and the answer
// is false.
bool thisMachineIsImx6()
{
    std::ifstream f("/proc/device-tree/compatible", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return s.find("fsl,imx6") != std::string::npos;
}

TEST_F(Driver, RefusesThePhysicalMemoryOfAMachineThatIsNotAnImx6)
{
    // On a supported board the call below would go on to drive the real registers, so the test
    // must not get that far there.
    if (thisMachineIsImx6())
        GTEST_SKIP() << "this machine is an i.MX 6";
    setenv("KOVRA_MEM_DEVICE", "/dev/mem", 1);
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(o.out.find("not an i.MX 6"), std::string::npos) << o.out;
    // The first line gives the reason and is only searched for a phrase; everything after its \r\n
    // must match exactly.
    const size_t reason = o.out.find("\r\n");
    EXPECT_EQ(o.out.substr(reason + 2), "Open /dev/mem failed.\r\nmap_imx_regs failed\n");
    EXPECT_EQ(imx_get_psram(0), nullptr);
}

// Another program that drives the RAM: a child that takes it and holds it
// until let go; then it stops its engine, or ends as if it had crashed.
class Holder
{
public:
    // Two pipes carry the talk between the processes. The child starts the driver, sends y or n
    // through ready, then blocks reading go until the parent closes its end. The parent waits for
    // that answer, so took() is settled when the constructor returns. If a pipe cannot be made or
    // the child dies before answering, took() is false.
    explicit Holder(bool crash = false)
    {
        int go[2], ready[2];
        if (pipe(go) != 0 || pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child must drop its own copy of the write end, or its read from go would never
            // see the end of the pipe and letGo would wait for ever.
            close(go[1]);
            close(ready[0]);
            // Keeps the child's driver messages out of the output the tests capture and compare.
            if (!freopen("/dev/null", "w", stdout))
                _exit(3);
            char c = imx_init_drv() == NUX_OK ? 'y' : 'n';
            // Being let go shows up as a read of 0 bytes, so only a negative result is an error.
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) < 0)
                _exit(3);
            // In the crash case the driver is not stopped, which leaves the kernel to drop the
            // lock when the process ends. Both ways out use _exit, so the child runs none of the
            // test program's exit handlers and does not flush output buffers it inherited.
            if (!crash)
                imx_deinit_drv();
            _exit(0);
        }
        close(go[0]);
        // With the parent's copy closed, a child that dies early makes the read below return 0
        // instead of blocking.
        close(ready[1]);
        goFd_ = go[1];
        char c = 0;
        took_ = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~Holder() { letGo(); }
    bool took() const { return took_; }
    int pid() const { return int(pid_); }
    // Closes the pipe before waiting, since the child ends only after it sees the close. On return
    // the child has been reaped and its lock is gone. Both fields are reset, so a second call,
    // such as the one from the destructor, does nothing.
    void letGo()
    {
        if (goFd_ >= 0)
            close(goFd_);
        goFd_ = -1;
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int goFd_ = -1;
    bool took_ = false;
};

TEST_F(Driver, OnlyOneProgramDrivesTheRamAndTheRefusalNamesTheHolder)
{
    MemFile mem;
    mem.use();
    const std::string hardLink = mem.path() + ".link";
    ASSERT_EQ(link(mem.path().c_str(), hardLink.c_str()), 0);
    {
        // Ends without stopping its driver. Leaving this block runs the destructor, which waits
        // for the child, so the start further down meets a lock whose owner has just died.
        Holder other(true);
        ASSERT_TRUE(other.took());
        EXPECT_EQ(OwnerLock::holderOf(mem.path().c_str(), OwnerLock::kEngine), other.pid());
        EXPECT_EQ(OwnerLock::holderOf(mem.path().c_str(), OwnerLock::kSimulator), 0)
            << "the simulator's lock is another one";

        // Every other name of the same file meets the same lock: another spelling, a hard link.
        const size_t slash = mem.path().rfind('/');
        // For example, /a/kovra.mem becomes /a/./kovra.mem: a different string for the same file,
        // which a lock keyed on the path text would miss.
        const std::string respelt =
            mem.path().substr(0, slash) + "/./" + mem.path().substr(slash + 1);
        for (const std::string &name : {respelt, hardLink}) {
            SCOPED_TRACE(name);
            setenv("KOVRA_MEM_DEVICE", name.c_str(), 1);
            int rc = 0;
            Output o = capture([&] { rc = imx_init_drv(); });
            EXPECT_EQ(rc, -1);
            // The complete output. Unlike the other refusals, this one has no "Open ... failed."
            // line between the reason and the final message.
            EXPECT_EQ(o.out, "nux_drv: " + name + " is in use by another program (pid " +
                                 std::to_string(other.pid()) +
                                 "); only one program may drive the dual-port RAM.\r\n"
                                 "map_imx_regs failed\n");
            EXPECT_EQ(imx_get_psram(0), nullptr);
        }
        mem.use();
    }
    // Its owner gone, the RAM is free: the kernel dropped the lock with it.
    struct stat want;
    ASSERT_EQ(stat(mem.path().c_str(), &want), 0);
    auto descriptorsOfTheFile = [&] {
        std::vector<int> fds;
        // Probes descriptor numbers directly; fstat fails on those not open. Device and inode
        // together identify the file, whichever name it was opened by.
        for (int fd = 0; fd < 1024; ++fd) {
            struct stat st;
            if (fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)
                fds.push_back(fd);
        }
        return fds;
    };
    // The test's own memory file may already hold descriptors to it, so only those that appear
    // after the start are put down to the driver.
    const std::vector<int> before = descriptorsOfTheFile();
    int rc = 0;
    Output o = capture([&] { rc = imx_init_drv(); });
    ASSERT_EQ(rc, NUX_OK) << o.out;
    // Asked through the hard link although the lock was taken through the other name: the answer
    // depends on the file, not on its path.
    EXPECT_EQ(OwnerLock::holderOf(hardLink.c_str(), OwnerLock::kEngine), getpid());
    // This child is forked from the process that holds the lock and is refused all the same, so a
    // fork does not pass the lock on.
    EXPECT_FALSE(Holder().took()) << "now this process holds it";

    // A program the console starts does not inherit the lock: its one descriptor (the
    // device's own is closed once mapped) is closed on exec.
    std::vector<int> added;
    for (int fd : descriptorsOfTheFile())
        if (std::find(before.begin(), before.end(), fd) == before.end())
            added.push_back(fd);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(fcntl(added[0], F_GETFD) & FD_CLOEXEC);

    // A restart in the same process takes it again; the stop gives it up.
    ASSERT_EQ(capture([&] { rc = imx_init_drv(); }).out.find("in use"), std::string::npos);
    // The start just above came without a stop in between: a process is not shut out by the lock
    // it holds itself.
    EXPECT_EQ(rc, NUX_OK);
    EXPECT_EQ(imx_deinit_drv(), 1);
    EXPECT_EQ(OwnerLock::holderOf(mem.path().c_str(), OwnerLock::kEngine), 0);
    EXPECT_TRUE(Holder().took()) << "another program may start once this one stopped";
    // The test made this second name itself, so it removes it itself.
    unlink(hardLink.c_str());
}

// The lock of the real /dev/mem sits in a directory that only root may write: another user
// can neither hold it (keeping root's console off) nor plant the file root opens. Each case
// prepares the directory, then root takes the lock in it.
TEST(PhysicalMemoryLock, OnlyRootsOwnDirectoryAndFileAreUsed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of another user";
    const uid_t nobody = 65534;
    // Each prepare receives two paths that do not exist yet, inside a fresh temporary directory.
    // The first case creates nothing, so there the lock has to make both the directory and the
    // file.
    const struct {
        const char *what;
        std::function<void(const std::string &dir, const std::string &file)> prepare;
        bool taken;
    } cases[] = {
        {"a directory made for it", [](const std::string &, const std::string &) {}, true},
        {"root's lock file left from before",
         [](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
         },
         true},
        // Whoever may open it may take read locks that hold root's programs off.
        {"a lock file others may read",
         [](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
             // Set with chmod because the mode given to open is cut down by the umask: under 077 a
             // requested 0644 would end up as 0600, and the case would test nothing.
             chmod(file.c_str(), 0644);
         },
         false},
        {"a lock file its group may read",
         [](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
             chmod(file.c_str(), 0640);
         },
         false},
        {"a directory anyone may write",
         [](const std::string &dir, const std::string &) {
             mkdir(dir.c_str(), 0755);
             // The sticky bit, as on /tmp, is not enough: it keeps others from removing root's
             // file but not from creating one under that name first.
             chmod(dir.c_str(), 01777);
         },
         false},
        {"a directory of another user",
         [&](const std::string &dir, const std::string &) {
             mkdir(dir.c_str(), 0755);
             EXPECT_EQ(chown(dir.c_str(), nobody, nobody), 0);
         },
         false},
        {"a lock file of another user",
         [&](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
             EXPECT_EQ(chown(file.c_str(), nobody, nobody), 0);
         },
         false},
        {"a lock file anyone may write",
         [](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
             chmod(file.c_str(), 0666);
         },
         false},
        {"a symbolic link",
         [](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             // The target does not exist. An open with O_CREAT that followed the link would create
             // it, so the link itself has to be noticed.
             EXPECT_EQ(symlink((dir + "/elsewhere").c_str(), file.c_str()), 0);
         },
         false},
        {"a hard link to another file",
         [](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             close(open((dir + "/elsewhere").c_str(), O_CREAT | O_WRONLY, 0644));
             // A regular file owned by root, but with two names: locking it would mean using a
             // file that also belongs somewhere else.
             EXPECT_EQ(link((dir + "/elsewhere").c_str(), file.c_str()), 0);
         },
         false},
        {"a FIFO",
         [](const std::string &dir, const std::string &file) {
             mkdir(dir.c_str(), 0755);
             EXPECT_EQ(mkfifo(file.c_str(), 0644), 0);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char top[] = "/tmp/kovra-lockdir-XXXXXX";
        ASSERT_NE(mkdtemp(top), nullptr);
        const std::string dir = std::string(top) + "/lock";
        const std::string file = dir + "/" + kovra::kPhysicalMemoryLockName;
        c.prepare(dir, file);
        OwnerLock root;
        const OwnerLock::Result r =
            root.takeInDirectory(dir.c_str(), kovra::kPhysicalMemoryLockName, OwnerLock::kEngine);
        if (c.taken) {
            EXPECT_EQ(r, OwnerLock::kTaken) << std::strerror(root.errorNumber);
            struct stat st;
            ASSERT_EQ(lstat(dir.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 022, 0u) << "writable by root alone";
            ASSERT_EQ(lstat(file.c_str(), &st), 0);
            // The mask takes in the special bits as well, so the mode must be exactly 0600, both
            // for a new file and for one left from before.
            EXPECT_EQ(st.st_mode & 07777, 0600u) << "opened by root alone";
            // Another user cannot open it, so cannot lock any byte of it.
            chmod(top, 0755);
            // A separate process, because after setuid the test could not become root again. The
            // temporary directory was opened to 0755 first: mkdtemp makes it 0700, and then EACCES
            // would come from the path and prove nothing about the file's own mode.
            const pid_t child = fork();
            if (child == 0)
                _exit(setuid(nobody) == 0 && open(file.c_str(), O_RDONLY) < 0 && errno == EACCES
                          ? 0
                          : 1);
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_EQ(status, 0) << "another user opened the lock file";
            // A second lock object in the same process is refused too, and it names this very
            // process as the holder.
            OwnerLock second;
            EXPECT_EQ(second.takeInDirectory(dir.c_str(), kovra::kPhysicalMemoryLockName,
                                             OwnerLock::kEngine),
                      OwnerLock::kHeld);
            EXPECT_EQ(second.holderPid, getpid());
        } else {
            // An unsuitable directory or file is reported as an error, distinct from kHeld, which
            // means that somebody has the lock.
            EXPECT_EQ(r, OwnerLock::kError);
            EXPECT_FALSE(root.held());
        }
        root.release();
        std::filesystem::remove_all(top);
    }
}

// The i.MX 6 check over fake roots: only the variants of the driver's memory
// map (6Quad, 6QuadPlus, 6DualLite and the 6Solo, which has the DualLite's
// compatible), each named exactly as the kernel names it; the i.MX 6 parts
// whose blocks and RAM lie elsewhere are refused, and the first source there
// decides.
TEST(Imx6Check, OnlyTheVariantsOfTheDriversMemoryMapPass)
{
    // Four processor entries come to more than 900 bytes ahead of the Hardware line, so a check
    // that looked at just the first few hundred bytes would miss it.
    std::string manyCores;
    for (int cpu = 0; cpu < 4; ++cpu)
        manyCores += "processor\t: " + std::to_string(cpu) +
                     "\nmodel name\t: ARMv7 Processor rev 10 (v7l)\nBogoMIPS\t: 6.00\n"
                     "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpd32\n"
                     "CPU implementer\t: 0x41\nCPU architecture: 7\nCPU variant\t: 0x2\n"
                     "CPU part\t: 0xc09\nCPU revision\t: 10\n\n";
    // Builds the device tree format: every name is followed by a NUL, the last one included. The
    // case without its NUL passes the length 20 by hand instead: 10 for acme,board, 1 for the NUL
    // between and 9 for fsl,imx6q.
    const auto list = [](std::initializer_list<const char *> names) {
        std::string s;
        for (const char *n : names)
            s += std::string(n) + '\0';
        return s;
    };
    const char *const dt = "/proc/device-tree/compatible";
    const char *const soc = "/sys/devices/soc0/soc_id";
    const char *const cpuinfo = "/proc/cpuinfo";
    // Names must match whole, in both directions: fsl,imx6q passes, while fsl,imx6qx and
    // fsl,imx6ul do not. Where a case has two files, the device tree settles the answer, whether
    // it says yes or no.
    const struct {
        const char *what;
        std::vector<std::pair<const char *, std::string>> files;
        bool imx6;
    } cases[] = {
        {"6Quad", {{dt, list({"fsl,imx6q-sabresd", "fsl,imx6q"})}}, true},
        {"6QuadPlus", {{dt, list({"fsl,imx6qp-sabresd", "fsl,imx6qp", "fsl,imx6q"})}}, true},
        {"6DualLite", {{dt, list({"fsl,imx6dl-sabresd", "fsl,imx6dl"})}}, true},
        {"6Solo", {{dt, list({"riot,imx6s-riotboard", "fsl,imx6dl"})}}, true},
        {"6UltraLite", {{dt, list({"fsl,imx6ul-14x14-evk", "fsl,imx6ul"})}}, false},
        {"6ULL", {{dt, list({"fsl,imx6ull-14x14-evk", "fsl,imx6ull"})}}, false},
        {"6ULZ", {{dt, list({"fsl,imx6ulz-14x14-evk", "fsl,imx6ull", "fsl,imx6ulz"})}}, false},
        {"6SoloX", {{dt, list({"fsl,imx6sx-sdb", "fsl,imx6sx"})}}, false},
        {"6SoloLite", {{dt, list({"fsl,imx6sl-evk", "fsl,imx6sl"})}}, false},
        {"6SLL", {{dt, list({"fsl,imx6sll-evk", "fsl,imx6sll"})}}, false},
        {"a name that begins like one", {{dt, list({"acme,board", "fsl,imx6qx"})}}, false},
        {"the SoC's name without its NUL", {{dt, std::string("acme,board\0fsl,imx6q", 20)}}, false},
        {"another SoC", {{dt, list({"raspberrypi,4-model-b", "brcm,bcm2711"})}}, false},
        {"SoC id 6Q", {{soc, "i.MX6Q\n"}}, true},
        {"SoC id 6QP", {{soc, "i.MX6QP\n"}}, true},
        {"SoC id 6DL", {{soc, "i.MX6DL\n"}}, true},
        {"SoC id 6UL", {{soc, "i.MX6UL\n"}}, false},
        {"SoC id 6ULL", {{soc, "i.MX6ULL\n"}}, false},
        {"SoC id 6SX", {{soc, "i.MX6SX\n"}}, false},
        {"SoC id 6SLL", {{soc, "i.MX6SLL\n"}}, false},
        {"SoC id of an i.MX 8", {{soc, "i.MX8MQ\n"}}, false},
        {"cpuinfo of an older kernel",
         {{cpuinfo,
           manyCores +
               "Hardware\t: Freescale i.MX 6Quad/DualLite (Device Tree)\nRevision\t: 0000\n"}},
         true},
        {"cpuinfo of the 6Quad/DualLite machine",
         {{cpuinfo, manyCores + "Hardware\t: Freescale i.MX6 Quad/DualLite (Device Tree)\n"}},
         true},
        {"cpuinfo of the 6UltraLite machine",
         {{cpuinfo, manyCores + "Hardware\t: Freescale i.MX6 UltraLite (Device Tree)\n"}},
         false},
        {"cpuinfo of the 6SoloX machine",
         {{cpuinfo, manyCores + "Hardware\t: Freescale i.MX6 SoloX (Device Tree)\n"}},
         false},
        {"cpuinfo naming it within a longer name",
         {{cpuinfo, "Hardware\t: Not a Freescale i.MX6 Quad/DualLite (Device Tree)\n"}},
         false},
        {"cpuinfo of another board", {{cpuinfo, manyCores + "Hardware\t: BCM2835\n"}}, false},
        {"cpuinfo naming it outside the Hardware line",
         {{cpuinfo, "model name\t: Freescale i.MX6 Quad/DualLite (Device Tree)\n"
                    "Hardware\t: Generic DT based system\n"}},
         false},
        {"cpuinfo of a PC",
         {{cpuinfo, "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R)\n"}},
         false},
        // A device tree that names another SoC is not outvoted by an older file.
        {"a 6UltraLite's tree beside a SoC id 6Q",
         {{dt, list({"fsl,imx6ul-14x14-evk", "fsl,imx6ul"})}, {soc, "i.MX6Q\n"}},
         false},
        {"a 6Quad's tree beside cpuinfo of another board",
         {{dt, list({"fsl,imx6q-sabrelite", "fsl,imx6q"})},
          {cpuinfo, "Hardware\t: Generic DT based system\n"}},
         true},
        {"nothing at all", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char root[] = "/tmp/kovra-imx6-root-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        for (const auto &f : c.files) {
            // Joined as strings on purpose: the names begin with a slash, and the path operator /
            // would drop the root and point at the real system file.
            const std::filesystem::path file = std::string(root) + f.first;
            std::filesystem::create_directories(file.parent_path());
            // The temporary stream is closed at the end of this statement, so the contents are on
            // file before the check reads them. Binary mode keeps the NULs and line ends as given.
            std::ofstream(file, std::ios::binary) << f.second;
        }
        EXPECT_EQ(nux_drv_machine_is_imx6(root), c.imx6);
        std::filesystem::remove_all(root);
    }
}

TEST_F(Driver, EachFailingMappingStopsThereWithItsMessage)
{
    MemFile mem;
    mem.use();
    // With i = 2, for example, EIM_BASE and CCM_CCGR_BASE must be reported as mapped, then
    // CS0_MEM_BASE as failed. No stop is needed between rounds, because a failed start releases
    // what it had mapped.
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
        // The registers are programmed only after all six mappings succeed, so a failed start must
        // not print this register's line.
        EXPECT_EQ(o.out.find("IOMUX_GPR1"), std::string::npos);
        EXPECT_EQ(imx_get_psram(0), nullptr) << "what was mapped is released";
    }
}

TEST_F(Driver, EngineStartAfterADriverFailureCreatesNoTimer)
{
    // Stops an engine that may still be running, so that the check of PsramEncodeRunning below
    // speaks for this start alone.
    PsramEncodeDeInit();
    setenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra.mem", 1);
    Output o = capture([] { PsramEncodeInit(); });
    EXPECT_FALSE(PsramEncodeRunning());
    // rfind with position 0 can match only at the start, so this asks whether the error output
    // begins with the text.
    EXPECT_EQ(o.err.rfind("imx_init_drv() callling...\r\n: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("PsramInit failed.\n: "), std::string::npos);
    EXPECT_EQ(o.err.find("PsramEncodeInit() success."), std::string::npos);
    EXPECT_EQ(o.out.find("timer_create"), std::string::npos);
    KOVRATxQueueGuard g;
    EXPECT_EQ(mcu_cfg.Can1BitRate, 250000u) << "the defaults are set before the driver";
}

} // namespace
