// Value texts: descriptor texts of the status settings with their caches, the encode-type suffix by
// product, and the special forms of signed values.
#include "lookfixtures.h"
#include "lookhelper.h"

#include "productid/cproductid.h"

#include <gtest/gtest.h>

#include <climits>

using namespace looktest;
using zel::ui::look::LookHelper;

namespace {

using looktest::PrintTo;

// Members are built in the order they are declared and destroyed in reverse, and the later ones
// hold pointers to the earlier ones. Keep `helper` after `model` and `tavin`, and those that use
// `config` after it.
class StatusTexts : public testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs after the members are built, so these descriptors arrive when `helper`
        // already exists. Entry 4 has an empty text on purpose, for the cache test.
        config.describe(
            eParamID_InputFormat, 3, 0, 9, 0, {{2, "1080i 59.94", ""}, {3, "1080i50", ""}, {4, "", ""}});
        config.describe(eParamID_EncodeType, 3, 0, 9, 0, {{1, "ProRes HQ", "HQ"}, {2, "Raw", "Raw"}});
    }

    // Declared first so that the private prefix is in the environment before the model is built
    // and is cleaned up after the model is gone.
    ShmPrefix shm;
    MemoryConfig config;
    ConfigAccess access {&config};
    CStatusModeParam model {eParamID_TransportState, &config};
    CProductID tavin {CProductID::Tavin};
    LookHelper<CStatusModeParam> helper {&model, &tavin};
};

// "1080i 59.94" splits into "1080i" and "59.94". "1080i50" has no blank, so both halves return the
// whole text.
TEST_F(StatusTexts, StandardAndFrameRateSplitAtTheFirstBlank)
{
    config.numbers[eParamID_InputFormat] = 2;
    EXPECT_EQ(helper.GetInputStandardString(), "1080i");
    EXPECT_EQ(helper.GetInputFrameRateString(), "59.94");
    config.numbers[eParamID_InputFormat] = 3;
    EXPECT_EQ(helper.GetInputStandardString(), "1080i50");
    EXPECT_EQ(helper.GetInputFrameRateString(), "1080i50");
    // The overload with a number formats its argument, not the configured value: it gives the text
    // of 2 while the configuration holds 3.
    EXPECT_EQ(helper.GetInputFormatString(2u), "1080i 59.94");
    EXPECT_EQ(helper.GetInputFormatString(77u), "77"); // outside the list: the client's number text
}

TEST_F(StatusTexts, CachesReportChangesOnce)
{
    config.numbers[eParamID_InputFormat] = 2;
    std::string text;
    // The result is 1 when the text differs from the cached one and 0 when it is the same. The
    // text is filled in either way.
    EXPECT_EQ(helper.GetInputFormatString(text), 1);
    EXPECT_EQ(text, "1080i 59.94");
    EXPECT_EQ(helper.GetInputFormatString(text), 0);
    EXPECT_EQ(text, "1080i 59.94");
    config.numbers[eParamID_InputFormat] = 3;
    helper.GetInputStandardString(); // refreshes the same cache
    EXPECT_EQ(helper.GetInputFormatString(text), 0);
    EXPECT_EQ(text, "1080i50");

    // The two encode-type texts share one cache: alternating calls report a change every time.
    config.numbers[eParamID_EncodeType] = 1;
    // The second round shows that the change reports do not settle: "ProRes HQ" and "ProRes" keep
    // replacing each other in the cache.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(helper.GetEncodeTypeSuffixString(text), 1);
        EXPECT_EQ(text, "ProRes HQ");
        EXPECT_EQ(helper.GetEncodeTypeModeString(text), 1);
        EXPECT_EQ(text, "ProRes");
    }

    // Without a descriptor the text is empty, compared with the cache as usual.
    config.forget(eParamID_VideoInput);
    // 0 because this cache is still empty, so the empty text is no change.
    EXPECT_EQ(helper.GetVideoSourceString(1, text), 0);
    EXPECT_EQ(text, "");
    config.numbers[eParamID_InputFormat] = 4; // an empty entry text
    // 1 because the format cache still held "1080i50", so going to an empty text counts as a
    // change.
    EXPECT_EQ(helper.GetInputFormatString(text), 1);
    EXPECT_EQ(text, "");
}

// Tavin shows the entry's first text, Marl and Ostrel its second, and Pellam and Tesk nothing. A
// new helper per row starts with its own cache.
TEST_F(StatusTexts, EncodeTypeSuffixByProduct)
{
    config.numbers[eParamID_EncodeType] = 1;
    const std::pair<CProductID::Variant, const char*> rows[]
        = {{CProductID::Tavin, "ProRes HQ"}, {CProductID::Marl, "HQ"}, {CProductID::Ostrel, "HQ"},
            {CProductID::Pellam, ""}, {CProductID::Tesk, ""}};
    for (const auto& [variant, expected] : rows) {
        const CProductID product(variant);
        LookHelper<CStatusModeParam> h(&model, &product);
        // Starts as "x" so that an expected "" proves the call overwrote the string.
        std::string text = "x";
        h.GetEncodeTypeSuffixString(text);
        EXPECT_EQ(text, expected) << product.variantName();
    }
}

TEST_F(StatusTexts, SecondTextsAndNumbers)
{
    std::string text;
    // The fixture does not describe this id, so the text comes from the compiled-in database.
    EXPECT_EQ(helper.GetVideoSourceString(11, text), 1);
    EXPECT_EQ(text, "DL YCC");
    EXPECT_EQ(helper.GetAudioSourceString(2, text), 1);
    EXPECT_EQ(text, "ANA");
    config.numbers[eParamID_MediaDecodeType] = 1;
    EXPECT_EQ(helper.GetDecodeTypeSuffixString(), "HQ");
    EXPECT_EQ(helper.GetDecodeModeString(), "ProRes");
    // Stored as the unsigned 4294967293 and shown as the signed -3.
    config.numbers[eParamID_RecordInterval] = uint32_t(-3);
    EXPECT_EQ(helper.GetIntervalFramesString(), "-3");
    config.numbers[eParamID_TimecodeIn] = 2;
    // The call also prints a trace line. Capturing it keeps the test output tidy and lets the
    // exact line be checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(helper.GetTimecodeSourceString(text), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GetTimecodeSourceString(tcIn) 2\n");
    EXPECT_EQ(text, "LTC");
}

struct SignedRow
{
    const char* name;
    uint32_t id;
    int value;
    const char* expected;
};

// GoogleTest builds the fixture anew for each row, so rows that share an id do not see each
// other's descriptor or value.
class SignedTexts : public testing::TestWithParam<SignedRow>
{
protected:
    MemoryConfig config;
    ConfigAccess access {&config};
};

// Audio levels count half decibels, so 3 gives "+1.5dB", while 0 has no decimals. Letters are
// character codes with 0x40 as "NONE", and reel numbers are padded to three characters including
// the sign, so -5 gives "-05".
TEST_P(SignedTexts, Form)
{
    const SignedRow& r = GetParam();
    const auto id = static_cast<eParam_t>(r.id);
    // The limits are signed bounds passed as bit patterns: INT_MIN travels as 0x80000000, which is
    // above the maximum 0x7FFFFFFF if read as unsigned.
    config.describe(id, 4, uint32_t(INT_MIN), uint32_t(INT_MAX), 0);
    CParam_Signed model(id, &config);
    ASSERT_TRUE(model.SetValue(r.value));
    LookHelper<CParam_Signed> helper(&model);
    // The form follows the id given here, which the test keeps equal to the model's id.
    EXPECT_EQ(helper.GetSignedString(int(r.id)), r.expected);
}

// clang-format off
const SignedRow kSignedRows[] = {
    {"AudioZero",            0x14010000, 0,   "+0dB"},
    {"AudioHalf",            0x14020000, 1,   "+0.5dB"},
    {"AudioMinusHalf",       0x14030000, -1,  "-0.5dB"},
    {"AudioOne",             0x14040000, 2,   "+1.0dB"},
    {"AudioOneAndHalf",      0x14050000, 3,   "+1.5dB"},
    {"AudioMinusTwo",        0x14060000, -4,  "-2.0dB"},
    {"AudioMinusThreeHalf",  0x14070000, -7,  "-3.5dB"},
    {"AudioTwelve",          0x14080000, 24,  "+12.0dB"},
    {"AudioInt32Min",        0x14010000, INT_MIN, "-1073741824.0dB"},
    {"NotAudioLevel",        0x14090000, 3,   "3"},
    {"NotImplemented",       0x50050000, 9,   "Not Implemented"},
    {"SceneNone",            0x1103000a, 0,   "NONE"},
    {"Scene12",              0x1103000a, 12,  "12"},
    {"LetterNone",           0x1105000a, 0x40, "NONE"},
    {"LetterB",              0x1105000a, 0x42, "B"},
    {"ShotLetterA",          0x1107000a, 0x41, "A"},
    {"TakeAuto",             0x1108000a, 0,   "AUTO"},
    {"Take12",               0x1108000a, 12,  "12"},
    {"Reel7",                0x1100000a, 7,   "007"},
    {"Reel1234",             0x1100000a, 1234, "1234"},
    {"ReelMinus5",           0x1100000a, -5,  "-05"},
    {"OtherId",              0x06020000, -3,  "-3"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Signed, SignedTexts, testing::ValuesIn(kSignedRows),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
