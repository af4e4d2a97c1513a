// The editors that choose one of a set: the preset recall and store editor (two-phase edit: open, step,
// ask, commit with Adjust Up, status line) and the WiFi network list (split table, stepping, the write on
// leaving).
#include "capparameditorpreset.h"
#include "fakeconfigproxy.h"
#include "panelharness.h"
#include "valueeditorbench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;

using valueeditors::PrintTo;
using valueeditors::RowName;
using valueeditors::Variant;

struct Bench : valueeditors::Bench
{
    CapParamEditorPreset* preset() const
    {
        return dynamic_cast<CapParamEditorPreset*>(top->capParamEdit.occupant());
    }
    std::string presetState() const { return preset()->getCurrentStateString(); }
    int32_t value() const { return preset()->currentValue(); }

    void tap(const char* press, const char* release, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            keys({press, release});
    }
    void inc(int times = 1) { tap("sigAdjustIncButton", "sigAdjustIncButtonRelease", times); }
    void dec(int times = 1) { tap("sigAdjustDecButton", "sigAdjustDecButtonRelease", times); }
    void next() { tap("sigSelectNextButton", "sigSelectNextButtonRelease"); }
    void previous() { tap("sigSelectPreviousButton", "sigSelectPreviousButtonRelease"); }

    // What the editor told the list editor.
    Lines toList()
    {
        Lines out;
        for (const std::string& line : h.trace().at("EditorBench")) {
            if (line.rfind("portParamEdit", 0) != 0)
                continue;
            const std::size_t from = line.find(' ') + 1;
            out.push_back(line.substr(from, line.find('(', from) - from));
        }
        return out;
    }
};

std::string Number(const char* param, int value, bool blink)
{
    return std::string("portDisplayUpdate[1] sigUpdateDisplay({_param=") + param
        + ", _value=" + std::to_string(value) + ", _blink=" + (blink ? "true" : "false") + "})";
}

std::string Text(const char* param, int value, const std::string& text, bool blink)
{
    return std::string("portDisplayUpdate[1] sigUpdateDisplayString({_param=") + param
        + ", _value=" + std::to_string(value) + ", _blink=" + (blink ? "true" : "false")
        + ", _stringValue=" + text + ", _activeCharacter=0})";
}

// ---- preset recall and store ----

TEST(PresetEditor, TheFirstPressOnlyOpensTheEditAndBlinksTheNumberWithItsName)
{
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetRecall, 3);
    b.inc();
    EXPECT_EQ(b.toList(), Lines {"sigMultiModeEditInProgress"});
    EXPECT_EQ(
        b.shown(), (Lines {Number("PresetRecall", 3, true), Text("PresetRecall", 3, "Preset 3", false)}));
    EXPECT_TRUE(b.preset()->editInProgress());
    b.h.trace().clear();
    b.dec(2);
    EXPECT_EQ(b.value(), 1);
    EXPECT_EQ(b.shown().back(), Text("PresetRecall", 1, "Preset 1", false));
    EXPECT_TRUE(b.toList().empty()); // the edit is announced once
    EXPECT_TRUE(b.writes().empty());
}

TEST(PresetEditor, HoldingStepsByOneAtRepeatTimesThenTurbo)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_PresetStore, 0);
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetStore, 0);
    b.inc();
    // Held for 1.2 s, the opening press does not step.
    b.key("sigAdjustIncButton");
    std::vector<int> times {0};
    for (int ms = 50; ms <= 7000; ms += 50) {
        const int32_t before = b.value();
        b.h.advance(RTTimespec(0, 50000000));
        if (b.value() != before) {
            EXPECT_EQ(b.value(), before + 1) << ms;
            times.push_back(ms);
        }
        if (b.value() == 20)
            break;
    }
    // Once at the press and at 1.2 s, nine more every 0.35 s, a silent tick, then every 0.15 s.
    std::vector<int> expected {0, 1200};
    for (int ms = 1550; ms <= 4350; ms += 350)
        expected.push_back(ms);
    for (int ms = 4850; expected.size() < 20; ms += 150)
        expected.push_back(ms);
    EXPECT_EQ(times, expected);
    b.h.advance(RTTimespec(1, 0));
    EXPECT_EQ(b.value(), 20); // stops at the maximum
    EXPECT_EQ(b.keyHeld(), 18 + 6);
    b.key("sigAdjustIncButtonRelease");
    EXPECT_EQ(b.presetState(), "S1");
    EXPECT_EQ(b.preset()->timesHeld(), 0u);
    EXPECT_TRUE(b.writes().empty());
}

TEST(PresetEditor, TheOpeningPressHeldNeverSteps)
{
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetRecall, 5);
    b.key("sigAdjustDecButton");
    b.h.advance(RTTimespec(3, 0));
    EXPECT_EQ(b.value(), 5);
    b.key("sigAdjustDecButtonRelease");
    EXPECT_EQ(b.presetState(), "S1");
}

struct CommitRow
{
    const char* name;
    eParam_t param;
    const char* paramName;
    const char* variant;
    const char* hint;
};

class PresetCommit : public ::testing::TestWithParam<CommitRow>
{
};

TEST_P(PresetCommit, SelectNextAsksAndOnlyAdjustUpWrites)
{
    const CommitRow& row = GetParam();
    Variant variant(row.variant);
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), row.param, 4);
    b.inc(2);
    b.h.trace().clear();
    b.next();
    EXPECT_EQ(b.shown(), (Lines {Number(row.paramName, 5, false), Text(row.paramName, 5, row.hint, true)}));
    EXPECT_EQ(b.presetState(), "WaitForAdjUpMessageS");
    // Asking swallows the other keys.
    b.dec();
    b.next();
    EXPECT_EQ(b.value(), 5);
    EXPECT_TRUE(b.writes().empty());
    EXPECT_TRUE(b.toList().empty());
    b.h.trace().clear();
    b.inc();
    EXPECT_EQ(b.writes(), Lines {std::string(row.paramName) + "=5"});
    EXPECT_EQ(b.toList(), Lines {"sigMultiModeEditComplete"});
    EXPECT_EQ(b.shown(), Lines {Number(row.paramName, 5, false)});
    EXPECT_FALSE(b.preset()->editInProgress());
    EXPECT_EQ(b.presetState(), "S1");
}

INSTANTIATE_TEST_SUITE_P(PresetEditor, PresetCommit,
    ::testing::Values(CommitRow {"Recall", eParamID_PresetRecall, "PresetRecall", "tavin", "[Up=Recall]"},
        CommitRow {"Store", eParamID_PresetStore, "PresetStore", "tavin", "[Up=Store]"},
        CommitRow {"RecallTesk", eParamID_PresetRecall, "PresetRecall", "tesk", "[Adj Up=Recall]"},
        CommitRow {"StoreTesk", eParamID_PresetStore, "PresetStore", "tesk", "[Adj Up=Store]"}),
    RowName<CommitRow>);

TEST(PresetEditor, SelectPreviousReturnsFromTheQuestionThenBacksOutWithoutWriting)
{
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetRecall, 2);
    b.inc(2);
    b.next();
    b.h.trace().clear();
    b.previous();
    EXPECT_EQ(
        b.shown(), (Lines {Number("PresetRecall", 3, true), Text("PresetRecall", 3, "Preset 3", false)}));
    EXPECT_TRUE(b.preset()->editInProgress());
    b.h.trace().clear();
    b.previous();
    EXPECT_EQ(b.toList(), Lines {"sigMultiModeEditComplete"});
    EXPECT_EQ(b.shown().front(), Number("PresetRecall", 3, false));
    // Closed: the select keys are the list editor's again, and nothing was written.
    b.h.trace().clear();
    b.next();
    b.previous();
    EXPECT_EQ(b.toList(), (Lines {"sigSelectNextButton", "sigSelectPreviousButton"}));
    EXPECT_TRUE(b.writes().empty());
}

TEST(PresetEditor, TheStatusOfTheEditedKindIsShownAndUnlistedValuesAreSkipped)
{
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetStore, 6);
    b.inc();
    b.next();
    b.inc(); // stored
    b.h.trace().clear();
    b.changed(eParamID_PresetRecallStatus, 1); // the other kind's status
    b.changed(eParamID_PresetStoreStatus, 7); // a value without an entry
    EXPECT_TRUE(b.shown().empty());
    b.changed(eParamID_PresetStoreStatus, 2);
    EXPECT_EQ(b.shown(), Lines {Text("PresetStore", 6, "[Failed]", false)});
    EXPECT_EQ(b.presetState(), "S1");
}

TEST(PresetEditor, ANumberChangedElsewhereClosesTheEditEvenWhileAsking)
{
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetRecall, 2);
    b.inc();
    b.next();
    b.h.trace().clear();
    b.changed(eParamID_PresetRecall, 2); // the same number: nothing
    EXPECT_TRUE(b.shown().empty());
    b.changed(eParamID_PresetRecall, 9);
    EXPECT_EQ(b.toList(), Lines {"sigMultiModeEditComplete"});
    EXPECT_EQ(
        b.shown(), (Lines {Number("PresetRecall", 9, false), Text("PresetRecall", 9, "Preset 9", false)}));
    EXPECT_EQ(b.presetState(), "S1");
    // Adjust Up now opens a new edit instead of committing.
    b.h.trace().clear();
    b.inc();
    EXPECT_EQ(b.toList(), Lines {"sigMultiModeEditInProgress"});
    EXPECT_TRUE(b.writes().empty());
}

TEST(PresetEditor, ANumberOutsideThePresetsShowsNoNameAndReportsOnce)
{
    RTDiagnostics::Capture capture;
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetRecall, 0, true);
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=PresetRecall, _value=0, _blink=false})"});
    EXPECT_EQ(capture.count("Preset Index is out of range"), 1);
    b.inc();
    b.dec(); // stops at the minimum, 0
    EXPECT_EQ(b.value(), 0);
}

} // namespace
