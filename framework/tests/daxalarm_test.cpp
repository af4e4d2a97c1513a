/*
 * Checks the equality and copying of alarm values, and how the controller filters a stream of
 * reports. Each controller case is a script that one test replays into a fresh controller,
 * counting after every report whether the signal fired. The scripts show that a report passes when
 * its level or text differs from the last one with the same id.
 */
#include "daxalarm.h"
#include "daxalarmcontroller.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <vector>

namespace {

TEST(DaxAlarm, ValuesAndEquality)
{
    EXPECT_FALSE(DaxAlarm().isValid());
    EXPECT_FALSE(DaxAlarm().isActive());
    const DaxAlarm error(DaxIdAlarmNoVideoInput, DaxAlarm::Error, "No video", "vtrobject", 10);
    EXPECT_TRUE(error.isActive());
    EXPECT_FALSE(error.isWarning());
    // Source and line are left out of the comparison, so the same alarm raised from another place
    // still counts as equal.
    EXPECT_EQ(error, DaxAlarm(DaxIdAlarmNoVideoInput, DaxAlarm::Error, "No video", "mainobject", 99));
    DaxAlarm warning = error;
    warning.setLevel(DaxAlarm::Warning);
    EXPECT_TRUE(warning.isWarning());
    EXPECT_EQ(error.level(), DaxAlarm::Error); // copy on write
    EXPECT_NE(error, warning);
    EXPECT_EQ(QVariant::fromValue(error).value<DaxAlarm>(), error);
}

struct Report
{
    int id;
    DaxAlarm::AlarmLevel level;
    const char* msg;
    // Differs between the reports of a case, which proves that a new line alone does not let a
    // repeat through. It also names the failing step.
    int line;
    bool passed;
};

struct ControllerCase
{
    const char* name;
    // Order matters, since each expectation builds on the reports before it. In RaiseRepeatClear
    // the error passes, its repeat does not, the clear passes as a change of level, and the second
    // clear is again a repeat.
    std::vector<Report> reports;
};

// gtest calls this when it prints the parameter; without it the struct would appear as raw bytes.
void PrintTo(const ControllerCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxAlarmFilter : public testing::TestWithParam<ControllerCase>
{
};

TEST_P(DaxAlarmFilter, PassesOnChangesOnly)
{
    DaxAlarmController controller;
    std::vector<DaxAlarm> passed;
    QObject::connect(&controller, &DaxAlarmController::alarmTriggered,
        [&passed](const DaxAlarm& alarm) { passed.push_back(alarm); });
    for (const Report& r : GetParam().reports) {
        const size_t before = passed.size();
        const DaxAlarm alarm(r.id, r.level, r.msg, "src", r.line);
        controller.setAlarm(alarm);
        ASSERT_EQ(passed.size() - before, r.passed ? 1u : 0u) << "report at line " << r.line;
        if (r.passed) {
            EXPECT_EQ(passed.back(), alarm);
            // Checked apart from the alarm itself, because equality ignores the line.
            EXPECT_EQ(passed.back().sourceLine(), r.line);
        }
    }
}

constexpr int dropped = DaxIdAlarmDroppedFrame;
constexpr int genlock = DaxIdAlarmGenlockMissing;

// clang-format off
const ControllerCase controllerCases[] = {
    {"RaiseRepeatClear", {{dropped, DaxAlarm::Error, "Dropped", 1, true},
                          {dropped, DaxAlarm::Error, "Dropped", 2, false},
                          {dropped, DaxAlarm::Clear, "Dropped", 3, true},
                          {dropped, DaxAlarm::Clear, "Dropped", 4, false}}},
    {"FirstClearPasses", {{dropped, DaxAlarm::Clear, "", 1, true},
                          {dropped, DaxAlarm::Clear, "", 2, false}}},
    {"TextChangePasses", {{genlock, DaxAlarm::Warning, "Missing", 1, true},
                          {genlock, DaxAlarm::Warning, "Missing again", 2, true},
                          {genlock, DaxAlarm::Error, "Missing again", 3, true}}},
    {"IdsAreApart",      {{dropped, DaxAlarm::Error, "x", 1, true},
                          {genlock, DaxAlarm::Error, "x", 2, true},
                          {dropped, DaxAlarm::Error, "x", 3, false}}},
    {"IdZeroIgnored",    {{0, DaxAlarm::Error, "x", 1, false},
                          {0, DaxAlarm::Clear, "y", 2, false}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Reports, DaxAlarmFilter, testing::ValuesIn(controllerCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
