// The widgets the front panel uses: the push-button interrupt over the FPGA window file, the audio levels
// and meter pair, and the keys grv4simctl presses.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using grv4sim::board;

namespace {

// Exercises panel input and audio metering on an opened simulated device. Key tests call makeRoot
// for a window file, change it by running grv4simctl as another process, and observe the result
// through the interrupt widget or by reading the file directly. Audio and widget tests need no
// root and steer the in-process board through its control commands and injected faults. The board
// is shared by the whole process, so it is reset both before and after each test.
class Grv4Panel : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        // Devices are looked up first, then created by index, then opened. Widgets are fetched
        // from the opened device.
        _factory.FindLocalDevices();
        ASSERT_EQ(_factory.CreateLocalDevice(0, _device), GRV4_Status_Success2);
        ASSERT_EQ(_device->Open(), GRV4_Status_Success2);
    }
    void TearDown() override
    {
        _factory.ReleaseDevice(_device);
        // Drops injected faults, set levels and widget changes so that they do not reach the next
        // test.
        board().reset();
        unsetenv("ZEL_SYSROOT");
        // Stays empty in tests that never call makeRoot, which then have nothing to delete.
        if (!_root.empty())
            fs::remove_all(_root);
    }

    // A system root whose window file holds the FPGA window, as grv4simctl install-kernel-side makes it.
    void makeRoot()
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char pattern[] = "/tmp/grv4panel-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _root = pattern;
        fs::create_directories(_root / "dev");
        fs::create_directories(_root / "var/lock");
        const int fd = ::open((_root / "dev/mem").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file without writing data. The unwritten range reads as zeros, so the switch
        // half-word starts at 0.
        ASSERT_EQ(::ftruncate(fd, off_t(0xD0000000ull + 0x1000)), 0);
        ::close(fd);
        // Child processes started by simctl inherit this variable, which is how they find the same
        // window file.
        setenv("ZEL_SYSROOT", _root.c_str(), 1);
    }

    // Returns the exit code of grv4simctl, or -1 if the command did not exit normally. Output is
    // discarded, so tests judge by the code alone.
    int simctl(const std::string& args)
    {
        const std::string command = std::string(GRV4SIMCTL_PATH) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Reads the switch bits from the file itself, past the library. The high byte comes first:
    // bytes 0x00 0x80 give 0x0080.
    uint16_t switchHalfWord()
    {
        const int fd = ::open((_root / "dev/mem").c_str(), O_RDONLY);
        uint8_t bytes[2] = {};
        EXPECT_EQ(::pread(fd, bytes, 2, off_t(0xD0000004ull)), 2);
        ::close(fd);
        return uint16_t(bytes[0] << 8 | bytes[1]);
    }

    GRV4DeviceFactory _factory;
    GRV4Device* _device = nullptr;
    fs::path _root;
};

TEST_F(Grv4Panel, KeyPressedByAnotherProcessWakesThePushButtonWait)
{
    makeRoot();
    auto* irq = dynamic_cast<GRV4InterruptIO*>(_device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    ASSERT_NE(irq, nullptr);
    EXPECT_EQ(irq->WaitForInterrupt(3, 0), GRV4_Status_Timeout); // takes the keys as they are

    ASSERT_EQ(simctl("press record"), 0);
    // The key was pressed before this wait began. It still succeeds, because the wait compares
    // with the state last seen.
    EXPECT_EQ(irq->WaitForInterrupt(3, 1000), GRV4_Status_Success);
    EXPECT_EQ(switchHalfWord(), 0x0080);
    EXPECT_EQ(irq->WaitForInterrupt(3, 30), GRV4_Status_Timeout); // no new change

    // Two changes between waits are reported by one success. Afterwards the half-word is 0x0100,
    // with the record bit 0x0080 gone.
    ASSERT_EQ(simctl("press next"), 0);
    ASSERT_EQ(simctl("release record"), 0);
    EXPECT_EQ(irq->WaitForInterrupt(3, 1000), GRV4_Status_Success);
    EXPECT_EQ(switchHalfWord(), 0x0100);
    ASSERT_EQ(simctl("switches 3fff"), 0);
    EXPECT_EQ(switchHalfWord(), 0x3FFF);

    // The forced time-out must not use up the change: the next wait still reports it, as the
    // switches went from the last seen 0x0100 to 0.
    board().injectInterruptTimeouts(1);
    ASSERT_EQ(simctl("switches 0"), 0);
    EXPECT_EQ(irq->WaitForInterrupt(3, 1000), GRV4_Status_Timeout);
    EXPECT_EQ(irq->WaitForInterrupt(3, 1000), GRV4_Status_Success);
}

// "buttons interrupt off" leaves only the wait's time-out: a change is seen at the next wait after "on".
TEST_F(Grv4Panel, PushButtonInterruptSwitchedOffOnlyTimesOut)
{
    makeRoot();
    auto* irq = dynamic_cast<GRV4InterruptIO*>(_device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    ASSERT_NE(irq, nullptr);
    EXPECT_EQ(irq->WaitForInterrupt(3, 0), GRV4_Status_Timeout);
    EXPECT_EQ(board().controlCommand("buttons interrupt off"), "ok buttons interrupt off");
    // The press happens while the interrupt is off. The wait after switching on has to find it
    // without a further press.
    ASSERT_EQ(simctl("press play"), 0);
    EXPECT_EQ(irq->WaitForInterrupt(3, 50), GRV4_Status_Timeout);
    EXPECT_EQ(board().controlCommand("buttons interrupt on"), "ok buttons interrupt on");
    EXPECT_EQ(irq->WaitForInterrupt(3, 1000), GRV4_Status_Success);
    // Covers missing words, an unknown value, an unknown subject and a surplus word. rfind with
    // position 0 tests whether the reply starts with "error:".
    for (const char* bad : {"buttons", "buttons interrupt", "buttons interrupt maybe", "buttons lamp off",
             "buttons interrupt on now"})
        EXPECT_EQ(board().controlCommand(bad).rfind("error:", 0), 0u) << bad;
}

struct SimctlRow
{
    // Also becomes part of the test name, so it must be unique and use characters the framework
    // accepts there.
    const char* name;
    const char* args;
    int status;
};

// The test framework finds this overload through the namespace of SimctlRow and uses it to print
// the parameter.
void PrintTo(const SimctlRow& row, std::ostream* os)
{
    *os << row.name;
}

// Adds the parameter through WithParamInterface because Grv4Panel already derives from
// testing::Test, and TestWithParam would bring in a second copy of that base.
class Grv4PanelSimctl : public Grv4Panel, public testing::WithParamInterface<SimctlRow>
{
};

TEST_P(Grv4PanelSimctl, RefusesBadKeysAndValues)
{
    makeRoot();
    EXPECT_EQ(simctl(GetParam().args), GetParam().status);
    // A refused command must leave the switches at 0, and a tap ends with its key released. A
    // plain successful press is left out because its bit stays set.
    if (GetParam().status != 0 || std::string(GetParam().args).rfind("tap", 0) == 0) {
        EXPECT_EQ(switchHalfWord(), 0);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4PanelSimctl, testing::Values(
    SimctlRow{"PressKnownKey",      "press slot",       0},
    SimctlRow{"UnknownKey",         "press eject",      2},
    SimctlRow{"KeyMissing",         "release",          2},
    SimctlRow{"ExtraArgument",      "press play stop",  2},
    SimctlRow{"ValueAbove3FFF",     "switches 4000",    2},
    SimctlRow{"ValueNotHex",        "switches 12g",     2},
    SimctlRow{"ValueNegative",      "switches -1",      2},
    SimctlRow{"TapReleasesTheKey",  "tap slot 5",       0},
    SimctlRow{"TapUnknownKey",      "tap eject",        2},
    SimctlRow{"TapHoldZero",        "tap slot 0",       2},
    SimctlRow{"TapHoldNotANumber",  "tap slot 1s",      2},
    SimctlRow{"TapExtraArgument",   "tap slot 5 6",     2}),
    [](const testing::TestParamInfo<SimctlRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Grv4Panel, KeysWithoutAWindowFileFailWithAReason)
{
    // _root stays empty here, so TearDown removes no directory. The expected code is 1, distinct
    // from the 2 used for bad arguments.
    setenv("ZEL_SYSROOT", "/nonexistent-root", 1);
    EXPECT_EQ(simctl("press play"), 1);
}

TEST_F(Grv4Panel, AudioLevelsFollowTheInputUnlessSet)
{
    auto* audio = dynamic_cast<GRV4AudioBufferWidget*>(_device->GetWidget(GRV4_WidgetType_AudioBuffer, 0));
    ASSERT_NE(audio, nullptr);
    uint32_t levels[18];
    uint32_t pair = 0;
    ASSERT_EQ(audio->GetAudioInputLevels(levels), GRV4_Status_Success);
    EXPECT_EQ(levels[0], 0u); // no input: silence

    grv4sim::SdiInputSignal signal;
    // The levels follow the input once a signal is marked both present and valid.
    signal.present = signal.valid = true;
    signal.format = GRV4_VideoFormat_1920x1080i_2997;
    board().setSdiInput(0, signal);
    ASSERT_EQ(audio->GetAudioInputLevels(levels), GRV4_Status_Success);
    EXPECT_GT(levels[0], 4115u); // about -10 dBFS
    EXPECT_GT(levels[15], 16u);
    // Channel levels differ: the sixteenth is audible but lower than the first, so a single value
    // copied to all entries would fail.
    EXPECT_LT(levels[15], levels[0]);
    EXPECT_EQ(levels[16], 0u);

    // The reply counts the values given. Entries after the third become 0 and no longer follow the
    // input.
    EXPECT_EQ(board().controlCommand("levels 100 200 300"), "ok levels 3");
    EXPECT_EQ(board().controlCommand("meter 8"), "ok meter 8");
    ASSERT_EQ(audio->GetAudioInputLevels(levels), GRV4_Status_Success);
    ASSERT_EQ(audio->GetMeterChannelPair(&pair), GRV4_Status_Success);
    EXPECT_EQ(levels[2], 300u);
    EXPECT_EQ(levels[3], 0u);
    EXPECT_EQ(pair, 8u);
    // The long list has 19 values, one more than the 18 entries of the levels array.
    for (const char* bad : {"levels", "levels -1", "levels 5x",
             "levels 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19", "meter", "meter -2", "meter 1 2"})
        EXPECT_EQ(board().controlCommand(bad).rfind("error:", 0), 0u) << bad;
    // The input signal is still set, so returning to auto brings the first level back above the
    // same threshold.
    EXPECT_EQ(board().controlCommand("levels auto"), "ok levels auto");
    EXPECT_GT(board().audioLevels()[0], 4115u);

    // The failing call is chosen by its method name as text, with the status it should return.
    board().injectFailure("GetAudioInputLevels", GRV4_Status_Failure, 1);
    EXPECT_EQ(audio->GetAudioInputLevels(levels), GRV4_Status_Failure);
}

TEST_F(Grv4Panel, PanelWidgetsCanBeAbsentOrOfAnotherClass)
{
    // Both changes are made before the second device is created, and that device is the one
    // examined.
    board().removeWidget(GRV4_WidgetType_AudioBuffer, 0);
    board().replaceWidgetClass(GRV4_WidgetType_MirexNovaBoot, 0);
    GRV4Device* other = nullptr;
    ASSERT_EQ(_factory.CreateLocalDevice(0, other), GRV4_Status_Success2);
    ASSERT_EQ(other->Open(), GRV4_Status_Success2);
    EXPECT_EQ(other->GetWidget(GRV4_WidgetType_AudioBuffer, 0), nullptr);
    // dynamic_cast gives null for a widget of another class, so one null test covers a missing
    // widget and a foreign one.
    EXPECT_EQ(
        dynamic_cast<GRV4MirexBootWidget*>(other->GetWidget(GRV4_WidgetType_MirexNovaBoot, 0)), nullptr);
    // TearDown releases just _device, so the second device has to be released here.
    _factory.ReleaseDevice(other);
}

} // namespace
