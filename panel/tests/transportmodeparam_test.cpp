// Transport model: slot, usage and reel texts, the configuration readers, the recorder's timecode and
// the timecode handles opened whatever the descriptor.
#include "lookfixtures.h"
#include "timecode.h"
#include "transportmodeparam.h"

#include "mirex/shmstring.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace looktest;

namespace {

using looktest::PrintTo;

// Every model in these tests is built on the in-memory configuration, so a test sets up its input
// by writing config.numbers or config.texts and then calling a reader. The access member takes the
// address of config, so it has to stay declared after it.
class Transport : public testing::Test
{
protected:
    ShmPrefix shm;
    MemoryConfig config;
    ConfigAccess access {&config};
};

struct SlotRow
{
    const char* name;
    uint32_t slot, available, alarms;
    const char* expected;
};

class SlotTexts : public Transport, public testing::WithParamInterface<SlotRow>
{
};

// A slot outside the known names falls back to its number ("9 5%"), and the percentage is capped
// at 99. Only alarm bit 0x00800000 replaces the percentage with dashes: the row with every other
// bit set still reads "D2 42%".
TEST_P(SlotTexts, Status)
{
    const SlotRow& r = GetParam();
    config.numbers[eParamID_SelectedSlot] = r.slot;
    config.numbers[eParamID_MediaAvailable] = r.available;
    config.numbers[eParamID_SystemAlarmMask] = r.alarms;
    CTransportModeParam model(eParamID_TransportState, &config);
    EXPECT_EQ(model.GetSlotStatusFromConfig(), r.expected);
}

// clang-format off
const SlotRow kSlots[] = {
    {"NoSlot",            0, 42,  0,          "N/A"},
    {"S1",                1, 42,  0,          "S1 42%"},
    {"Empty",             3, 0,   0,          "D1 0%"},
    {"FullShowsAtMost99", 2, 150, 0,          "S2 99%"},
    {"UnformattedD2",     4, 42,  0x00800000, "D2 ---"},
    {"OtherAlarmBits",    4, 42,  0xFF7FFFFF, "D2 42%"},
    {"SlotOutsideList",   9, 5,   0,          "9 5%"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Transport, SlotTexts, testing::ValuesIn(kSlots),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, ReelNumbers)
{
    CTransportModeParam model(eParamID_TransportState, &config);
    // Numbers above 999 give "000" instead of their last three digits: uint32_t(-5) is 4294967291,
    // which would otherwise end in 291.
    for (auto [reel, text] : {std::pair {7u, "007"}, {999u, "999"}, {1000u, "000"}, {uint32_t(-5), "000"}}) {
        // One model serves all rows, so the reel number has to be read from the configuration on
        // each call.
        config.numbers[eParamID_ReelNumber] = reel;
        EXPECT_EQ(model.GetReelNameFromConfig(), text) << reel;
    }
}

TEST_F(Transport, ReadersAndValue)
{
    config.texts[eParamID_ClipName] = "Clip12TK3.mov";
    config.texts[eParamID_VolumeName] = "Untitled";
    // A value other than 1 shows that any such non-zero count still reads as true.
    config.numbers[eParamID_MediaLoading] = 2;
    CTransportModeParam model(eParamID_TransportState, &config); // 0..20 in the database
    EXPECT_EQ(model.GetClipNameFromConfig(), "Clip12TK3.mov");
    EXPECT_EQ(model.GetVolumeNameFromConfig(), "Untitled");
    EXPECT_TRUE(model.GetMediaLoadingFromConfig());
    EXPECT_FALSE(model.GetMediaAssignedFromConfig());
    EXPECT_EQ(model.GetMediaName(eMediaSlot_D2), "D2");
    EXPECT_EQ(model.GetParamType(), eCParam_Transport);

    // SetValue only reports whether a value is in range; the accepted 20 is not stored, so
    // GetValue still returns 0. The value changes through ReadValueFromConfig alone.
    EXPECT_TRUE(model.SetValue(20));
    EXPECT_FALSE(model.SetValue(21));
    EXPECT_EQ(model.GetValue(), 0u);
    config.numbers[eParamID_TransportState] = 2;
    EXPECT_TRUE(model.ReadValueFromConfig());
    EXPECT_EQ(model.GetValue(), 2u);
    // The transport state is read-only from here: writing is refused, stepping leaves 2 in place,
    // and no number write reaches the configuration.
    EXPECT_FALSE(model.WriteValueToConfig());
    model.SetValueSuccessor();
    EXPECT_EQ(model.GetValue(), 2u);
    EXPECT_TRUE(config.numberWrites.empty());

    config.describeText(eParamID_TransportState, "");
    // A second model is built after the entry is redescribed as text; its range then shrinks to 0
    // alone.
    CTransportModeParam text(eParamID_TransportState, &config);
    EXPECT_TRUE(text.SetValue(0));
    EXPECT_FALSE(text.SetValue(1));
}

TEST_F(Transport, TimecodeHandlesOpenWithoutADescriptor)
{
    const auto id = static_cast<eParam_t>(0x7fff0300);
    // Capturing starts before construction because the constructor itself prints the complaint.
    testing::internal::CaptureStderr();
    CTransportModeParam model(id, &config);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no descriptor"), std::string::npos);
    EXPECT_EQ(model.GetMaximum(), 0u);
    EXPECT_EQ(model.GetTimecodeFromConfig(), ""); // no recorder yet

    // The recorder's segment appears after the model was built, yet the next read finds it, so a
    // failed first attempt must not be final.
    ShmString recorder(shm.name("/mox_currentTimecode").c_str());
    ASSERT_TRUE(recorder.create(64));
    ASSERT_TRUE(recorder.set("10:00:00:00"));
    EXPECT_EQ(model.GetTimecodeFromConfig(), "10:00:00:00");
    // The 26-character text fits the 64-byte segment, but the reader returns at most 15
    // characters.
    ASSERT_TRUE(recorder.set("10:00:00;01 plus some text"));
    EXPECT_EQ(model.GetTimecodeFromConfig(), "10:00:00;01 plu");
    recorder.close();
    // Once the recorder is gone the text is empty, not the last timecode read.
    EXPECT_EQ(model.GetTimecodeFromConfig(), "");

    // The panel's own record exists under the test's prefix, readable and writable by the group only.
    EXPECT_EQ(model.GetTimecodeSegment().segmentName(), shm.name("transport_timecode_shm"));
    struct stat st;
    // A failed stat leaves st unset, so this must end the test before the fields are checked.
    ASSERT_EQ(stat(("/dev/shm" + shm.name("transport_timecode_shm")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_size, 24);
}

} // namespace
