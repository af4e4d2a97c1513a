// AlarmHelper: the active test over state and severity, the display texts, and what it reports for a value
// that does not parse or a parameter that is no alarm.
#include "alarmhelper.h"
#include "tableconfig.h"

#include "capsule/rtdiagnostics.h"

#include <gtest/gtest.h>

namespace {

using panelharness::TableConfig;
using zel::alarms::Alarm;

// Builds the serialized form in which AlarmHelper takes a parameter's value. With a null text no
// error entry is added at all, which differs from an entry whose text is empty.
std::string alarmBytes(Alarm::State state, Alarm::Severity severity, const char* text = nullptr)
{
    Alarm a;
    a.set_state(state);
    a.set_severity(severity);
    if (text)
        a.add_errors()->set_text(text);
    return a.SerializeAsString();
}

// One combination of state and severity with the expected answer. Both must agree: SET with INFO
// is inactive, and so is CLEAR with ERROR.
struct ActiveRow
{
    const char* name;
    Alarm::State state;
    Alarm::Severity severity;
    bool active;
};

void PrintTo(const ActiveRow& row, std::ostream* os)
{
    *os << row.name;
}

class AlarmActive : public testing::TestWithParam<ActiveRow>
{
};

TEST_P(AlarmActive, SetWithWarningOrErrorCounts)
{
    TableConfig config;
    const ActiveRow& row = GetParam();
    EXPECT_EQ(
        AlarmHelper(&config, eParamID_AlarmLUT, alarmBytes(row.state, row.severity)).IsActive(), row.active);
}

INSTANTIATE_TEST_SUITE_P(Panel, AlarmActive,
    testing::Values(ActiveRow {"SetWarning", Alarm::SET, Alarm::WARNING, true},
        ActiveRow {"SetError", Alarm::SET, Alarm::ERROR, true},
        ActiveRow {"SetInfo", Alarm::SET, Alarm::INFO, false},
        ActiveRow {"ClearError", Alarm::CLEAR, Alarm::ERROR, false},
        ActiveRow {"ClearWarning", Alarm::CLEAR, Alarm::WARNING, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The error text comes from the alarm's bytes, the name from the parameter's descriptor, so the
// name is the same whatever the alarm holds.
TEST(AlarmHelper, TextsComeFromTheFirstErrorOrTheDescriptor)
{
    TableConfig config;
    const AlarmHelper withText(
        &config, eParamID_AlarmLUT, alarmBytes(Alarm::SET, Alarm::ERROR, "LUT missing"));
    EXPECT_EQ(withText.FirstErrorText(), "LUT missing");
    EXPECT_EQ(withText.GetName(), GetDescriptor(eParamID_AlarmLUT)->GetDisplayName());
    Alarm noText;
    noText.set_state(Alarm::SET);
    // An entry with a code and no text: the result is empty, and the 7 is not shown in its place.
    noText.add_errors()->set_code(7);
    EXPECT_EQ(AlarmHelper(&config, eParamID_AlarmLUT, noText.SerializeAsString()).FirstErrorText(), "");
    // Here the error list itself is empty, so the helper must check for a first entry before
    // reading it.
    EXPECT_EQ(
        AlarmHelper(&config, eParamID_AlarmLUT, alarmBytes(Alarm::SET, Alarm::ERROR)).FirstErrorText(), "");
}

// One bad input and the exact diagnostics it causes. A false client passes a null configuration,
// leaving no descriptor to find.
struct FaultRow
{
    const char* name;
    bool client;
    eParam_t id;
    // A std::string rather than a char pointer, because serialized bytes may contain zeros and
    // need their length.
    std::string bytes;
    const char* report;
};

void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << row.name;
}

class AlarmFaults : public testing::TestWithParam<FaultRow>
{
};

TEST_P(AlarmFaults, CountAsInactiveWithTheirLine)
{
    const FaultRow& row = GetParam();
    TableConfig config;
    // Must exist before the helper, whose constructor already reports.
    RTDiagnostics::Capture capture;
    const AlarmHelper alarm(row.client ? &config : nullptr, row.id, row.bytes);
    // This holds even for the NotAnAlarm row, whose bytes say SET and ERROR: the parameter is
    // rejected whatever its value claims.
    EXPECT_FALSE(alarm.IsActive());
    // Called only for what it reports; the name is dropped. It adds a line when there is no
    // descriptor and nothing otherwise.
    alarm.GetName();
    // The whole text is compared, so an extra or reordered line fails. The constructor prints the
    // id in decimal and GetName in hexadecimal padded to nine digits: 305419896 and 0x012345678
    // are the same id.
    EXPECT_EQ(capture.text(), row.report);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Panel, AlarmFaults, testing::Values(
    FaultRow{"BytesThatDoNotParse", true, eParamID_AlarmLUT, std::string("\xff\xff\xff", 3),
        "AlarmHelper::AlarmHelper - parse of 2114398208 failed\n"},
    FaultRow{"NotAnAlarm", true, eParamID_TransportState, alarmBytes(Alarm::SET, Alarm::ERROR),
        "AlarmHelper::AlarmHelper - 2097217802 is not an alarm!!!\n"},
    FaultRow{"NoDescriptor", true, static_cast<eParam_t>(0x12345678), "",
        "AlarmHelper::AlarmHelper - 305419896 is not an alarm!!!\nAlarmHeler::GetName(0x012345678) - invalid paramid\n"},
    FaultRow{"NoClient", false, eParamID_AlarmLUT, "",
        "AlarmHelper::AlarmHelper - 2114398208 is not an alarm!!!\nAlarmHeler::GetName(0x07E072800) - invalid paramid\n"}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
