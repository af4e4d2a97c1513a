/*
 * Checks the value types that describe the transport's state: the mode with its names, the bits
 * derived from a speed, and the combined state with its defaults, copies and comparison. The speed
 * table fixes which bits and which text belong to a speed, and the state tests then expect those
 * same bits after a speed is set. Every test builds its own objects, so the tests share nothing
 * and need no order.
 */
#include "vtrmode.h"
#include "vtrspeedflags.h"
#include "vtrstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(VtrMode, NamesAndOutOfRangeValues)
{
    EXPECT_STREQ(VtrMode::name(VtrMode::Invalid), "Invalid");
    EXPECT_STREQ(VtrMode::name(VtrMode::StandbyOff), "StandbyOff");
    EXPECT_STREQ(VtrMode::name(VtrMode::Shutdown), "Shutdown");
    // Never a null pointer: callers build texts from it.
    EXPECT_STREQ(VtrMode::name(VtrMode::Value(5)), "");
    // The values run from 0 to 4, so 5 is the first number past the end and -1 needs the separate
    // lower bound check.
    EXPECT_STREQ(VtrMode::name(VtrMode::Value(-1)), "");
    EXPECT_STREQ(VtrMode(VtrMode::Play).name(), "Play");

    const VtrMode record(VtrMode::Record);
    EXPECT_TRUE(record.isValid());
    EXPECT_TRUE(record.isInModeRecord());
    EXPECT_FALSE(record.isInModePlay());
    EXPECT_FALSE(VtrMode().isValid());
    EXPECT_NE(record, VtrMode(VtrMode::Play));
}

// One row of the speed table. The name becomes the suffix of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct SpeedRow
{
    const char* name;
    double speed;
    unsigned int bits;
    const char* text;
};

class VtrSpeedFlagsTable : public testing::TestWithParam<SpeedRow>
{
};

TEST_P(VtrSpeedFlagsTable, FromSpeed)
{
    const SpeedRow& row = GetParam();
    const VtrSpeedFlags flags = VtrSpeedFlags::fromSpeed(row.speed);
    EXPECT_EQ(flags.bits(), row.bits);
    EXPECT_EQ(flags.toString(), QString::fromLatin1(row.text));
}

// The bits are the sum of the words in the text: Valid 1, Fwd 2, Rev 4, Still 16, Normal 32, Slow
// 64, Fast 128. So -0.25 gives 1 + 4 + 64 = 69. Negative zero equals zero and counts as still; NaN
// is neither above, below nor equal to anything, so only Valid remains.
INSTANTIATE_TEST_SUITE_P(Speeds, VtrSpeedFlagsTable,
    testing::Values(SpeedRow {"still", 0.0, 17, "Valid Still"},
        SpeedRow {"negativeZero", -0.0, 17, "Valid Still"}, SpeedRow {"normal", 1.0, 35, "Valid Fwd Normal"},
        SpeedRow {"reverseNormal", -1.0, 37, "Valid Rev Normal"},
        SpeedRow {"slow", 0.5, 67, "Valid Fwd Slow"}, SpeedRow {"reverseSlow", -0.25, 69, "Valid Rev Slow"},
        SpeedRow {"fast", 2.0, 131, "Valid Fwd Fast"}, SpeedRow {"reverseFast", -20.0, 133, "Valid Rev Fast"},
        SpeedRow {"notANumber", std::numeric_limits<double>::quiet_NaN(), 1, "Valid"}),
    [](const testing::TestParamInfo<SpeedRow>& info) { return std::string(info.param.name); });

TEST(VtrSpeedFlags, PredicatesAndRawBits)
{
    EXPECT_EQ(VtrSpeedFlags(0).toString(), QString());
    // 8 is bit 3, which no word of the table covers, so the text falls back to the bit's number.
    EXPECT_EQ(VtrSpeedFlags(8).toString(), QStringLiteral("Bit3"));
    const VtrSpeedFlags reverse = VtrSpeedFlags::fromSpeed(-1.0);
    EXPECT_TRUE(reverse.isReverse());
    // Direction alone is not enough for fast reverse: -1.0 runs backwards at normal speed, while
    // -4.0 below is both.
    EXPECT_FALSE(reverse.isFastReverse());
    EXPECT_FALSE(reverse.isNormalForward());
    EXPECT_TRUE(VtrSpeedFlags::fromSpeed(1.0).isNormalForward());
    EXPECT_TRUE(VtrSpeedFlags::fromSpeed(4.0).isFastForward());
    EXPECT_TRUE(VtrSpeedFlags::fromSpeed(-4.0).isFastReverse());
    EXPECT_TRUE(VtrSpeedFlags::fromSpeed(0.0).isStill());
}

TEST(VtrState, Defaults)
{
    const VtrState state;
    EXPECT_EQ(state.mode(), VtrMode(VtrMode::Invalid));
    EXPECT_EQ(state.speed(), 0.0);
    // The same 16 + 1 as the table's row for 0.0, so a state whose speed was never set already
    // agrees with its flags.
    EXPECT_EQ(state.speedFlags().bits(), 17u);
    EXPECT_EQ(state.audioChans(), 2);
    EXPECT_EQ(state.recordInterval(), 1);
    EXPECT_EQ(state.recordIntervalTime(), 0);
    EXPECT_TRUE(state.stopOnLossOfVideo());
    EXPECT_FALSE(state.isLooping());
    EXPECT_FALSE(state.vfrEnable());
    EXPECT_FALSE(state.encodeFormat().isValid());
    EXPECT_FALSE(state.videoInputSource().isValid());
    EXPECT_FALSE(state.hdmiOutputMode().isValid());
    EXPECT_FALSE(state.inputLut().isValid());
    EXPECT_EQ(state.videoSignalGenFormat(), DaxImageDesc());
    // The text is the speed with three decimals, the mode's name and a space, with nothing after
    // it here.
    EXPECT_EQ(state.toString(), QStringLiteral("0.000 Invalid "));
}

TEST(VtrState, SetSpeedKeepsFlagsInStep)
{
    VtrState state;
    state.setMode(VtrMode::Play);
    state.setSpeed(1.0);
    EXPECT_EQ(state.speedFlags().bits(), 35u);
    EXPECT_EQ(state.toString(), QStringLiteral("1.000 Play "));
    state.setSpeed(-0.25);
    // The second speed has to replace the old bits. Merging 35 and 69 would give 103, with both
    // directions and both rates set.
    EXPECT_EQ(state.speedFlags().bits(), 69u);
    EXPECT_EQ(state.toString(), QStringLiteral("-0.250 Play "));
}

TEST(VtrState, CopyOnWrite)
{
    VtrState first;
    first.setEncodeFormat(DaxIdProRes422HQ);
    VtrState copy = first;
    EXPECT_EQ(copy, first);
    copy.setEncodeFormat(DaxIdProRes4444);
    copy.setSpeed(2.0);
    EXPECT_EQ(first.encodeFormat(), DaxId(DaxIdProRes422HQ));
    EXPECT_EQ(first.speed(), 0.0);
    EXPECT_EQ(copy.encodeFormat(), DaxId(DaxIdProRes4444));
    EXPECT_NE(copy, first);

    DaxImageLut lut(DaxIdLut2D_RGB16, 4);
    VtrState withLut = first;
    withLut.setInputLut(lut);
    lut.lutData()[0] = 7; // the state holds its own copy
    // The write to lut comes after setInputLut(), so a shared buffer would show 7 here.
    EXPECT_EQ(withLut.inputLut().constLutData()[0], 0);
}

TEST(VtrState, EqualityComparesEverySettingButStopOnLossOfVideo)
{
    const VtrState base;
    VtrState other = base;
    // The default is true, so this is a real change that equality ignores. VtrObject::process()
    // announces a state only when it compares unequal, so a change of this setting alone sends no
    // stateChanged there.
    other.setStopOnLossOfVideo(false);
    EXPECT_TRUE(other == base);
    EXPECT_FALSE(other != base);

    // Separate records with equal contents are equal.
    VtrState a;
    VtrState b;
    a.setSyncSource(DaxIdFreeRun);
    b.setSyncSource(DaxIdFreeRun);
    EXPECT_EQ(a, b);

    // Applies one change to a fresh copy of base, so each setting is tested alone. The new value
    // has to differ from the default, as 8 audio channels do from 2, or the copy would still be
    // equal.
    const auto differs = [&](auto change) {
        VtrState changed = base;
        change(changed);
        return changed != base;
    };
    EXPECT_TRUE(differs([](VtrState& s) { s.setMode(VtrMode::Record); }));
    EXPECT_TRUE(differs([](VtrState& s) { s.setSpeed(1.0); }));
    EXPECT_TRUE(differs([](VtrState& s) { s.setLooping(true); }));
    EXPECT_TRUE(differs([](VtrState& s) { s.setAudioChans(8); }));
    EXPECT_TRUE(differs([](VtrState& s) { s.setHdmiOutputMode(DaxIdFullRaster); }));
    EXPECT_TRUE(differs([](VtrState& s) { s.setVFREnabled(true); }));
    EXPECT_TRUE(differs([](VtrState& s) { s.setStopOnFrameDrop(true); }));
    EXPECT_TRUE(differs([](VtrState& s) {
        DaxImageDesc desc;
        desc.setSize(1920, 1080);
        s.setVideoSignalGenFormat(desc);
    }));
    EXPECT_TRUE(differs([](VtrState& s) { s.setOutputLut(DaxImageLut(DaxIdLut2D_RGB16, 4)); }));
}

} // namespace
