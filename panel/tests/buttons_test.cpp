// The push buttons: switch register, lamp feedback, mode and transport lamps, the polled scan, and a key
// pressed from another process.
#include "cbuttonleds.h"
#include "cteskbuttonsadapter.h"
#include "paneltesting.h"

#include "grv4.h"
#include "zel/hw/memwindow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using namespace paneltesting;

namespace {

// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it, so it must not be deleted here.
const testing::Environment* const gEnvironment
    = testing::AddGlobalTestEnvironment(new paneltesting::SwitchWindowRoot("panel-buttons"));

// The lamps whose nibble is lit in the button expander's image.
std::set<int> litLamps()
{
    std::set<int> lit;
    for (int lamp = 0; lamp < 14; ++lamp) {
        // Two lamps share a register, the even one in the low nibble and the odd one in the high
        // nibble; 0xF means off. Lamp 7 is therefore the high nibble of 0x13. Any other nibble
        // counts as lit, whatever its value.
        const uint8_t byte = CButtonLEDs::imageByte(0x10u + unsigned(lamp / 2));
        if (((lamp % 2 ? byte >> 4 : byte) & 0x0F) != 0x0F)
            lit.insert(lamp);
    }
    return lit;
}

// The buttons keep state outside the adapter object, so a fresh fixture alone does not give a
// fresh start. SetUp brings keys, lamps and the adjust memory to a known point, and the expected
// lamp sets below build on it.
class ButtonsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A press and release of Play leaves the scan's memory of the last adjust event at "none".
        eSwitchEvent_t p, a, m, t;
        setSwitches(0x0010);
        _adapter.scan(p, a, m, t);
        setSwitches(0);
        _adapter.scan(p, a, m, t);
        _adapter.readSwitches();
        _adapter.updateDisplayLEDs();
        _leds.ButtonLEDsSetAll(0xFF);
        // Lights Stop after everything was switched off. This is why lamp 6 appears in expected
        // sets where no transport key was pressed.
        _adapter.updateTransportButtons(eTransportState_Stopped);
        _adapter.clearModeButtons();
        // Comes last, so that the lamp writes made by the set-up are not counted as a test's own
        // transfers.
        bus().clearTransfers();
    }
    // A read of the switches as the key-scan handler makes it after an interrupt.
    void keys(uint16_t value)
    {
        setSwitches(value);
        _adapter.readSwitches();
        _adapter.updateDisplayLEDs();
    }
    CTeskButtonsAdapter _adapter;
    CButtonLEDs _leds;
};

// One reading of the switch register and the complete set of lamps expected after it; a lamp that
// is lit but not listed fails the step too.
struct Step
{
    uint16_t switches;
    std::set<int> lit;
};

struct SequenceRow
{
    const char* name;
    std::vector<Step> steps;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// messages instead of its raw bytes.
void PrintTo(const SequenceRow& row, std::ostream* os)
{
    *os << row.name;
}

class KeySequenceTest : public ButtonsTest, public testing::WithParamInterface<SequenceRow>
{
};

// The steps of a row share one adapter and build on each other. Play stays lit after its release,
// while Next is lit just as long as it is held: 0x0110 adds lamp 8 to lamp 4, and going back to
// 0x0010 takes 8 away again. In HighBitsIgnored, 0xC000 changes no lamp and the added 0x0080 moves
// the light from Stop to Record.
TEST_P(KeySequenceTest, LampsFollowTheKeys)
{
    int n = 0;
    for (const Step& step : GetParam().steps) {
        keys(step.switches);
        EXPECT_EQ(litLamps(), step.lit) << "step " << n++;
    }
}

// Lamps: 3 Rewind, 4 Play, 5 Fast forward, 6 Stop, 7 Record, 8 Next, 9 Previous.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, KeySequenceTest, testing::Values(
    SequenceRow{"Play",              {{0x0010, {4}}, {0x0000, {4}}}},
    SequenceRow{"Next",              {{0x0100, {6, 8}}, {0x0000, {6}}}},
    SequenceRow{"NextWhilePlayHeld", {{0x0010, {4}}, {0x0110, {4, 8}}, {0x0010, {4}}, {0x0000, {4}}}},
    SequenceRow{"HighBitsIgnored",   {{0xC000, {6}}, {0xC080, {7}}}}),
    [](const testing::TestParamInfo<SequenceRow>& info) { return std::string(info.param.name); });
// clang-format on

struct TransportRow
{
    int state;
    int lamp; // the one transport lamp lit, -1 none
};

void PrintTo(const TransportRow& row, std::ostream* os)
{
    *os << "state " << row.state;
}

class TransportLampTest : public ButtonsTest, public testing::WithParamInterface<TransportRow>
{
};

TEST_P(TransportLampTest, StateLightsItsKey)
{
    _adapter.updateTransportButtons(eTransportState_t(GetParam().state));
    // A lamp of -1 becomes the empty set, so state 0 has to put out the Stop lamp that SetUp lit.
    // Comparing whole sets also proves that the previous transport lamp went dark.
    const std::set<int> expected = GetParam().lamp < 0 ? std::set<int> {} : std::set<int> {GetParam().lamp};
    EXPECT_EQ(litLamps(), expected);
}

// Stop (6) is lit before each row; 21 leaves it.
// clang-format off
INSTANTIATE_TEST_SUITE_P(States, TransportLampTest, testing::Values(
    TransportRow{0, -1}, TransportRow{1, 6},  TransportRow{2, 7},   TransportRow{3, 4},   TransportRow{4, 5},
    TransportRow{5, 5},  TransportRow{6, 5},  TransportRow{7, 5},   TransportRow{8, 6},   TransportRow{9, 3},
    TransportRow{10, 3}, TransportRow{11, 3}, TransportRow{12, 3},  TransportRow{13, 3},  TransportRow{14, 6},
    TransportRow{15, 6}, TransportRow{16, 6}, TransportRow{17, 6},  TransportRow{18, 6},  TransportRow{19, 6},
    TransportRow{20, 6}, TransportRow{21, 6}),
    [](const testing::TestParamInfo<TransportRow>& info) { return "State" + std::to_string(info.param.state); });
// clang-format on

TEST_F(ButtonsTest, ModeLamps)
{
    _adapter.setModeButton(eConfigState_Status);
    EXPECT_EQ(litLamps(), (std::set<int> {0, 6}));
    _adapter.setModeButton(eConfigState_Config); // Status stays as it was
    EXPECT_EQ(litLamps(), (std::set<int> {0, 1, 6}));
    _adapter.setModeButton(eConfigState_Media);
    EXPECT_EQ(litLamps(), (std::set<int> {0, 1, 2, 6}));
    // A state without a mode key clears all three mode lamps at once and leaves no active mode
    // button. The transport lamp is untouched, so 6 remains.
    _adapter.setModeButton(eConfigState_t(7));
    EXPECT_EQ(litLamps(), (std::set<int> {6}));
    EXPECT_EQ(CButton::activeModeButton(), eButton_NONE);
}

struct ScanRow
{
    const char* name;
    // The two register values scanned in turn; the four events after them are what the second scan
    // must report, one for each key group.
    uint16_t before;
    uint16_t after;
    eSwitchEvent_t paramSelect, adjust, mode, transport;
};

void PrintTo(const ScanRow& row, std::ostream* os)
{
    *os << row.name;
}

class ScanTest : public ButtonsTest, public testing::WithParamInterface<ScanRow>
{
};

// A scan reports at most one event over all four groups. PlayOffStopOn has a release and a press,
// and the press is reported. StatusAndRecord has presses in two groups, and the mode key wins over
// the transport key.
TEST_P(ScanTest, ReportsOneReleaseAndOnePress)
{
    const ScanRow& row = GetParam();
    eSwitchEvent_t p, a, m, t;
    setSwitches(row.before);
    // This scan just makes the adapter remember the earlier switches; its events are overwritten
    // by the second scan, which sees the change.
    _adapter.scan(p, a, m, t);
    setSwitches(row.after);
    _adapter.scan(p, a, m, t);
    EXPECT_EQ(std::vector<int>({p, a, m, t}),
        std::vector<int>({row.paramSelect, row.adjust, row.mode, row.transport}));
}

constexpr eSwitchEvent_t N = eSwitch_None;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Events, ScanTest, testing::Values(
    ScanRow{"NoChange",            0x0010, 0x0010, N, N, N, N},
    ScanRow{"PlayPressed",         0x0000, 0x0010, N, N, N, eSwitch_PlayPressed},
    ScanRow{"PlayReleased",        0x0010, 0x0000, N, N, N, eSwitch_PlayReleased},
    ScanRow{"NextPressed",         0x0000, 0x0100, eSwitch_NextPressed, N, N, N},
    ScanRow{"SlotReleased",        0x2000, 0x0000, N, N, eSwitch_SlotReleased, N},
    ScanRow{"PlayOffStopOn",       0x0010, 0x0040, N, N, N, eSwitch_StopPressed},
    ScanRow{"DownAndPlayReleased", 0x1010, 0x0000, N, eSwitch_DecReleased, N, N},
    ScanRow{"BothAdjustPressed",   0x0000, 0x1800, N, eSwitch_BothAdjust, N, N},
    ScanRow{"StatusAndRecord",     0x0000, 0x0081, N, N, eSwitch_StatusPressed, N}),
    [](const testing::TestParamInfo<ScanRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ButtonsTest, BothAdjustKeysTwiceInARowGive21)
{
    CTeskButtonsAdapter second(_adapter); // its own last switches: none held
    eSwitchEvent_t p, a, m, t;
    setSwitches(0x1800);
    _adapter.scan(p, a, m, t);
    EXPECT_EQ(a, eSwitch_BothAdjust);
    // The first adapter would see no change now, but the copy still remembers no keys and so sees
    // a new press. That it answers with the second event shows that the last adjust event is
    // remembered outside the adapters. SetUp's Play press resets that memory.
    second.scan(p, a, m, t);
    EXPECT_EQ(a, eSwitch_BothAdjustAgain);
    EXPECT_EQ(std::vector<int>({p, m, t}), std::vector<int>({N, N, N}));
}

TEST_F(ButtonsTest, SelectAndAdjustDirections)
{
    // This button is never told about the keys directly: they are read through the adapter, and
    // the button sees the same shared switch state. Though built for Next, it answers for both
    // select keys and both adjust keys.
    CButton next(eButton_NEXT);
    keys(0x0300);
    EXPECT_EQ(next.ParamSelectIncrement(), -1); // Previous wins
    keys(0x0800);
    EXPECT_EQ(next.ValueAdjustIncrement(), 1);
    EXPECT_TRUE(next.IsValueAdjustIncHeld());
    keys(0x1000);
    EXPECT_EQ(next.ValueAdjustIncrement(), -1);
}

TEST_F(ButtonsTest, KeyPressedFromAnotherProcessWakesTheInterruptAndReads)
{
    GRV4DeviceFactory factory;
    GRV4Device* device = nullptr;
    factory.FindLocalDevices();
    ASSERT_EQ(factory.CreateLocalDevice(0, device), GRV4_Status_Success2);
    ASSERT_EQ(device->Open(), GRV4_Status_Success2);
    auto* irq = dynamic_cast<GRV4InterruptIO*>(device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    // An assertion that ends the test, since the next line would otherwise call through a null
    // pointer.
    ASSERT_NE(irq, nullptr);
    irq->WaitForInterrupt(3, 0); // the keys as they are now

    const std::string press = std::string(GRV4SIMCTL_PATH) + " press record";
    // The command runs to its end in its own process before the wait begins, so the interrupt has
    // to be kept until someone waits for it.
    ASSERT_EQ(std::system(press.c_str()), 0);
    EXPECT_EQ(irq->WaitForInterrupt(3, 1000), GRV4_Status_Success);
    EXPECT_EQ(_adapter.readSwitches(), RECORDBUTTON_MASK);
    _adapter.updateDisplayLEDs();
    EXPECT_EQ(litLamps(), std::set<int> {7});

    const std::string release = std::string(GRV4SIMCTL_PATH) + " release record";
    ASSERT_EQ(std::system(release.c_str()), 0);
    // The release must raise an interrupt of its own; the wait after the press has already used up
    // the first one.
    EXPECT_EQ(irq->WaitForInterrupt(3, 1000), GRV4_Status_Success);
    EXPECT_EQ(_adapter.readSwitches(), 0);
    factory.ReleaseDevice(device);
}

// The switch window and lamp driver are set up on first use and then shared, so the case needs a
// child process of its own, with the root changed before the first adapter exists. Two adapters
// but one line of text show that the missing register is reported once. The last write can be
// worked out from the lamp layout: Play is lamp 4, the low nibble of register 0x12, so 0xFE lights
// it and leaves lamp 5 off.
TEST_F(FirstUseDeathTest, WithoutTheWindowFileKeysReadUpAndLampsStillWork)
{
    EXPECT_EXIT(
        {
            const fs::path root = SwitchWindowRoot::root;
            fs::create_directories(root / "nowhere/var/run"); // the lamps are still published
            setenv("ZEL_SYSROOT", (root / "nowhere").c_str(), 1);
            testing::internal::CaptureStderr();
            CTeskButtonsAdapter adapter;
            const uint16_t value = adapter.readSwitches();
            CTeskButtonsAdapter another;
            adapter.updateTransportButtons(eTransportState_Play);
            const std::string text = testing::internal::GetCapturedStderr();
            const bool ok = value == 0 && !CButton::switchesMapped()
                && std::count(text.begin(), text.end(), '\n') == 1
                && text.find("CButton: no switch register") == 0 && litLamps() == std::set<int> {4}
                && bus().transfers().back() == write(0x21, {0x12, 0xFE});
            fs::remove_all(root);
            finish(ok, text + describe(bus().transfers()));
        },
        testing::ExitedWithCode(0), "");
}

// The inner block destroys the first adapter, which brings the button count to 0; the second
// brings it to 14 again. The transfers are copied after that, so a repeated expander set-up would
// appear as a second 0x0F, 0x00 write. Reading 0x0010 shows that the window still works for the
// new buttons.
TEST_F(FirstUseDeathTest, TheWindowAndLampDriverOutliveTheLastButton)
{
    EXPECT_EXIT(
        {
            {
                CTeskButtonsAdapter first;
            }
            const int before = CButton::refCount();
            CTeskButtonsAdapter second;
            setSwitches(0x0010);
            const Transfers sent = bus().transfers();
            const bool ok = before == 0 && CButton::refCount() == 14 && second.readSwitches() == 0x0010
                && std::count_if(sent.begin(), sent.end(),
                       [](const auto& t) {
                           return t.bytes == std::vector<uint8_t> {0x0F, 0x00};
                       })
                    == 1; // the button expander was set up once
            fs::remove_all(SwitchWindowRoot::root);
            finish(ok, describe(sent));
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
