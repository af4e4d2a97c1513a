// Four-octet model: whole-value and one-octet stepping, tens steps, bounds per octet, constructors.
#include "lookfixtures.h"
#include "param_octets.h"

#include <gtest/gtest.h>

using namespace looktest;

namespace {

using looktest::PrintTo;

// Checks the four-octet model by stepping the address as one 32-bit number and one octet at a
// time. A table row gives the range, the start value, an operation and the expected address; one
// test body describes the range, builds the model and turns the operation into a method call. Two
// further tests cover what the model takes from its descriptor, how it reads and writes, and how
// it behaves when the descriptor is gone or holds text.
constexpr auto kAddress = eParamID_IPAddress;

// Puts the first octet in the top byte: ip(192, 168, 1, 250) is 0xC0A801FA. Nothing is masked, so
// each argument must be at most 255 or it runs into the octet before it.
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

enum class Op {
    Successor,
    Predecessor,
    Adjust,
    AugmentValue,
    ReduceValue,
    OctetSuccessor,
    OctetPredecessor,
    AugmentOctet,
    ReduceOctet,
};

struct OctetCase
{
    const char* name;
    uint32_t min, max, value;
    Op op;
    int zoneOrStep; // the zone, or the step of Adjust
    // Matters only to the four Augment and Reduce operations; the other rows fill it with kUnit.
    eGranularity_t g;
    uint32_t expected;
};

class OctetStepping : public testing::TestWithParam<OctetCase>
{
protected:
    MemoryConfig config;
    ConfigAccess access {&config};
};

// A tens step goes to the next multiple of ten, not ten further: 47 goes up to 50 and down to 40.
// At the ends it wraps, 250 up to 0 and 0 down to 250, while a unit step wraps between 255 and 0.
TEST_P(OctetStepping, Value)
{
    const OctetCase& r = GetParam();
    config.describe(kAddress, 7, r.min, r.max, r.min);
    CParam_Octets model(kAddress, &config);
    // This model does not check the range here, which lets the NoTenInsideBoundsGivesLo row start
    // at 250, one below its minimum.
    model.SetValue(r.value);
    const auto zone = static_cast<eActiveZone_t>(r.zoneOrStep);
    switch (r.op) {
    case Op::Successor:
        model.SetValueSuccessor();
        break;
    case Op::Predecessor:
        model.SetValuePredecessor();
        break;
    case Op::Adjust:
        // Here the field is a signed step. Passing a bound gives the opposite one without carrying
        // the excess: 3 with -10 in 0 to 1000 gives 1000, and 995 with 10 gives 0.
        model.AdjustValue(r.zoneOrStep);
        break;
    case Op::AugmentValue:
        model.AugmentValue(&model, r.g);
        break;
    case Op::ReduceValue:
        model.ReduceValue(&model, r.g);
        break;
    case Op::OctetSuccessor:
        model.SetOctetSuccessor(&model, zone);
        break;
    case Op::OctetPredecessor:
        model.SetOctetPredecessor(&model, zone);
        break;
    case Op::AugmentOctet:
        model.AugmentOctet(&model, zone, r.g);
        break;
    case Op::ReduceOctet:
        model.ReduceOctet(&model, zone, r.g);
        break;
    }
    // The message is in hexadecimal, where each pair of digits is one octet.
    EXPECT_EQ(model.GetValue(), r.expected) << std::hex << model.GetValue();
}

// As a maximum with minimum 0 it leaves every octet its full 0 to 255.
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr auto kUnit = eGranularity_Unit;
constexpr auto kTens = eGranularity_Tens;

// clang-format off
const OctetCase kOctetCases[] = {
    {"TensFrom250WrapsToZero",      0, kAll, ip(192, 168, 1, 250), Op::AugmentOctet, 4, kTens, ip(192, 168, 1, 0)},
    {"UnitFrom255WrapsToZero",      0, kAll, ip(192, 168, 1, 255), Op::OctetSuccessor, 4, kUnit, ip(192, 168, 1, 0)},
    {"UnitFromZeroWrapsTo255",      0, kAll, ip(192, 168, 1, 0), Op::OctetPredecessor, 4, kUnit, ip(192, 168, 1, 255)},
    {"TensDownToZero",              0, kAll, ip(10, 1, 2, 3), Op::ReduceOctet, 1, kTens, ip(0, 1, 2, 3)},
    {"TensDownFromZeroTo250",       0, kAll, ip(0, 1, 2, 3), Op::ReduceOctet, 1, kTens, ip(250, 1, 2, 3)},
    {"TensUpToNextMultiple",        0, kAll, ip(1, 2, 47, 4), Op::AugmentOctet, 3, kTens, ip(1, 2, 50, 4)},
    {"TensDownToMultipleBelow",     0, kAll, ip(1, 2, 3, 47), Op::ReduceOctet, 4, kTens, ip(1, 2, 3, 40)},
    {"UnitTurboUp",                 0, kAll, ip(1, 2, 3, 4), Op::AugmentOctet, 2, kUnit, ip(1, 3, 3, 4)},
    {"UnitTurboDown",               0, kAll, ip(1, 2, 3, 4), Op::ReduceOctet, 2, kUnit, ip(1, 1, 3, 4)},
    {"OctetUpperBoundUnitWrapsToLo", ip(10, 0, 0, 0), ip(10, 0, 0, 99), ip(10, 0, 0, 99), Op::OctetSuccessor, 4, kUnit, ip(10, 0, 0, 0)},
    {"OctetBoundPartialTensToLo",   ip(10, 0, 0, 0), ip(10, 0, 0, 99), ip(10, 0, 0, 95), Op::AugmentOctet, 4, kTens, ip(10, 0, 0, 0)},
    {"OctetLowerBoundTensToLastTen", 0, ip(200, 255, 255, 255), ip(0, 1, 1, 1), Op::ReduceOctet, 1, kTens, ip(200, 1, 1, 1)},
    {"OctetLowerBoundUnitToHi",     0, ip(200, 255, 255, 255), ip(0, 1, 1, 1), Op::OctetPredecessor, 1, kUnit, ip(200, 1, 1, 1)},
    {"NoTenInsideBoundsGivesLo",    ip(0, 0, 0, 251), ip(0, 0, 0, 255), ip(0, 0, 0, 250), Op::AugmentOctet, 4, kTens, ip(0, 0, 0, 251)},
    {"WholeSuccessorWraps",         5, 9, 9, Op::Successor, 0, kUnit, 5},
    {"WholePredecessorFromZero",    0, 0x00FFFFFF, 0, Op::Predecessor, 0, kUnit, 0x00FFFFFF},
    {"WholePredecessorBelowMin",    5, 9, 5, Op::Predecessor, 0, kUnit, 9},
    {"AdjustDownBelowZero",         0, 1000, 3, Op::Adjust, -10, kUnit, 1000},
    {"AdjustUpPastMax",             0, 1000, 995, Op::Adjust, 10, kUnit, 0},
    {"AugmentValueHundreds",        0, 1000, 950, Op::AugmentValue, 0, eGranularity_Hundreds, 0},
    {"ReduceValueUnit",             0, 1000, 7, Op::ReduceValue, 0, kUnit, 6},
    {"FullRangeTopWraps",           0, kAll, kAll, Op::Successor, 0, kUnit, 0},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Octets, OctetStepping, testing::ValuesIn(kOctetCases),
    [](const auto& info) { return std::string(info.param.name); });

// A plain fixture for the tests that take no table row.
class Octets : public testing::Test
{
protected:
    MemoryConfig config;
    ConfigAccess access {&config};
};

TEST_F(Octets, RangeReadOnlyAndValueFromTheDescriptor)
{
    // Minimum and default differ in the last octet, so InitToFactory is shown to take the default
    // and not the minimum.
    config.describe(kAddress, 7, ip(10, 0, 0, 0), ip(10, 255, 255, 255), ip(10, 0, 0, 1), {}, {"readonly"});
    CParam_Octets model(kAddress, &config);
    EXPECT_TRUE(model.IsReadOnly());
    EXPECT_EQ(model.GetMinimum(), ip(10, 0, 0, 0));
    EXPECT_TRUE(model.InitToFactory());
    EXPECT_EQ(model.GetValue(), ip(10, 0, 0, 1));
    EXPECT_TRUE(model.SetValue(ip(192, 168, 0, 1))); // no range check
    EXPECT_EQ(model.GetValue(), ip(192, 168, 0, 1));
    EXPECT_EQ(model.GetParamType(), eCParam_Octets);

    config.numbers[kAddress] = ip(10, 1, 2, 3);
    config.numbers[eParamID_SubnetMask] = ip(255, 255, 0, 0);
    EXPECT_TRUE(model.ReadValueFromConfig());
    EXPECT_EQ(model.GetParamValue(), ip(10, 1, 2, 3));
    EXPECT_EQ(model.ReadValueFromConfig(eParamID_SubnetMask), ip(255, 255, 0, 0));
    EXPECT_EQ(model.GetValue(), ip(10, 1, 2, 3));
    EXPECT_TRUE(model.WriteValueToConfig()); // read-only is the service's matter
    EXPECT_EQ(config.numberWrites.back().second, ip(10, 1, 2, 3));

    // The type code changes the reported type, while the read-only flag still comes from the same
    // descriptor.
    CParam_Octets mask(kAddress, 8, &config);
    EXPECT_EQ(mask.GetParamType(), eCParam_OctetsMask);
    EXPECT_TRUE(mask.IsReadOnly());
}

TEST_F(Octets, WithoutADescriptorNothingIsDereferenced)
{
    // Removes the descriptor before building, so both constructors have to report its absence and
    // go on with a range of 0 to 0.
    config.forget(kAddress);
    testing::internal::CaptureStderr();
    CParam_Octets model(kAddress, &config);
    CParam_Octets typed(kAddress, 10, &config);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CParam_Octets: no descriptor"), std::string::npos);
    EXPECT_FALSE(model.IsReadOnly());
    EXPECT_EQ(model.GetMaximum(), 0u);
    // Octet bounds taken from that empty range are 0 and 0 as well, so steps by unit or by ten
    // leave the address at 0.
    model.SetOctetSuccessor(&model, eActiveZone_1);
    model.AugmentOctet(&model, eActiveZone_4, eGranularity_Tens);
    model.SetValuePredecessor();
    EXPECT_EQ(model.GetValue(), 0u);

    config.describeText(kAddress, "text");
    CParam_Octets text(kAddress, &config);
    EXPECT_EQ(text.GetMaximum(), 0u);
}

} // namespace
