// Runtime control of the board through its socket: plug, unplug, invalidate inputs; answers and refusals.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using grv4sim::board;

// Drives the simulated board through its control socket and compares the text answers with the
// state read straight from board(). The fixture starts the socket and gives input 1 a valid 1080i
// 29.97 signal with RP 188, while input 2 stays unplugged; commands count inputs from 1, the C++
// calls from 0. The board is one object shared by the whole process, so it is reset before and
// after a test. Device handles are opened only where a test needs the view of a GRV4 client. The
// register test at the end needs no fixture, since it works on a window file of its own.
class Grv4Control : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        // The process id keeps two test processes that run at the same time from sharing a socket
        // path.
        path = testing::TempDir() + "/grv4ctl_" + std::to_string(::getpid()) + ".sock";
        std::string error;
        ASSERT_TRUE(board().startControl(path, &error)) << error;
        grv4sim::SdiInputSignal signal;
        signal.present = signal.valid = true;
        signal.format = GRV4_VideoFormat_1920x1080i_2997;
        board().setSdiInput(0, signal);
        // Starting at one hour puts the frame count near 108000 (3600 s at a nominal 30), well
        // clear of the -1 that rp188Frames() returns for no timecode.
        board().setRp188({true, {1, 0, 0, 0}});
    }
    void TearDown() override
    {
        // Some tests have already stopped the control socket themselves, so stopping has to work a
        // second time.
        board().stopControl();
        board().reset();
    }

    // The expectation covers delivery only: a refusal is an answer like any other, so "error: ..."
    // must come back with a true result for the refusal tests to read it.
    std::string send(const std::string& command)
    {
        std::string answer;
        EXPECT_TRUE(grv4sim::sendControlCommand(path, command, answer)) << answer;
        return answer;
    }

    // The RP 188 timecode the board reads on input 1, in frames; -1 when it reads none.
    int64_t rp188Frames()
    {
        GRV4DeviceFactory factory;
        GRV4Device* dev = nullptr;
        factory.FindLocalDevices();
        factory.CreateLocalDevice(0, dev);
        dev->Open();
        auto* anc = dynamic_cast<GRV4AncExtractorV2Widget*>(dev->GetWidget(GRV4_WidgetType_AncExtractor, 0));
        int64_t frames = -1;
        uint32_t w1 = 0, w2 = 0;
        // A frame count lets two readings be subtracted; 30 is the nominal count per second of
        // 29.97 timecode.
        if (anc && anc->GetTimecode(w1, w2) == GRV4_Status_Success)
            frames = grv4sim::timecodeToFrames(grv4sim::unpackTimecode(w1, w2), 30);
        factory.ReleaseDevice(dev);
        return frames;
    }

    std::string path;
};

// Uses lstat so that the path itself is examined and not the target of a link. After the stop both
// the path and the listener must be gone, so sending has to fail instead of giving an answer.
TEST_F(Grv4Control, SocketIsTheOwnersOnlyAndGoesAwayOnStop)
{
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    board().stopControl();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    std::string answer;
    EXPECT_FALSE(grv4sim::sendControlCommand(path, "status", answer, 200));
}

// Walks input 1 through its three conditions: unplugged (neither present nor valid), invalid
// (present, not valid) and valid. The board ticks on throughout, so timecode shows whether the
// source kept running.
TEST_F(Grv4Control, UnplugInvalidateAndPlugBackWhileTimecodeRuns)
{
    board().tick(10);
    const int64_t before = rp188Frames();
    ASSERT_GT(before, 0);

    EXPECT_EQ(send("input 1 unplug"), "ok input1 unplug");
    EXPECT_FALSE(board().sdiInput(0).present);
    EXPECT_FALSE(board().sdiInput(0).valid);
    // rfind with position 0 matches only at the start, which makes it a prefix test; the rest of
    // the status line is left open.
    EXPECT_EQ(send("status").rfind("ok input1=unplugged/0 input2=unplugged/0", 0), 0u);
    board().tick(5);

    EXPECT_EQ(send("input 1 plug"), "ok input1 plug");
    EXPECT_TRUE(board().sdiInput(0).valid);
    // The plug command names no format, so the board has to remember the signal that unplug took
    // away.
    EXPECT_EQ(board().sdiInput(0).format, GRV4_VideoFormat_1920x1080i_2997);
    // The source's timecode ran on while the cable was out.
    EXPECT_EQ(rp188Frames(), before + 5);

    EXPECT_EQ(send("input 1 invalid"), "ok input1 invalid");
    EXPECT_TRUE(board().sdiInput(0).present);
    EXPECT_FALSE(board().sdiInput(0).valid);
    // An invalid input still reports its format number, 19 here, where an unplugged one reports 0.
    EXPECT_EQ(send("status").rfind("ok input1=invalid/19", 0), 0u);
    EXPECT_EQ(send("input 1 valid"), "ok input1 valid");
    EXPECT_TRUE(board().sdiInput(0).valid);
    EXPECT_EQ(send("input 1 plug"), "ok input1 plug");  // already in: nothing changes
    EXPECT_TRUE(board().sdiInput(0).valid);
}

// One refused command and the start of its answer. The name becomes part of the test name, so it
// may hold only letters, digits and underscores; the command is a std::string because one row is
// built at run time.
struct RefusedRow
{
    const char* name;
    std::string command;
    const char* answerStart;
};

class Grv4ControlRefused : public Grv4Control, public testing::WithParamInterface<RefusedRow>
{};

// Takes a copy of input 1 before the command and compares it afterwards; input 2, which starts
// unplugged, must still be so.
TEST_P(Grv4ControlRefused, AnswersWithTheReasonAndChangesNothing)
{
    const auto before0 = board().sdiInput(0);
    const std::string answer = send(GetParam().command);
    EXPECT_EQ(answer.rfind(GetParam().answerStart, 0), 0u) << answer;
    const auto after0 = board().sdiInput(0);
    EXPECT_EQ(after0.present, before0.present);
    EXPECT_EQ(after0.valid, before0.valid);
    EXPECT_EQ(after0.format, before0.format);
    EXPECT_FALSE(board().sdiInput(1).present);
}

// The rows cover bad numbers, wrong states and bad grammar. TooLong is a valid command of 14
// characters padded with 300 spaces, 314 in all, so only the 256 limit can refuse it. P2POddHex
// has three digits, which leaves half a byte.
INSTANTIATE_TEST_SUITE_P(Commands, Grv4ControlRefused,
    testing::Values(RefusedRow {"InputZero", "input 0 unplug", "error: no input 0"},
        RefusedRow {"InputFive", "input 5 plug", "error: no input 5"},
        RefusedRow {"NeverPlugged", "input 2 plug", "error: input 2 has no signal to plug back"},
        RefusedRow {"InvalidWhileUnplugged", "input 2 invalid", "error: input 2 is unplugged"},
        RefusedRow {"UnknownAction", "input 1 melt", "error: unknown action melt"},
        RefusedRow {"UnknownCommand", "reboot", "error: unknown command"},
        RefusedRow {"TrailingWord", "input 1 unplug now", "error: unknown command"},
        RefusedRow {"Empty", "", "error: unknown command"},
        RefusedRow {"SettingWithoutName", "setting lut[0]", "error: unknown command"},
        RefusedRow {"TooLong", "input 1 unplug" + std::string(300, ' '), "error: command longer than 256"},
        RefusedRow {"P2PChannelOutOfRange", "p2p put 16 2 00", "error: usage: p2p put"},
        RefusedRow {"P2POddHex", "p2p put 3 2 0a1", "error: usage: p2p put"},
        RefusedRow {"P2PNotHex", "p2p put 3 2 zz", "error: usage: p2p put"},
        RefusedRow {"P2PNothingSent", "p2p take 2", "error: nothing sent on channel 2"},
        RefusedRow {"P2PUnknownAction", "p2p peek 2", "error: usage: p2p put"}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

TEST_F(Grv4Control, StateCommandSetsAndReportsTheHardwareState)
{
    EXPECT_EQ(send("state"), "ok state enable reads 0");
    EXPECT_EQ(send("state sleep"), "ok state sleep");
    EXPECT_EQ(board().hardwareState(), GRV4_HardwareState_Sleep);
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    factory.FindLocalDevices();
    ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
    ASSERT_EQ(dev->Open(), 2);
    // This is the one read that the "reads 1" answer below counts; the direct
    // board().hardwareState() call above does not add to it.
    EXPECT_EQ(dev->GetHardwareState(), GRV4_HardwareState_Sleep);
    factory.ReleaseDevice(dev);
    EXPECT_EQ(send("state"), "ok state sleep reads 1");
    EXPECT_EQ(send("state 7"), "ok state 7");
    EXPECT_EQ(send("state disable"), "ok state disable");
    EXPECT_EQ(send("state off").rfind("error: unknown command (usage: state", 0), 0u);
    EXPECT_EQ(send("state sleep now").rfind("error: unknown command (usage: state", 0), 0u);
    // The two refused commands came after "state disable" and must have left that state in place.
    EXPECT_EQ(board().hardwareState(), GRV4_HardwareState_Disable);
}

TEST_F(Grv4Control, ClockCommandTellsHowTheRealTimeClockKeptTime)
{
    board().tick(3);
    // Manual ticks advance the frame number but are not counted as ticks of the real-time clock,
    // so the timing figures are still 0.
    EXPECT_EQ(send("clock"), "ok frame 3 ticks 0 late 0 worst 0 ms priority inherited");
    board().setClockMode(grv4sim::ClockMode::RealTime, 4.0);
    // Going back to manual freezes the figures. With the clock still running, a tick could fall
    // between clockTiming() and the command, and the two would differ.
    board().setClockMode(grv4sim::ClockMode::Manual);
    const grv4sim::ClockTiming timing = board().clockTiming();
    EXPECT_EQ(send("clock"),
        "ok frame " + std::to_string(board().frameCount()) + " ticks " + std::to_string(timing.ticks)
            + " late " + std::to_string(timing.late) + " worst "
            + std::to_string(std::llround(timing.worstLateMs)) + " ms priority realtime");
    EXPECT_EQ(send("clock now").rfind("error: unknown command (usage: clock)", 0), 0u);
}

TEST_F(Grv4Control, PeerLinkIsFedAndReadPerChannel)
{
    EXPECT_EQ(send("p2p put 3 2 08ff01"), "ok p2p put 3 3 bytes");
    // "p2p put" fills the inbox that the device receives from; it must not show up among the
    // messages the device sent.
    EXPECT_EQ(board().p2pSentMessages().size(), 0u);
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    factory.FindLocalDevices();
    factory.CreateLocalDevice(0, dev);
    dev->Open();
    auto* p2p = dynamic_cast<GRV4P2PCommWidget*>(dev->GetWidget(GRV4_WidgetType_P2PComm, 0));
    ASSERT_NE(p2p, nullptr);
    int kind = 0;
    std::string bytes;
    ASSERT_EQ(p2p->Receive(3, kind, bytes), 2);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(bytes, std::string("\x08\xff\x01", 3));

    // The length is given because the text starts with a zero byte; without it the string would
    // end up empty.
    ASSERT_EQ(p2p->Send(2, 2, std::string("\x00\x7f", 2), 1000), 1);
    ASSERT_EQ(p2p->Send(4, 1, std::string("x"), 1000), 1);
    ASSERT_EQ(p2p->Send(2, 1, std::string(600, 'a'), 1000), 1); // twice as many hex digits as an answer holds
    EXPECT_EQ(send("p2p take 2"), "ok 2 007f");
    EXPECT_EQ(send("p2p take 4"), "ok 1 78");
    // The message is taken off the channel even though it is too long to show, so the next take
    // finds channel 2 empty.
    EXPECT_EQ(send("p2p take 2").rfind("error: the message taken from channel 2 has 600 bytes", 0), 0u);
    EXPECT_EQ(send("p2p take 2"), "error: nothing sent on channel 2");
    factory.ReleaseDevice(dev);
}

// A path that holds an ordinary file is refused, so that a mistyped path cannot cost someone a
// file, while a socket may be started again over itself.
TEST_F(Grv4Control, OnlyAStaleSocketIsReplaced)
{
    board().stopControl();
    const std::string file = path + ".file";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string error;
    EXPECT_FALSE(board().startControl(file, &error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    std::remove(file.c_str());

    ASSERT_TRUE(board().startControl(path, &error)) << error;  // the socket of the first start
    ASSERT_TRUE(board().startControl(path, &error)) << error;  // restarted over its own socket
    EXPECT_EQ(send("status").rfind("ok", 0), 0u);
}

TEST_F(Grv4Control, ToolSendsTheCommandAndExitsByTheAnswer)
{
    auto run = [&](const std::string& env, const std::string& args) {
        const std::string command = env + " " + GRV4SIMCTL_PATH + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code; -1 marks a tool that ended by a
        // signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Removes the variable for the tool, so a socket named in the environment of the test run
    // cannot stand in for a missing -s.
    const std::string noEnv = "env -u GRV4SIM_CONTROL";
    EXPECT_EQ(run(noEnv, "-s " + path + " input 1 unplug"), 0);
    EXPECT_FALSE(board().sdiInput(0).present);
    EXPECT_EQ(run(noEnv, "-s " + path + " input 1 valid"), 1);  // refused: unplugged
    EXPECT_EQ(run("env GRV4SIM_CONTROL=" + path, "input 1 plug"), 0);
    EXPECT_TRUE(board().sdiInput(0).valid);
    EXPECT_EQ(run(noEnv, "-s " + path + ".none status"), 1);
    // Exit code 2 is for a wrong call, while 1 above covers both a refused command and a socket
    // that cannot be reached.
    EXPECT_EQ(run(noEnv, "input 1 plug"), 2);  // no socket named
}

// The register command works on the window file itself, without a running board.
TEST(Grv4SimCtlRegister, ReadsAndWritesWordsOfTheWindowFile)
{
    // Has to be a writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/grv4ctl-reg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(::mkdir((root + "/dev").c_str(), 0755), 0);
    FILE* mem = std::fopen((root + "/dev/mem").c_str(), "w");
    ASSERT_NE(mem, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(mem), 0xD0001000), 0); // sparse, like install-kernel-side's
    std::fclose(mem);
    ::setenv("ZEL_SYSROOT", root.c_str(), 1);

    // Returns the exit code and, on request, up to 63 characters of standard output; standard
    // error is dropped so that it cannot mix with the value read.
    auto run = [&](const std::string& args, std::string* out = nullptr) {
        const std::string command = std::string(GRV4SIMCTL_PATH) + " " + args + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        char text[64] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, pipe);
        const int status = ::pclose(pipe);
        if (out)
            *out = std::string(text, n);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(run("register write 0x14 3"), 0);
    EXPECT_EQ(run("register write 8 0xFFFFFFFF"), 0);
    uint32_t value = 0;
    // Tool and library are checked against each other in both directions: here the library reads
    // what the tool wrote, and below the tool reads what the library wrote.
    ASSERT_TRUE(grv4sim::Board::readRegister(0x14, value));
    EXPECT_EQ(value, 3u);
    ASSERT_TRUE(grv4sim::Board::writeRegister(0xFFC, 0x12345678));
    std::string out;
    EXPECT_EQ(run("register read 0xffc", &out), 0);
    EXPECT_EQ(out, "0x12345678\n");
    EXPECT_EQ(run("register read 0x08", &out), 0);
    EXPECT_EQ(out, "0xFFFFFFFF\n");

    // Refused before the window is touched: 2; the window file missing: 1.
    const struct
    {
        const char* args;
        int status;
    } refused[] = {
        {"register read 0x1000", 2},
        {"register read 0x15", 2},
        {"register read -4", 2},
        {"register write 0x14", 2},
        {"register write 0x14 0x1FFFFFFFF", 2},
        {"register write 0x14 three", 2},
        {"register poke 0x14 3", 2},
        {"register read", 2},
    };
    // 0x1000 lies just past the last word at 0xFFC, 0x15 is not a multiple of 4, and 0x1FFFFFFFF
    // needs 33 bits.
    for (const auto& row : refused)
        EXPECT_EQ(run(row.args), row.status) << row.args;
    ASSERT_TRUE(grv4sim::Board::readRegister(0x14, value));
    EXPECT_EQ(value, 3u);

    // Removing the file sets up the missing-window case and also empties the directory, which
    // rmdir requires.
    std::remove((root + "/dev/mem").c_str());
    EXPECT_EQ(run("register read 0x14"), 1);
    ::unsetenv("ZEL_SYSROOT");
    ::rmdir((root + "/dev").c_str());
    ::rmdir(root.c_str());
}

} // namespace
