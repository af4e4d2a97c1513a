// Firmware designs: info files, the loaded design, and swaps through the shell against driver_manager.
#include "firmware.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own directory tree, named by process id and test name, with a
// simulated kernel side in it. The child shell and the command time-out are static in Firmware, so
// the tests can use a fresh temporary Firmware() for each call and still talk to the same shell.
class FirmwareTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A table row's test name holds a '/': one directory all the same.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root = fs::path(testing::TempDir()) / ("tavin_fw_" + std::to_string(::getpid()) + "_" + name);
        // A tree left by an earlier run with the same process id and test name would bring stale
        // designs and links.
        fs::remove_all(root);
        fs::create_directories(root);
        // Through Qt, whose lock the log writer's time formatting takes too: the writer of an earlier
        // test may still run.
        qputenv("ZEL_SYSROOT", QByteArray(root.c_str()));
        std::string error;
        // Two designs, with ProResDecoder as the loaded one. A failure here ends SetUp and skips
        // the test body, but TearDown still runs.
        ASSERT_TRUE(grv4sim::Board::installKernelSide({"ProResDecoder", "ProResEncoder"}, "ProResDecoder", &error))
            << error;
        bitfiles = root / "sys/grv4/bitfiles";
        // The time-out is static and outlives a test, so it is set again here: some tests shorten
        // it to 300 ms or raise it to 60 s.
        Firmware::setCommandTimeout(10000);
        Firmware::init();
    }
    void TearDown() override
    {
        // The shell goes first, while the tree it was started for still exists.
        Firmware::cleanup();
        qunsetenv("ZEL_SYSROOT");
        fs::remove_all(root);
    }
    void writeInfo(const fs::path& path, const std::string& text)
    {
        // An ofstream creates no directories, so the design's own directory has to exist first.
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next read.
        std::ofstream(path) << text;
    }

    fs::path root;
    fs::path bitfiles;
};

// All eight keys once. The time holds colons of its own and one key holds a space, so a parser may
// split a line at its first colon only.
const char* const kComplete = "MD5: 0123\nTime: 10:42:07\nCodec: ProRes\nDesign: Dec\nPart Name: SIMFAB-150\n"
                              "Date: 2026-01-02\nVersion: 4.1\nSize: 1000\n";

struct InfoCase
{
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    std::string text;
    bool valid;
};

class InfoFile : public FirmwareTest, public testing::WithParamInterface<InfoCase>
{
};

TEST_P(InfoFile, ParsesExactlyTheEightKeys)
{
    writeInfo(bitfiles / "Custom/info", GetParam().text);
    // The design is asked for by its directory name, Custom, which appears nowhere in the file's
    // text.
    const FirmwareInfo info = Firmware().info("Custom");
    EXPECT_EQ(info.isValid(), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(info.time, "10:42:07");
        EXPECT_EQ(info.partName, "SIMFAB-150");
        EXPECT_EQ(info.md5, "0123");
    } else {
        // A rejected file leaves no half-filled result: SevenKeys does hold a codec, a design and
        // a time, yet these must come back empty.
        EXPECT_TRUE(info.codec.isEmpty() && info.design.isEmpty() && info.time.isEmpty() && info.md5.isEmpty());
    }
}

// SevenKeys lacks the MD5 line. RepeatedKey has all eight keys plus a second Size, so counting
// distinct keys is not enough to accept a file. The last case writes an empty file.
INSTANTIATE_TEST_SUITE_P(
    Keys, InfoFile,
    testing::Values(InfoCase {"EightInAnyOrder", kComplete, true},
                    InfoCase {"SevenKeys", "Codec: a\nDesign: b\nPart Name: c\nDate: d\nTime: e\nVersion: f\nSize: g\n",
                              false},
                    InfoCase {"RepeatedKey", std::string(kComplete) + "Size: 2000\n", false},
                    InfoCase {"BlankLine", std::string("\n") + kComplete, false},
                    InfoCase {"UnknownKey", std::string(kComplete) + "Vendor: x\n", false},
                    InfoCase {"Missing", "", false}),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST_F(FirmwareTest, CurrentFollowsTheLinkOnly)
{
    EXPECT_EQ(Firmware().current(), "ProResDecoder");
    // Removes the link itself, not the design directory it points to.
    fs::remove(bitfiles / "current");
    EXPECT_EQ(Firmware().current(), "");
    // A real directory in the link's place names no design, so the answer stays empty.
    fs::create_directory(bitfiles / "current");
    EXPECT_EQ(Firmware().current(), "");
}

TEST_F(FirmwareTest, AvailableListsCompleteDesignsWithoutCurrent)
{
    // One key of eight makes the design incomplete, so it must not be listed.
    writeInfo(bitfiles / "Broken/info", "Codec: x\n");
    QStringList designs;
    for (const FirmwareInfo& info : Firmware().available())
        designs << info.design;
    // Directory order is not fixed, so the names are sorted before comparing. Following the
    // current link as well would list ProResDecoder twice.
    designs.sort();
    EXPECT_EQ(designs, QStringList({"ProResDecoder", "ProResEncoder"}));
}

TEST_F(FirmwareTest, SwapRepointsCurrent)
{
    EXPECT_TRUE(Firmware().load("ProResEncoder"));
    EXPECT_EQ(Firmware().current(), "ProResEncoder");
    EXPECT_TRUE(Firmware().load("ProResDecoder"));
    EXPECT_EQ(Firmware().current(), "ProResDecoder");
}

TEST_F(FirmwareTest, ToolFailureIsReported)
{
    // A non-zero first argument makes the swap tool fail; the second is the number of seconds it
    // hangs.
    ASSERT_TRUE(grv4sim::Board::setKswapFault(3, 0));
    EXPECT_FALSE(Firmware().load("ProResEncoder"));
    EXPECT_EQ(Firmware().current(), "ProResDecoder");
    ASSERT_TRUE(grv4sim::Board::setKswapFault(0, 0));
    // The failed run must leave the shell usable for the next swap.
    EXPECT_TRUE(Firmware().load("ProResEncoder"));
}

TEST_F(FirmwareTest, HangingToolTimesOutAndTheShellIsReplaced)
{
    Firmware::setCommandTimeout(300);
    const int before = Firmware::childPid();
    ASSERT_TRUE(grv4sim::Board::setKswapFault(0, 30));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Firmware().load("ProResEncoder"));
    // Far from the 30 s the hanging tool would take, however slow the shell's replacement.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_NE(Firmware::childPid(), before);
    // Zero means no shell and would also pass the check above, so it is ruled out here.
    EXPECT_NE(Firmware::childPid(), 0);

    // The hung run is gone with its shell: a late marker cannot answer the next swap.
    Firmware::setCommandTimeout(10000);
    ASSERT_TRUE(grv4sim::Board::setKswapFault(0, 0));
    EXPECT_TRUE(Firmware().load("ProResEncoder"));
    EXPECT_EQ(Firmware().current(), "ProResEncoder");
}

TEST_F(FirmwareTest, DeadShellIsReplacedBeforeTheSwap)
{
    const int before = Firmware::childPid();
    // kill() with 0 would signal the test's own process group.
    ASSERT_GT(before, 0);
    ::kill(before, SIGKILL);
    // Until it has ended (left unreaped for the loader to find), however long a loaded machine takes.
    siginfo_t info {};
    // WNOWAIT leaves the ended shell as a zombie, which also keeps its process id from being given
    // to another process meanwhile.
    ASSERT_EQ(::waitid(P_PID, id_t(before), &info, WEXITED | WNOWAIT), 0) << std::strerror(errno);
    EXPECT_TRUE(Firmware().load("ProResEncoder"));
    EXPECT_NE(Firmware::childPid(), before);
}

TEST_F(FirmwareTest, ShellDyingDuringASwapIsAFailure)
{
    const int shell = Firmware::childPid();
    ASSERT_TRUE(grv4sim::Board::setKswapFault(0, 30));
    // A loader that missed the death would wait out its time-out, far beyond the bound below.
    Firmware::setCommandTimeout(60000);
    // Killed once the swap runs (the shell has started the driver manager), not after a guessed time.
    std::thread killer([shell] {
        // The kernel lists the child processes of a thread here; a process's main thread has the
        // process id as its thread id.
        const std::string children
            = "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
        // At most 2000 rounds of 10 ms, about 20 s. After that the kill comes anyway, so the join
        // below cannot wait forever.
        for (int i = 0; i < 2000; ++i) {
            std::string first;
            // Reopened each round to get a fresh list; the read fails as long as the list is
            // empty.
            if (std::ifstream(children) >> first)
                break;
            ::usleep(10000);
        }
        ::kill(-shell, SIGKILL);
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Firmware().load("ProResEncoder"));
    // Joined before any later check, since destroying a running std::thread ends the program.
    killer.join();
    EXPECT_LT(timer.elapsed(), 30000);
    ASSERT_TRUE(grv4sim::Board::setKswapFault(0, 0));
    EXPECT_TRUE(Firmware().load("ProResEncoder"));
}

TEST_F(FirmwareTest, OnlyDesignsOfTheTreeReachTheShell)
{
    const fs::path marker = root / "injected";
    // Two names carry shell syntax, one is a path that leads to a real design, and one is the link
    // itself. The rest are an unknown name, a null string and a name of 300 characters, longer
    // than the usual limit of 255 for a file name.
    for (const QString& name : {QString("ProResEncoder; touch %1").arg(QString::fromStdString(marker.string())),
                                QString("$(touch %1)").arg(QString::fromStdString(marker.string())),
                                QString("../bitfiles/ProResEncoder"), QString("current"), QString("NoSuchDesign"),
                                QString(), QString(300, 'A')}) {
        EXPECT_FALSE(Firmware().load(name)) << name.toStdString();
    }
    // The file would exist if either touch command had run.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(Firmware().current(), "ProResDecoder");
}

TEST_F(FirmwareTest, NoShellNoSwap)
{
    // Unlike a shell that died, one ended by cleanup() is not replaced by load(). TearDown calls
    // cleanup() a second time, so that must be harmless.
    Firmware::cleanup();
    EXPECT_EQ(Firmware::childPid(), 0);
    EXPECT_FALSE(Firmware().load("ProResEncoder"));
    EXPECT_EQ(Firmware().current(), "ProResDecoder");
}

} // namespace
