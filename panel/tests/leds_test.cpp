// The lamp drivers: button lamps, brightness, level meters and the status lamps.
#include "caudioleds.h"
#include "cbuttonleds.h"
#include "paneltesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace paneltesting;

namespace {

class LedsTest : public testing::Test
{
protected:
    // The register image and the brightness are static in the drivers, so they outlive a test and
    // are put back here: level 1 (byte 0xEE) and all lamps off. The transfers are cleared last, so
    // a test sees only the writes it causes itself.
    void SetUp() override
    {
        _buttons.SetBrightness(1);
        _buttons.ButtonLEDsSetAll(0xFF);
        _audio.AudioLEDsSetAll(0xFF);
        bus().clearTransfers();
    }
    CButtonLEDs _buttons;
    CAudioLEDs _audio;
};

struct LampRow
{
    int lamp;
    uint8_t reg;
    uint8_t byte; // written for 0xEE on an image of unlit lamps
};

// GoogleTest finds this overload by argument type and prints the row with it when a case fails.
void PrintTo(const LampRow& row, std::ostream* os)
{
    *os << "lamp " << row.lamp;
}

class LightLedTest : public LedsTest, public testing::WithParamInterface<LampRow>
{
};

TEST_P(LightLedTest, WritesTheWholeRegisterFromTheImage)
{
    const LampRow& row = GetParam();
    _buttons.lightLED(eButtonLED_t(row.lamp), 0xEE);
    // Two lamps share a register: lamp n is in 0x10 + n / 2, an even n in the low nibble, an odd n
    // in the high one. Lamp 5 gives register 0x12 and byte 0xEF, where the F is its unlit
    // neighbour, lamp 4.
    EXPECT_EQ(bus().transfers(), Transfers {write(0x21, {row.reg, row.byte})}) << describe(bus().transfers());
    EXPECT_EQ(CButtonLEDs::imageByte(row.reg), row.byte);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lamps, LightLedTest, testing::Values(
    LampRow{0,  0x10, 0xFE}, LampRow{1,  0x10, 0xEF}, LampRow{2,  0x11, 0xFE}, LampRow{3,  0x11, 0xEF},
    LampRow{4,  0x12, 0xFE}, LampRow{5,  0x12, 0xEF}, LampRow{6,  0x13, 0xFE}, LampRow{7,  0x13, 0xEF},
    LampRow{8,  0x14, 0xFE}, LampRow{9,  0x14, 0xEF}, LampRow{10, 0x15, 0xFE}, LampRow{11, 0x15, 0xEF},
    LampRow{12, 0x16, 0xFE}, LampRow{13, 0x16, 0xEF}),
    [](const testing::TestParamInfo<LampRow>& info) { return "Lamp" + std::to_string(info.param.lamp); });
// clang-format on

TEST_F(LedsTest, LampsOutsideTheTableChangeNothing)
{
    // The table ends at lamp 13, so 14 and -1 are the nearest values outside it on either side.
    _buttons.lightLED(eButtonLED_t(14), 0xEE);
    _buttons.lightLED(eButtonLED_t(-1), 0xEE);
    EXPECT_TRUE(bus().transfers().empty());
}

struct BrightnessRow
{
    int level;
    uint8_t brightness; // from 0x77
};

void PrintTo(const BrightnessRow& row, std::ostream* os)
{
    *os << "level " << row.level;
}

class BrightnessTest : public LedsTest, public testing::WithParamInterface<BrightnessRow>
{
};

TEST_P(BrightnessTest, LevelsOneToEightSetTheByteOthersKeepIt)
{
    // Level 6 sets 0x77 first, a byte that differs from the fixture's 0xEE. Levels 0 and 9 must
    // leave it standing, which is why their rows expect 0x77.
    _buttons.SetBrightness(6);
    _buttons.SetBrightness(uint8_t(GetParam().level));
    EXPECT_EQ(CFrontPanelLEDs::brightness(), GetParam().brightness);
    EXPECT_TRUE(bus().transfers().empty()); // no lamp changes by itself
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Levels, BrightnessTest, testing::Values(
    BrightnessRow{0, 0x77}, BrightnessRow{1, 0xEE}, BrightnessRow{2, 0xDD}, BrightnessRow{3, 0xCC},
    BrightnessRow{4, 0xBB}, BrightnessRow{5, 0xAA}, BrightnessRow{6, 0x77}, BrightnessRow{7, 0x44},
    BrightnessRow{8, 0x00}, BrightnessRow{9, 0x77}),
    [](const testing::TestParamInfo<BrightnessRow>& info) { return "Level" + std::to_string(info.param.level); });
// clang-format on

TEST_F(LedsTest, UpdateAllRewritesOnlyTheLitLamps)
{
    _buttons.lightLED(eButtonLED_STATUS, 0xEE);
    _buttons.lightLED(eButtonLED_FF, 0xEE);
    // Drops the two writes that lit the lamps, leaving only those of the update to compare.
    bus().clearTransfers();
    {
        // One hold of the lamps' lock covers the new brightness and the rewrite, so no other
        // holder of the lock can change a lamp between them.
        const auto lock = CFrontPanelLEDs::lockLamps();
        _buttons.SetBrightness(4);
        _buttons.ButtonLEDsUpdateAll();
    }
    // Level 4 is the byte 0xBB. Each lit nibble turns from E to B while its unlit neighbour stays
    // F: 0xFE becomes 0xFB and 0xEF becomes 0xBF. Registers without a lit lamp get no write.
    EXPECT_EQ(bus().transfers(), (Transfers {write(0x21, {0x10, 0xFB}), write(0x21, {0x12, 0xBF})}))
        << describe(bus().transfers());
}

struct MeterRow
{
    int level;
    // The meter fills from r10 upwards, two segments to a register and the low nibble first. Level
    // 5 is 0xEE in r10, 0xEE in r11 and 0xFE in r12: 2 + 2 + 1 segments.
    uint8_t red, r12, r11, r10; // with the brightness 0xEE: b = 0xEE, h = 0xFE
};

void PrintTo(const MeterRow& row, std::ostream* os)
{
    *os << "level " << row.level;
}

class MeterTest : public LedsTest, public testing::WithParamInterface<MeterRow>
{
};

TEST_P(MeterTest, LeftAndRightMetersShowTheLevel)
{
    const MeterRow& row = GetParam();
    _audio.LeftAudioLevel(eAudioLED_t(row.level));
    _audio.RightAudioLevel(eAudioLED_t(row.level));
    // The right meter has the left one's layout four registers higher. The comparison includes the
    // order, from the red lamp's register down to the lowest segments, and all four registers are
    // expected even where the byte stays 0xFF.
    const Transfers expected = {
        write(0x20, {0x13, row.red}),
        write(0x20, {0x12, row.r12}),
        write(0x20, {0x11, row.r11}),
        write(0x20, {0x10, row.r10}),
        write(0x20, {0x17, row.red}),
        write(0x20, {0x16, row.r12}),
        write(0x20, {0x15, row.r11}),
        write(0x20, {0x14, row.r10}),
    };
    EXPECT_EQ(bus().transfers(), expected) << describe(bus().transfers());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Levels, MeterTest, testing::Values(
    MeterRow{0, 0xFF, 0xFF, 0xFF, 0xFF},
    MeterRow{1, 0xFF, 0xFF, 0xFF, 0xFE},
    MeterRow{2, 0xFF, 0xFF, 0xFF, 0xEE},
    MeterRow{3, 0xFF, 0xFF, 0xFE, 0xEE},
    MeterRow{4, 0xFF, 0xFF, 0xEE, 0xEE},
    MeterRow{5, 0xFF, 0xFE, 0xEE, 0xEE},
    MeterRow{6, 0xFF, 0xEE, 0xEE, 0xEE},
    MeterRow{7, 0xFE, 0xEE, 0xEE, 0xEE}),
    [](const testing::TestParamInfo<MeterRow>& info) { return "Level" + std::to_string(info.param.level); });
// clang-format on

TEST_F(LedsTest, LevelAboveSevenChangesNothing)
{
    _audio.LeftAudioLevel(eAudioLED_t(8));
    EXPECT_TRUE(bus().transfers().empty());
}

struct RawRow
{
    unsigned short raw;
    int level;
    // A threshold is the highest raw value of its level, and the row after it is the first value
    // of the next: 51 still gives level 1, 52 gives level 2.
    double dbfs; // the mark a threshold stands for, 0 when the row is not a threshold
};

void PrintTo(const RawRow& row, std::ostream* os)
{
    *os << row.raw;
}

class RawAudioTest : public testing::TestWithParam<RawRow>
{
};

TEST_P(RawAudioTest, LevelAtTheBoundaries)
{
    const RawRow& row = GetParam();
    EXPECT_EQ(CAudioLEDs::interpretRawAudio(row.raw), row.level);
    // The thresholds are dBFS marks in 16-bit full scale, to the nearest quarter dB.
    if (row.dbfs != 0) {
        // For example, 1638 / 32767 is about 0.05, which is -26.02 dB against a mark of -26. The
        // guard above also keeps raw 0 away from the logarithm.
        EXPECT_NEAR(20 * std::log10(row.raw / 32767.0), row.dbfs, 0.25) << row.raw;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Boundaries, RawAudioTest, testing::Values(
    RawRow{0, 0, 0},      RawRow{16, 0, -66},   RawRow{17, 1, 0},     RawRow{51, 1, -56},
    RawRow{52, 2, 0},     RawRow{163, 2, -46},  RawRow{164, 3, 0},    RawRow{517, 3, -36},
    RawRow{518, 4, 0},    RawRow{1638, 4, -26}, RawRow{1639, 5, 0},   RawRow{4115, 5, -18},
    RawRow{4116, 6, 0},   RawRow{13013, 6, -8}, RawRow{13014, 7, 0},  RawRow{65535, 7, 0}),
    [](const testing::TestParamInfo<RawRow>& info) { return "Raw" + std::to_string(info.param.raw); });
// clang-format on

TEST_F(LedsTest, StatusLampsShareTheRedLampRegisters)
{
    // Leaves 0xFE in register 0x13: the red lamp is the low nibble, and the high nibble belongs to
    // S1. S2 has the same place in 0x17, the right meter's red register.
    _audio.LeftAudioLevel(eAudioLED_t(7)); // left red lamp lit
    bus().clearTransfers();
    _audio.S1LEDOn();
    _audio.S2LEDOn();
    _audio.S1LEDOff();
    // S1 on turns 0xFE into 0xEE and S1 off turns it back, so the red lamp stays lit throughout.
    // The right red lamp is off, hence 0xEF for S2.
    EXPECT_EQ(bus().transfers(),
        (Transfers {write(0x20, {0x13, 0xEE}), write(0x20, {0x17, 0xEF}), write(0x20, {0x13, 0xFE})}))
        << describe(bus().transfers());
}

TEST_F(LedsTest, LampsOfOneRegisterChangedFromTwoThreadsKeepBothChanges)
{
    // Must be even: the last round is then 399, an odd one, which writes "off" as the final checks
    // expect.
    constexpr int kRounds = 400;
    auto toggle = [this](eButtonLED_t lamp) {
        // The lamps start unlit, so beginning with 0x33 makes even the first call a real change of
        // its nibble.
        for (int i = 0; i < kRounds; ++i)
            _buttons.lightLED(lamp, i % 2 ? 0xFF : 0x33);
    };
    std::thread a(toggle, eButtonLED_STATUS);
    std::thread b(toggle, eButtonLED_CONFIG);
    a.join();
    b.join();
    zel::hw::SimI2cBus::Registers chip {};
    // The simulated chip's own register is compared as well as the image, since the two could end
    // up different if writes overtook each other.
    ASSERT_TRUE(bus().registers(0x21, chip));
    EXPECT_EQ(CButtonLEDs::imageByte(0x10), 0xFF); // both ended on "off"
    EXPECT_EQ(chip[0x10], 0xFF);
    // Each call toggles one nibble: in write order, every byte differs from the one before in exactly one
    // nibble, which holds only when each image update and its write are one step.
    const Transfers writes = bus().transfers();
    // One write for each call, 800 in all; a missing one would upset the comparison of neighbours
    // below.
    ASSERT_EQ(writes.size(), size_t(2 * kRounds));
    int broken = 0;
    for (size_t i = 1; i < writes.size(); ++i) {
        const int diff = writes[i].bytes[1] ^ writes[i - 1].bytes[1];
        // bytes[0] is the register and bytes[1] its data. The sum counts the nibbles that changed,
        // and the comparison with 1 applies to the whole sum. 0xFF to 0xF3 differs by 0x0C and
        // counts 1. If both threads had started from 0xFF, 0xF3 followed by 0x3F would differ by
        // 0xCC, count 2 and be broken; an unchanged byte counts 0 and is broken too.
        broken += ((diff & 0x0F) != 0) + ((diff & 0xF0) != 0) != 1;
    }
    EXPECT_EQ(broken, 0);
}

} // namespace
