// Enumeration and signed models: ranges from descriptors, stepping rules by parameter id, rounding
// steps, the value-change test, and models without a descriptor.
#include "lookfixtures.h"
#include "param_enum.h"
#include "param_signed.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>

using namespace looktest;

namespace {

using looktest::PrintTo;

// Checks how the enumeration and signed models step, adjust, read and write, against an in-memory
// configuration instead of a real one. Each case describes a parameter's type code, range and
// default in MemoryConfig, builds a model from that descriptor, gives it a start value and
// compares the value after one step. Describing must come before building, because the constructor
// takes the range from the descriptor. The table cases share one body per operation, while the
// single tests at the end cover refused values, absent descriptors, change detection and the
// helpers that write several parameters.
constexpr auto kNetworkMode = eParamID_NetworkMode;
constexpr auto kGenlock = eParamID_GenlockSource;
constexpr auto kFanMode = static_cast<eParam_t>(0x5a000000);
constexpr auto kFactoryReset = eParamID_FactoryReset;
constexpr auto kOrdinaryEnum = eParamID_VideoInput;
// The same number as the AudioDelay rows of the signed tables, whose steps count in fives.
constexpr auto kAudioDelay = static_cast<eParam_t>(0x0a030000);
constexpr auto kAudioLevel = static_cast<eParam_t>(0x14010000);
// No test here describes this id, and the test of models without a descriptor depends on that.
constexpr auto kUnknown = static_cast<eParam_t>(0x7fff0000);

// Shared by the four tables, so each row type needs a `name` member. GoogleTest accepts only
// letters, digits and underscores in these names, and they must be unique within a table.
template <class Row> std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

class Models : public testing::Test
{
protected:
    // Declared before `access`, which takes its address: it is built first and destroyed last.
    // GoogleTest makes a new fixture per test, so descriptors and recorded writes do not carry
    // over to the next one.
    MemoryConfig config;
    ConfigAccess access {&config};
};

// ---- enumeration stepping ----

struct EnumStep
{
    const char* name;
    eParam_t id;
    uint32_t min, max, value;
    // Both results are counted from `value`, not one after the other: from 5 in the range 2 to 5
    // the successor is 2 and the predecessor 4.
    uint32_t successor, predecessor;
};

// Models already derives from testing::Test, so the row comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class EnumStepping : public Models, public testing::WithParamInterface<EnumStep>
{
};

// The id chooses the rule at a bound. An ordinary enumeration wraps to the other bound, so 5 in 2
// to 5 goes up to 2, not to 0. The fan mode stops, so 2 in 0 to 2 stays 2. The factory reset only
// moves from 0 to 1: 1 and 2 stay put in both directions.
TEST_P(EnumStepping, SuccessorAndPredecessor)
{
    const EnumStep& r = GetParam();
    config.describe(r.id, 3, r.min, r.max, r.min);
    // Two models, so that the step down starts from the row's value and not from the result of the
    // step up.
    CParam_Enum up(r.id, &config), down(r.id, &config);
    // Asserted because a refused value leaves the default, here the minimum, and the step would
    // then start from the wrong place.
    ASSERT_TRUE(up.SetValue(r.value));
    ASSERT_TRUE(down.SetValue(r.value));
    up.SetValueSuccessor();
    down.SetValuePredecessor();
    EXPECT_EQ(up.GetValue(), r.successor);
    EXPECT_EQ(down.GetValue(), r.predecessor);
}

// clang-format off
const EnumStep kEnumSteps[] = {
    {"OrdinaryMiddle",            kOrdinaryEnum,  0, 14, 5,  6, 4},
    {"OrdinaryMaxWrapsToMin",     kOrdinaryEnum,  2, 5,  5,  2, 4},
    {"OrdinaryMinWrapsToMax",     kOrdinaryEnum,  2, 5,  2,  3, 5},
    {"OrdinaryZero",              kOrdinaryEnum,  0, 3,  0,  1, 3},
    {"NetworkModeZero",           kNetworkMode,   0, 2,  0,  1, 2},
    {"NetworkModeMax",            kNetworkMode,   0, 2,  2,  0, 1},
    {"GenlockOneStepsToMax",      kGenlock,       0, 3,  1,  2, 3},
    {"GenlockMaxWrapsToZero",     kGenlock,       0, 3,  3,  0, 2},
    {"GenlockZero",               kGenlock,       0, 3,  0,  1, 3},
    {"FanModeStopsAtMax",         kFanMode,       0, 2,  2,  2, 1},
    {"FanModeStopsAtZero",        kFanMode,       0, 2,  0,  1, 0},
    {"FanModeStopsAtMinAboveZero", kFanMode,      1, 2,  1,  2, 1},
    {"FactoryResetFromZero",      kFactoryReset,  0, 2,  0,  1, 0},
    {"FactoryResetFromOne",       kFactoryReset,  0, 2,  1,  1, 1},
    {"FactoryResetAtMax",         kFactoryReset,  0, 2,  2,  2, 2},
    {"FullRangeTop",              kOrdinaryEnum,  0, UINT32_MAX, UINT32_MAX, 0, UINT32_MAX - 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Enum, EnumStepping, testing::ValuesIn(kEnumSteps), rowName<EnumStep>);

struct EnumAdjust
{
    const char* name;
    uint32_t min, max, value;
    int step;
    // A step past a bound lands on the opposite bound and the excess is not carried over: 1 with
    // step -3 in 0 to 5 gives 5, where counting round the ring would give 4.
    uint32_t expected;
};

class EnumAdjusting : public Models, public testing::WithParamInterface<EnumAdjust>
{
};

TEST_P(EnumAdjusting, WrapsPastEitherBound)
{
    const EnumAdjust& r = GetParam();
    config.describe(kOrdinaryEnum, 3, r.min, r.max, r.min);
    CParam_Enum model(kOrdinaryEnum, &config);
    ASSERT_TRUE(model.SetValue(r.value));
    // The value is unsigned and the step signed, so a result below zero has to be noticed before
    // it turns into a huge number: the BelowZero row covers this.
    model.AdjustValue(r.step);
    EXPECT_EQ(model.GetValue(), r.expected);
}

// clang-format off
const EnumAdjust kEnumAdjusts[] = {
    {"Inside",         2, 5, 3,  1, 4},
    {"PastMax",        2, 5, 5,  1, 2},
    {"BelowMin",       2, 5, 2, -1, 5},
    {"BelowZero",      0, 5, 1, -3, 5},
    {"Zero",           2, 5, 4,  0, 4},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Enum, EnumAdjusting, testing::ValuesIn(kEnumAdjusts), rowName<EnumAdjust>);

// ---- signed stepping ----

struct SignedStep
{
    const char* name;
    // The upper half of the id is the family and bits 8 to 15 the index within it: 0x06040a00 is
    // index 10 of family 0x0604.
    uint32_t id;
    int32_t min, max, value;
    int32_t successor, predecessor;
};

class SignedStepping : public Models, public testing::WithParamInterface<SignedStep>
{
};

// Signed values stop at their bounds unless the id is an output timing: 63 in -64 to 63 goes up to
// -64 for 0x06020000 but stays 63 for 0x06040b00. The audio delay moves by five and is then
// clamped, so 10 in 0 to 12 goes up to 12. The rows at INT_MAX and INT_MIN need a step that does
// not overflow before the bound is tested.
TEST_P(SignedStepping, SuccessorAndPredecessor)
{
    const SignedStep& r = GetParam();
    const auto id = static_cast<eParam_t>(r.id);
    // Bounds are handed over as unsigned words: -64 goes in as 0xFFFFFFC0, and the model has to
    // read it back as signed.
    config.describe(id, 4, uint32_t(r.min), uint32_t(r.max), uint32_t(r.min));
    CParam_Signed up(id, &config), down(id, &config);
    ASSERT_TRUE(up.SetValue(r.value));
    ASSERT_TRUE(down.SetValue(r.value));
    up.SetValueSuccessor();
    down.SetValuePredecessor();
    EXPECT_EQ(up.GetValue(), r.successor);
    EXPECT_EQ(down.GetValue(), r.predecessor);
}

// clang-format off
const SignedStep kSignedSteps[] = {
    {"TimingH0MaxWraps",          0x06020000, -64, 63, 63,  -64, 62},
    {"TimingV5MinWraps",          0x06030500, -64, 63, -64, -63, 63},
    {"TimingF10MaxWraps",         0x06040a00, -64, 63, 63,  -64, 62},
    {"TimingIndex11Clamps",       0x06040b00, -64, 63, 63,   63, 62},
    {"OtherFamilyClamps",         0x06050000, -64, 63, -64, -63, -64},
    {"OrdinaryClampsAtMax",       0x14010000, -120, 24, 24,  24, 23},
    {"OrdinaryClampsAtMin",       0x14010000, -120, 24, -120, -119, -120},
    {"AudioDelayByFive",          0x0a030000, 0, 12, 5,   10, 0},
    {"AudioDelayClamped",         0x0a030000, 0, 12, 10,  12, 5},
    {"OrdinaryAtInt32Limits",     0x14010000, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX - 1},
    {"OrdinaryAtInt32Min",        0x14010000, INT_MIN, INT_MAX, INT_MIN, INT_MIN + 1, INT_MIN},
    {"TimingAtInt32Limits",       0x06020000, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX - 1},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Signed, SignedStepping, testing::ValuesIn(kSignedSteps), rowName<SignedStep>);

// The loops try 5 families of 13 indexes, 65 ids in all. The expected 33 is 3 families times the
// 11 indexes 0 to 10; the SignedStepping rows pin single ids on both sides of the edge.
TEST_F(Models, TheThirtyThreeOutputTimingIdsWrapAndNoOthers)
{
    int wrapping = 0;
    for (uint32_t family : {0x06010000u, 0x06020000u, 0x06030000u, 0x06040000u, 0x06050000u}) {
        // Runs two past 0x0a, the last index that wraps, so a rule reaching too far would raise
        // the count.
        for (uint32_t index = 0; index <= 0x0c; ++index) {
            const auto id = static_cast<eParam_t>(family + (index << 8));
            config.describe(id, 4, uint32_t(-8), 7, 0);
            CParam_Signed model(id, &config);
            model.SetValue(7);
            model.SetValueSuccessor();
            // Adds 1 when the step from the maximum 7 arrived at the minimum -8; a clamping model
            // stays at 7 and adds 0.
            wrapping += model.GetValue() == -8;
        }
    }
    EXPECT_EQ(wrapping, 33);
}

struct SignedAdjust
{
    const char* name;
    uint32_t id;
    int32_t min, max, value;
    // The sum is rounded toward zero to a multiple of this step, then clamped.
    int step;
    int32_t expected;
};

class SignedAdjusting : public Models, public testing::WithParamInterface<SignedAdjust>
{
};

// With step 10, 57 becomes 67 and rounds to 60; with step -10 it becomes 47 and rounds to 40; -57
// with step 10 becomes -47 and rounds to -40. A step of 0 leaves the value alone, so it must not
// be divided by. A step as large as the range counts as 1: 5 in 0 to 10 goes to 6. For the audio
// delay a step of 1 means five, so 10 becomes 15 and is clamped to 12.
TEST_P(SignedAdjusting, RoundsTowardZeroAndClamps)
{
    const SignedAdjust& r = GetParam();
    const auto id = static_cast<eParam_t>(r.id);
    config.describe(id, 4, uint32_t(r.min), uint32_t(r.max), 0);
    CParam_Signed model(id, &config);
    ASSERT_TRUE(model.SetValue(r.value));
    model.AdjustValue(r.step);
    EXPECT_EQ(model.GetValue(), r.expected);
}

// clang-format off
const SignedAdjust kSignedAdjusts[] = {
    {"UpRoundsDown",           0x14010000, -1000, 1000, 57,   10,  60},
    {"DownRoundsUp",           0x14010000, -1000, 1000, 57,  -10,  40},
    {"NegativeUp",             0x14010000, -1000, 1000, -57,  10, -40},
    {"ClampedAtMax",           0x14010000, -1000, 1000, 995,  10, 1000},
    {"AudioDelayTimesFive",    0x0a030000, 0, 12, 10, 1, 12},
    {"StepAsLargeAsRangeIsOne", 0x14010000, 0, 10, 5, 10, 6},
    {"StepZeroChangesNothing", 0x14010000, -1000, 1000, 57, 0, 57},
    {"Int32Limits",            0x14010000, INT_MIN, INT_MAX, INT_MAX, 1, INT_MAX},
    {"Int32LimitsDown",        0x14010000, INT_MIN, INT_MAX, INT_MIN + 1, -1000, INT_MIN},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Signed, SignedAdjusting, testing::ValuesIn(kSignedAdjusts), rowName<SignedAdjust>);

// ---- values, reads and writes ----

TEST_F(Models, ValuesOutsideTheRangeFallBackToTheDefault)
{
    // The default 3 differs from both bounds, so a fallback to it cannot be mistaken for clamping
    // to 5.
    config.describe(kOrdinaryEnum, 3, 1, 5, 3);
    CParam_Enum model(kOrdinaryEnum, &config);
    EXPECT_TRUE(model.SetValue(5));
    // A refused value still changes the model: it returns false and leaves the default, not the 5
    // set before.
    EXPECT_FALSE(model.SetValue(6));
    EXPECT_EQ(model.GetValue(), 3u);
    // Puts 9 into the configuration directly, past the model's own check, so that the read meets a
    // value outside 1 to 5.
    config.numbers[kOrdinaryEnum] = 9;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model.ReadValueFromConfig());
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(), "SetValue failed in CParam_Enum::ReadValueFromConfig.\n");
    EXPECT_EQ(model.GetValue(), 3u);

    CParam_Signed level(kAudioLevel, &config); // -120..24 in the database
    // Stored as 0xFFFFFFF9; the read has to give -7 and the write the same word again.
    config.numbers[kAudioLevel] = uint32_t(-7);
    EXPECT_TRUE(level.ReadValueFromConfig());
    EXPECT_EQ(level.GetValue(), -7);
    EXPECT_TRUE(level.WriteValueToConfig());
    EXPECT_EQ(config.numberWrites.back(), std::make_pair(kAudioLevel, uint32_t(-7)));
    // Lies below -120 once read as signed, so the read fails and the level falls back to its
    // default 0.
    config.numbers[kAudioLevel] = 0x80000000u; // INT_MIN
    EXPECT_FALSE(level.ReadValueFromConfig());
    EXPECT_EQ(level.GetValue(), 0);
}

TEST_F(Models, ATextDescriptorGivesRangeZero)
{
    // With no numbers to take, the range is 0 to 0: 0 is the one value accepted.
    config.describeText(kOrdinaryEnum, "x");
    CParam_Enum model(kOrdinaryEnum, &config);
    EXPECT_TRUE(model.SetValue(0));
    EXPECT_FALSE(model.SetValue(1));
    EXPECT_EQ(model.GetValue(), 0u);
}

// The constructor given another type code takes the range the same way: a text descriptor gives none.
TEST_F(Models, ASignedModelOfAnotherTypeCodeTakesItsRangeAsTheOrdinaryOne)
{
    const auto id = static_cast<eParam_t>(0x0a0c0000);
    // The 5, 9 and 7 given with type code 12 must not reach either model: both constructors report
    // zeros.
    config.describe(id, 12, 5, 9, 7);
    const CParam_Signed ordinary(id, &config), typed(id, 6, &config);
    for (const CParam_Signed* model : {&ordinary, &typed})
        EXPECT_EQ(std::make_tuple(model->GetMinimum(), model->GetMaximum(), model->GetDefault()),
            std::make_tuple(0, 0, 0));
    // The same id is now described with code 4, and a new model is built to take that range.
    config.describe(id, 4, uint32_t(-5), 9, 7);
    CParam_Signed other(id, 10, &config);
    EXPECT_EQ(std::make_tuple(other.GetMinimum(), other.GetMaximum(), other.GetDefault()),
        std::make_tuple(-5, 9, 7));
    // The code passed to the constructor decides only the reported type here; the range came from
    // the descriptor.
    EXPECT_EQ(other.GetParamType(), eParamType_t(10));
}

TEST_F(Models, ModelsWithoutADescriptorHoldZeroAndStepSafely)
{
    // Capture has to start before the constructors, since the reports are printed while the models
    // are built.
    testing::internal::CaptureStderr();
    CParam_Enum e(kUnknown, &config);
    CParam_Signed s(kUnknown, &config);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("CParam_Enum: no descriptor for parameter 0x7fff0000"), std::string::npos)
        << report;
    EXPECT_NE(report.find("CParam_Signed: no descriptor"), std::string::npos) << report;
    // The casts give both pointers the common base type, without which the braced list has no
    // single element type. With the range 0 to 0, a step either way ends at 0.
    for (CEditableParam* m : {static_cast<CEditableParam*>(&e), static_cast<CEditableParam*>(&s)}) {
        EXPECT_EQ(m->GetParamValue(), 0u);
        m->SetValueSuccessor();
        m->SetValuePredecessor();
        EXPECT_EQ(m->GetParamValue(), 0u);
        EXPECT_FALSE(m->ShowWhenDisabled());
    }
    EXPECT_TRUE(e.InitToFactory());
    s.AdjustValue(5);
    EXPECT_EQ(s.GetValue(), 0);
}

TEST_F(Models, ShowWhenDisabledComesFromTheDescriptor)
{
    config.describe(kOrdinaryEnum, 3, 0, 3, 0, {}, {"show_when_disabled"});
    EXPECT_TRUE(CParam_Enum(kOrdinaryEnum, &config).ShowWhenDisabled());
    EXPECT_TRUE(CParam_Signed(eParamID_RecordInterval, &config).ShowWhenDisabled()); // from the database
    EXPECT_FALSE(CParam_Signed(kAudioLevel, &config).ShowWhenDisabled());
}

TEST_F(Models, EachModelKeepsItsOwnLastValue)
{
    config.numbers[kOrdinaryEnum] = 1;
    config.numbers[kGenlock] = 2;
    CParam_Enum a(kOrdinaryEnum, &config), b(kGenlock, &config);
    // The first call reports a change because nothing was compared before; the second finds the
    // same number and reports none.
    EXPECT_TRUE(a.ValueHasChanged());
    EXPECT_TRUE(b.ValueHasChanged());
    EXPECT_FALSE(a.ValueHasChanged());
    EXPECT_FALSE(b.ValueHasChanged());
    // Only one parameter moves. A last value shared between models would make the other report a
    // change too.
    config.numbers[kGenlock] = 3;
    EXPECT_FALSE(a.ValueHasChanged());
    EXPECT_TRUE(b.ValueHasChanged());

    config.numbers[kAudioDelay] = 0xFFFFFFFF; // the first call compares with 0xFFFFFFFF
    EXPECT_FALSE(CParam_Signed(kAudioDelay, &config).ValueHasChanged());
}

TEST_F(Models, FactoryAndCommandHelpersWriteTheirParameters)
{
    CParam_Enum model(kFactoryReset, &config);
    config.numbers[static_cast<eParam_t>(0x79080000)] = 0;
    EXPECT_TRUE(model.SetConfigToAllFactoryValues(static_cast<eInit_t>(1)));
    config.numbers[static_cast<eParam_t>(0x79080000)] = 1;
    model.SetConfigToAllFactoryValues(static_cast<eInit_t>(1)); // factory format 1: no write
    model.SetConfigToAllFactoryValues(static_cast<eInit_t>(0));
    model.SetConfigToAllFactoryValues(static_cast<eInit_t>(7)); // no write
    EXPECT_TRUE(model.SetCommand(eTransportCommand_Record));
    EXPECT_TRUE(model.SourceMemSave_AudioFollowVideo());
    // The whole list is compared in order, so a write from one of the calls meant to stay silent
    // would fail the test as surely as a lacking one.
    const std::vector<std::pair<eParam_t, unsigned>> expected = {{kFactoryReset, 1}, {kFactoryReset, 2},
        {eParamID_TransportCommand, 3}, {static_cast<eParam_t>(0x04060000), 1}};
    EXPECT_EQ(config.numberWrites, expected);
    EXPECT_EQ(model.GetValue(), 1u);

    config.numbers[static_cast<eParam_t>(0x79080000)] = 2;
    EXPECT_TRUE(model.SetFactoryParamValue());
    EXPECT_EQ(model.GetValue(), 2u);
    // The default comes from another parameter than the model's own: the 2 described here for
    // kGenlock is expected in the model built on kFactoryReset.
    config.describe(kGenlock, 3, 0, 3, 2);
    model.UpdateWithMappedFactoryValue(kGenlock);
    EXPECT_EQ(model.GetDefault(), 2u);
}

} // namespace
