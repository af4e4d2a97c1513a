// Status model: the status mode by transport state, its own value, the settings it reads, texts and
// the recorder's input timecode.
#include "lookfixtures.h"
#include "statusmodeparam.h"

#include "mirex/shmstring.h"

#include <gtest/gtest.h>

using namespace looktest;

namespace {

using looktest::PrintTo;

class Status : public testing::Test
{
protected:
    // Puts the shared memory names of a test under a prefix of its own, so the input timecode test
    // cannot meet a segment that a running recorder has created.
    ShmPrefix shm;
    MemoryConfig config;
    // Holds the address of config, so it is declared after it and destroyed before it.
    ConfigAccess access {&config};
};

struct ModeRow
{
    uint32_t state;
    int mode;
    bool recordModeIO;
};

// Names the row by its state in failure output, in the same form as the test's own name.
void PrintTo(const ModeRow& row, std::ostream* os)
{
    *os << "State" << row.state;
}

class StatusModes : public Status, public testing::WithParamInterface<ModeRow>
{
};

TEST_P(StatusModes, ByTransportState)
{
    const ModeRow& r = GetParam();
    // Set before the model is built, so the row does not depend on whether the model reads the
    // state on construction or on each call.
    config.numbers[eParamID_TransportState] = r.state;
    CStatusModeParam model(eParamID_TransportState, &config);
    EXPECT_EQ(model.GetStatusMode(), r.mode);
    // In the table this flag goes with the mode: true for modes 1 and 2, false for mode 0. State 2
    // alone gives mode 1, states 3 to 15 give mode 0, and 0, 1 and 16 to 21 give mode 2.
    EXPECT_EQ(model.UseRecordModeIODisplay(), r.recordModeIO);
}

// clang-format off
const ModeRow kModes[] = {
    {0, 2, true}, {1, 2, true}, {2, 1, true},
    {3, 0, false}, {4, 0, false}, {5, 0, false}, {6, 0, false}, {7, 0, false}, {8, 0, false},
    {9, 0, false}, {10, 0, false}, {11, 0, false}, {12, 0, false}, {13, 0, false}, {14, 0, false},
    {15, 0, false}, {16, 2, true}, {17, 2, true}, {18, 2, true}, {19, 2, true}, {20, 2, true}, {21, 2, true},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Status, StatusModes, testing::ValuesIn(kModes),
    [](const auto& info) { return "State" + std::to_string(info.param.state); });

TEST_F(Status, ValueRangeAndStepping)
{
    const auto id = static_cast<eParam_t>(0x7fff0200);
    config.describe(id, 3, 1, 5, 0);
    CStatusModeParam model(id, &config);
    EXPECT_EQ(model.GetValue(), 0u); // the factory default
    // The value 0 lies outside the range of 1 to 5. A step back from it lands on the top, 5; a
    // step forward from 5 wraps to 1, and a step back from 1 wraps to 5 again.
    model.SetValuePredecessor();
    EXPECT_EQ(model.GetValue(), 5u);
    model.SetValueSuccessor();
    EXPECT_EQ(model.GetValue(), 1u);
    model.SetValuePredecessor();
    EXPECT_EQ(model.GetValue(), 5u);
    // A refused value does not leave the old one standing: the model held 5 and now reads 0.
    EXPECT_FALSE(model.SetValue(6));
    EXPECT_EQ(model.GetValue(), 0u);
    config.numbers[id] = 4;
    EXPECT_TRUE(model.ReadValueFromConfig());
    EXPECT_TRUE(model.WriteValueToConfig());
    // The value travels from the config into the model and back: the 4 put in by hand is the last
    // number written.
    EXPECT_EQ(config.numberWrites.back(), std::make_pair(id, 4u));
    // Still 0 although the model has just read 4, so this call does not report the value that
    // GetValue() steps through.
    EXPECT_EQ(model.GetParamValue(), 0u);
    EXPECT_EQ(model.GetParamType(), eCParam_Status);

    config.describeText(id, "x", {"show_when_disabled"});
    // A second model, built after the parameter was described as a text. Its maximum is 0, and the
    // "show_when_disabled" entry has no effect on ShowWhenDisabled().
    CStatusModeParam text(id, &config);
    EXPECT_EQ(text.GetMaximum(), 0u);
    EXPECT_FALSE(text.ShowWhenDisabled());
}

TEST_F(Status, EachSettingIsReadFromItsParameter)
{
    using Read = uint32_t (CStatusModeParam::*)();
    // The getters share one signature, so a single loop can call them through member pointers. A
    // new getter of the same form needs just one more row.
    const std::pair<eParam_t, Read> reads[] = {
        {eParamID_InputFormat, &CStatusModeParam::DetectInputFormat},
        {eParamID_ReferenceFormat, &CStatusModeParam::DetectReferenceFormat},
        {eParamID_SidebarFormat, &CStatusModeParam::DetectSidebarFormat},
        {eParamID_MediaFormat, &CStatusModeParam::DetectMediaFormat},
        {eParamID_HWOutputFormat, &CStatusModeParam::GetHWOutputFormatFromConfig},
        {eParamID_RecordFormat, &CStatusModeParam::GetRecordFormat},
        {eParamID_VideoOutConvert, &CStatusModeParam::GetOutputConversionFormat},
        {eParamID_Downconversion, &CStatusModeParam::GetDownconversion},
        {eParamID_EncodeType, &CStatusModeParam::GetEncodeType},
        {eParamID_MediaDecodeType, &CStatusModeParam::GetDecodeType},
        {eParamID_VideoInput, &CStatusModeParam::GetVideoSourceFromConfig},
        {eParamID_AudioInput, &CStatusModeParam::GetAudioSourceFromConfig},
        {eParamID_GenlockSource, &CStatusModeParam::GetGenlockSourceFromConfig},
        {eParamID_SidebarKeyMode, &CStatusModeParam::GetSidebarKeyModeFromConfig},
        {eParamID_TimecodeIn, &CStatusModeParam::GetTimecodeIn},
        {eParamID_SystemAlarmMask, &CStatusModeParam::GetAlarmStatusFromConfig},
        {eParamID_RecordInterval, &CStatusModeParam::GetIntervalFrames},
        {eParamID_RecordIntervalTime, &CStatusModeParam::GetIntervalTime},
    };
    // Each parameter gets a number of its own, 100 to 117 for the eighteen rows. A getter that
    // read another row's parameter would return the wrong number.
    uint32_t v = 100;
    for (const auto& [id, read] : reads)
        config.numbers[id] = v++;
    // The value is 2 and not 1, which shows that the flag does not depend on the number being
    // exactly 1.
    config.numbers[eParamID_CaptioningPresent] = 2;
    CStatusModeParam model(eParamID_TransportState, &config);
    // Starts the count again, so that the second walk over the rows expects the numbers the first
    // one handed out.
    v = 100;
    for (const auto& [id, read] : reads)
        EXPECT_EQ((model.*read)(), v++) << std::hex << id;
    EXPECT_TRUE(model.GetCaptioningPresent());
}

TEST_F(Status, SlotAndEnumerationTexts)
{
    CStatusModeParam model(eParamID_TransportState, &config);
    // No slot has been stored yet, and the text for that is "X".
    EXPECT_EQ(model.GetSlotFromConfig(), "X");
    config.numbers[eParamID_SelectedSlot] = 4;
    EXPECT_EQ(model.GetSlotFromConfig(), "D2");
    EXPECT_EQ(model.GetDownconversionModeString(1), "Crop");
    EXPECT_EQ(model.GetTimecodeInString(2), "LTC");
    // This description gives no names for the values, so 2, which read "LTC" a moment ago, now
    // gives an empty text.
    config.describe(eParamID_TimecodeIn, 4, 0, 3, 0);
    EXPECT_EQ(model.GetTimecodeInString(2), "");
    // With the description forgotten, the value that gave "Crop" gives an empty text as well.
    config.forget(eParamID_Downconversion);
    EXPECT_EQ(model.GetDownconversionModeString(1), "");
}

TEST_F(Status, InputTimecodeIsAtMostFifteenCharactersAndEmptyWithoutTheRecorder)
{
    CStatusModeParam model(eParamID_TransportState, &config);
    EXPECT_EQ(model.GetInputTimecodeFromConfig(), "");
    // Created after the model, which still finds it: the segment is looked up when the timecode is
    // read, not when the model is built.
    ShmString recorder(shm.name("/mox_inputTimecode").c_str());
    ASSERT_TRUE(recorder.create(64));
    ASSERT_TRUE(recorder.set("01:02:03:04 and more"));
    // The text has 20 characters: 11 for the timecode, 4 for " and" and 5 for " more". The first
    // 15 come back. The segment of 64 has room for the whole text, so the cut is the model's own.
    EXPECT_EQ(model.GetInputTimecodeFromConfig(), "01:02:03:04 and");
}

} // namespace
