// The LED capsule behind the display proxy, on the virtual clock, through the simulated I2C bus and board:
// level meters, media lamps, display intensity, shutdown, and a board without the widgets it uses.
#include "caudioleds.h"
#include "cbuttonleds.h"
#include "displayfixture.h"

#include "grv4sim.h"
#include "zel/hw/simi2cbus.h"

namespace displaytest {
namespace {

using looktest::PrintTo;
using zel::hw::SimI2cBus;

constexpr uint16_t kAudio = 0x20;
constexpr uint16_t kButtons = 0x21;

// Returns a copy, so a caller can hold it against a later state. An address the bus does not know
// is reported as a failure and gives zeros.
SimI2cBus::Registers chip(uint16_t address)
{
    SimI2cBus::Registers registers {};
    EXPECT_TRUE(SimI2cBus::instance().registers(address, registers));
    return registers;
}

// The S1 and S2 lamps: the high nibbles of registers 0x13 and 0x17 of the audio expander (0xF dark).
bool s1Lit()
{
    // Only the upper half counts: 0xF5 is dark, 0xE5 is lit.
    return (chip(kAudio)[0x13] & 0xF0) != 0xF0;
}

// The meter registers of the audio expander: 0x10-0x17 without the S1 and S2 nibbles.
std::array<uint8_t, 8> meters()
{
    const SimI2cBus::Registers r = chip(kAudio);
    std::array<uint8_t, 8> out {};
    for (int k = 0; k < 8; ++k)
        out[size_t(k)] = r[size_t(0x10 + k)];
    // Indexes 3 and 7 are registers 0x13 and 0x17. Their upper halves are forced to the dark
    // value, so a lamp that changes between two snapshots does not make the meters look different.
    out[3] |= 0xF0;
    out[7] |= 0xF0;
    return out;
}

// What the meters show for two raw levels, drawn directly by the lamp driver.
std::array<uint8_t, 8> metersFor(unsigned short left, unsigned short right)
{
    // Draws on the same simulated chip the capsule uses and so overwrites what it showed. A test
    // must take meters() before it calls this.
    CAudioLEDs audio;
    audio.IlluminateAudioLevel(left, right);
    return meters();
}

class LedCapsuleTest : public DisplayTest
{
protected:
    // The board and the bus are single instances that outlive a test, so both are reset here,
    // before the test body sets levels and calls start().
    void SetUp() override
    {
        DisplayTest::SetUp();
        grv4sim::Board::instance().reset();
        SimI2cBus::instance().reset();
    }
    void TearDown() override { grv4sim::Board::instance().reset(); }
};

struct MeterRow
{
    const char* name;
    // In the rows, 1, 2 and 8 choose the pair that starts at channel 2 * (selector - 1), so 8
    // gives 14; 0 and 9 fall back to channel 0.
    uint32_t selector;
    int left; // channel index shown on the left meter
};

class Meters : public LedCapsuleTest, public testing::WithParamInterface<MeterRow>
{
};

TEST_P(Meters, ShowTheSelectedChannelPairEveryFiftyMilliseconds)
{
    std::vector<uint32_t> levels(18, 0);
    // Every pair that is not selected reads 32767 and 600. A capsule that took the wrong pair
    // would draw those, which the EXPECT_NE below catches.
    for (size_t k = 0; k < 16; ++k)
        levels[k] = k % 2 ? 600 : 32767;
    levels[size_t(GetParam().left)] = 20000;
    levels[size_t(GetParam().left + 1)] = 100;
    grv4sim::Board::instance().setAudioLevels(levels);
    grv4sim::Board::instance().setMeterChannelPair(GetParam().selector);
    start();
    // Emptied after start(), so that writes made while starting are not taken for the scan due at
    // 50 ms.
    SimI2cBus::instance().clearTransfers();
    advance(49);
    EXPECT_TRUE(SimI2cBus::instance().transfers().empty());
    advance(1);
    EXPECT_FALSE(SimI2cBus::instance().transfers().empty());
    const std::array<uint8_t, 8> shown = meters();
    EXPECT_EQ(shown, metersFor(20000, 100));
    EXPECT_NE(shown, metersFor(32767, 600));
    // Quiet now: the next scan shows it.
    grv4sim::Board::instance().setAudioLevels(std::vector<uint32_t>(18, 0));
    advance(50);
    const std::array<uint8_t, 8> quiet = meters();
    EXPECT_EQ(quiet, metersFor(0, 0));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Selectors, Meters, testing::Values(
    MeterRow{"Zero", 0, 0}, MeterRow{"One", 1, 0}, MeterRow{"Two", 2, 2},
    MeterRow{"Eight", 8, 14}, MeterRow{"Nine", 9, 0}),
    testing::PrintToStringParamName());
// clang-format on

TEST_F(LedCapsuleTest, S1FlashesValueOneLightsAndZeroDarkensAtOnce)
{
    start();
    advance(250); // now in an on phase: the next change is to off
    // The phase changes every 250 ms on its own clock. The request comes at 250 ms and waits for a
    // change: 500 ms is an off phase, 750 ms lights the lamp and 1000 ms darkens it.
    send("sigUpdateMediaLED", CParamDisplayMessage(eParamID_S1LED, 2));
    EXPECT_FALSE(s1Lit());
    advance(250);
    EXPECT_FALSE(s1Lit());
    advance(250);
    EXPECT_TRUE(s1Lit());
    advance(249);
    EXPECT_TRUE(s1Lit());
    advance(1);
    EXPECT_FALSE(s1Lit());
    send("sigUpdateMediaLED", CParamDisplayMessage(eParamID_S1LED, 1));
    EXPECT_TRUE(s1Lit());
    // Long enough for four phase changes, none of which may touch a steady lamp.
    advance(1000);
    EXPECT_TRUE(s1Lit());
    std::array<uint8_t, 32> published {};
    ASSERT_TRUE(SimI2cBus::readPublished(root.path(SimI2cBus::kStatePath), kAudio, published));
    EXPECT_NE(published[0x13] & 0xF0, 0xF0);
    send("sigUpdateMediaLED", CParamDisplayMessage(eParamID_S1LED, 0));
    EXPECT_FALSE(s1Lit());
    send("sigUpdateD1LED", CParamDisplayMessage(eParamID_S1LED, 1));
    EXPECT_FALSE(s1Lit());
}

TEST_F(LedCapsuleTest, IntensityDimsLitButtonLampsAndSetsTheLcd)
{
    start();
    {
        // A separate driver object lights the lamp and is gone before the intensity is sent, so
        // the lamp to be dimmed is not one the capsule lit itself.
        CButtonLEDs buttons;
        buttons.SetBrightness(1);
        buttons.lightLED(eButtonLED_STATUS, CFrontPanelLEDs::brightness());
    }
    send("sigUpdateDisplayIntensity", int32_t(4));
    // Level 4 gives 0xF - 4 = 0xB on the lit lamp; a dark lamp keeps 0xF and must not be lit by
    // dimming. The LCD gets 16 - 2 * 4 = 8.
    EXPECT_EQ(SimI2cBus::portIntensity(chip(kButtons).data(), eButtonLED_STATUS), 0xB);
    EXPECT_EQ(SimI2cBus::portIntensity(chip(kButtons).data(), eButtonLED_CONFIG), 0xF);
    EXPECT_EQ(grv4sim::Board::instance().lcdIntensity(), 8);
    send("sigUpdateDisplayIntensity", int32_t(0));
    EXPECT_EQ(SimI2cBus::portIntensity(chip(kButtons).data(), eButtonLED_STATUS), 0xB);
    EXPECT_EQ(grv4sim::Board::instance().lcdIntensity(), 0);
    send("sigUpdateDisplayIntensity", int32_t(1));
    EXPECT_EQ(grv4sim::Board::instance().lcdIntensity(), 14);
}

TEST_F(LedCapsuleTest, AfterShutdownEverythingIsDarkAndStaysDark)
{
    std::vector<uint32_t> loud(18, 32767);
    grv4sim::Board::instance().setAudioLevels(loud);
    start();
    send("sigUpdateMediaLED", CParamDisplayMessage(eParamID_S1LED, 2));
    send("sigUpdateMediaLED", CParamDisplayMessage(eParamID_S2LED, 1));
    // 300 ms cover six meter scans and a flash change, so there is something to darken.
    advance(300);
    const std::array<uint8_t, 8> loudMeters = meters();
    EXPECT_NE(loudMeters, metersFor(0, 0));
    send("sigShutdownLEDs");
    const SimI2cBus::Registers dark = chip(kAudio);
    for (int reg = 0x10; reg < 0x18; ++reg)
        EXPECT_EQ(dark[size_t(reg)], 0xFF) << reg;
    for (int reg = 0x10; reg < 0x17; ++reg)
        EXPECT_EQ(chip(kButtons)[size_t(reg)], 0xFF) << reg;
    // Two seconds hold 40 scan periods and 8 flash changes; one late timer would alter a register.
    advance(2000);
    EXPECT_EQ(chip(kAudio), dark);
    send("sigUpdateMediaLED", CParamDisplayMessage(eParamID_S1LED, 1));
    EXPECT_EQ(chip(kAudio), dark);
}

struct MissingRow
{
    const char* name;
    GRV4WidgetType widget;
    const char* report;
};

class MissingWidget : public LedCapsuleTest, public testing::WithParamInterface<MissingRow>
{
};

TEST_P(MissingWidget, IsReportedOnceAndWhatItServesIsLeftOut)
{
    grv4sim::Board::instance().setAudioLevels(std::vector<uint32_t>(18, 32767));
    grv4sim::Board::instance().removeWidget(GetParam().widget, 0);
    start();
    const std::array<uint8_t, 8> before = meters();
    advance(500);
    // Sent twice so that a missing boot widget is met twice; for the audio buffer the ten scan
    // periods in 500 ms do the same. One report is expected either way. Level 5 leaves the LCD at
    // 16 - 2 * 5 = 6, and -1 means it was not set.
    send("sigUpdateDisplayIntensity", int32_t(4));
    send("sigUpdateDisplayIntensity", int32_t(5));
    EXPECT_EQ(diagnostics.count(GetParam().report), 1) << diagnostics.text();
    if (GetParam().widget == GRV4_WidgetType_AudioBuffer) {
        const std::array<uint8_t, 8> after = meters();
        EXPECT_EQ(after, before);
        EXPECT_EQ(grv4sim::Board::instance().lcdIntensity(), 6);
    } else {
        const std::array<uint8_t, 8> after = meters();
        EXPECT_NE(after, before);
        EXPECT_EQ(grv4sim::Board::instance().lcdIntensity(), -1);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Widgets, MissingWidget, testing::Values(
    MissingRow{"AudioBuffer", GRV4_WidgetType_AudioBuffer, "no audio buffer widget: the level meters stay dark"},
    MissingRow{"Boot", GRV4_WidgetType_MirexNovaBoot, "no boot widget: the LCD intensity is not set"}),
    testing::PrintToStringParamName());
// clang-format on

} // namespace
} // namespace displaytest

namespace displaytest {
namespace {

TEST(DisplayIntensity, EverySettingIsABrightnessLevelOfTheLamps)
{
    const ParamDescriptor* descriptor = GetDescriptor(eParamID_DisplayIntensity);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->GetMin(), 1u);
    EXPECT_EQ(descriptor->GetMax(), 8u);
    // Level 0 would leave the lamps as they are and put the LCD at 0.
    const unsigned short lcd[] = {14, 12, 10, 8, 6, 4, 2, 0};
    // The expected table is 16 - 2 * level: a higher level gives a lower number, 14 at 1 and 0 at
    // 8.
    for (int level = 1; level <= 8; ++level)
        EXPECT_EQ(CapTavinFrontPanelLEDs::lcdIntensity(level), lcd[level - 1]) << level;
}

} // namespace
} // namespace displaytest
