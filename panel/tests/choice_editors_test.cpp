// The editors that choose one of a set: the preset recall and store editor (two-phase edit: open, step,
// ask, commit with Adjust Up, status line) and the WiFi network list (split table, stepping, the write on
// leaving).
#include "capparameditorpreset.h"
#include "capparameditorssidlist.h"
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
        // Gives null when the slot is empty or holds another kind of editor. The two helpers below
        // dereference it unchecked, so call them after editor() has placed a preset editor.
        return dynamic_cast<CapParamEditorPreset*>(top->capParamEdit.occupant());
    }
    std::string presetState() const { return preset()->getCurrentStateString(); }
    int32_t value() const { return preset()->currentValue(); }
};

// Builds the exact trace line of a number update. The tests compare whole strings, so a changed
// field name, order or space in the signal's printed form breaks them all until this is changed
// too.
std::string Number(const char* param, int value, bool blink)
{
    return std::string("portDisplayUpdate[1] sigUpdateDisplay({_param=") + param
        + ", _value=" + std::to_string(value) + ", _blink=" + (blink ? "true" : "false") + "})";
}

// The same for a text update, which carries the number as well. The active character is fixed at
// 0, so an update that marks another character never matches.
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
    // Of three key presses, the first opened the edit at 3 and just the two after it step, giving
    // 1. The trace was cleared in between, so a second announcement would be seen.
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
    // Uses up the opening press, so that the held key below steps from its first moment.
    b.inc();
    // Held for 1.2 s, the opening press does not step.
    b.key("sigAdjustIncButton");
    // The press itself has already stepped the value to 1, which is the entry at time 0. From here
    // each 50 ms tick may raise the value by one at most, and the time of each rise is noted.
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
    // The slow phase ends at 4350; the tick at 4700 changes nothing and the fast steps start at
    // 4850. Eleven times are listed by now, so nine more fill the twenty, the last at 6050, within
    // the loop's 7000 ms.
    for (int ms = 4850; expected.size() < 20; ms += 150)
        expected.push_back(ms);
    EXPECT_EQ(times, expected);
    b.h.advance(RTTimespec(1, 0));
    EXPECT_EQ(b.value(), 20); // stops at the maximum
    // After the last step at 6050 the extra second holds six more ticks of 150 ms, from 6200 to
    // 6950. The key goes on repeating although the value can rise no further.
    EXPECT_EQ(b.keyHeld(), 18 + 6);
    b.key("sigAdjustIncButtonRelease");
    EXPECT_EQ(b.presetState(), "S1");
    EXPECT_EQ(b.preset()->timesHeld(), 0u);
    EXPECT_TRUE(b.writes().empty());
}

// Three seconds is well past the 1.2 s at which a held key starts to repeat, so an opening press
// that counted as a step or began repeating would have moved the value from 5.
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

// The hint differs by panel variant as well as by parameter, so each combination has its own row.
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
    // Set before the bench is built, so that the editor is created under this variant and picks
    // its hint.
    Variant variant(row.variant);
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), row.param, 4);
    // The first press opens the edit at 4 and the second steps to 5, the number that is asked
    // about and written.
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
    // The same key that steps while editing is the answer here: it writes 5 and does not step to
    // 6. Closing the edit also takes away the blinking.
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

// Each Select Previous goes back one phase: from the question to the edit, then out of the edit.
// The number stays at the stepped 3, not the original 2, although nothing was written, so the
// display may differ from the configuration after backing out.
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
    // In the edit these keys asked and backed out; now they must reach the list editor as plain
    // select signals.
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
    // The edit was opened but never stepped, so this stores the starting number 6, which the
    // status line below repeats.
    b.inc(); // stored
    b.h.trace().clear();
    b.changed(eParamID_PresetRecallStatus, 1); // the other kind's status
    b.changed(eParamID_PresetStoreStatus, 7); // a value without an entry
    // Covers both changes above. Checking before the valid status arrives makes sure that neither
    // put up a text of its own.
    EXPECT_TRUE(b.shown().empty());
    b.changed(eParamID_PresetStoreStatus, 2);
    EXPECT_EQ(b.shown(), Lines {Text("PresetStore", 6, "[Failed]", false)});
    EXPECT_EQ(b.presetState(), "S1");
}

// A different number from outside ends the edit and the question with it. If the question stayed
// open, the operator's next Adjust Up would commit a number that was never confirmed. A report of
// the number already shown leaves everything as it is.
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
    // Placed before the bench, so that it is already listening when the editor starts and reports
    // the number.
    RTDiagnostics::Capture capture;
    Bench b;
    b.editor(CapParamEditorPreset::rtClass(), eParamID_PresetRecall, 0, true);
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=PresetRecall, _value=0, _blink=false})"});
    EXPECT_EQ(capture.count("Preset Index is out of range"), 1);
    // Opens the edit without stepping, so the Down that follows tries to go below 0 and is held
    // there.
    b.inc();
    b.dec(); // stops at the minimum, 0
    EXPECT_EQ(b.value(), 0);
}

// ---- WiFi network list ----

struct SplitRow
{
    const char* name;
    std::string text;
    Lines names;
    // Whether the text broke the escape rules and was split plainly at its commas. An unclosed
    // quote does not count as broken.
    bool malformed;
};

class SSIDSplit : public ::testing::TestWithParam<SplitRow>
{
};

// One unknown escape changes the treatment of the whole text, not just of its own name. In
// UnknownEscape the quoted comma therefore splits too, and quotes and backslashes stay in the
// names. Empty text gives no name at all, while a single comma gives two empty ones.
TEST_P(SSIDSplit, FollowsTheEscapeRulesAndSplitsAtCommasWhenBroken)
{
    const SplitRow& row = GetParam();
    const CapParamEditorSSIDList::SplitResult split = CapParamEditorSSIDList::SplitSSIDList(row.text);
    EXPECT_EQ(split.names, row.names);
    EXPECT_EQ(split.malformed, row.malformed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SSIDList, SSIDSplit, ::testing::Values(
    SplitRow {"Empty",               "",                  {},                         false},
    SplitRow {"Three",               "A,B,C",             {"A", "B", "C"},            false},
    SplitRow {"TrailingComma",       "A,",                {"A", ""},                  false},
    SplitRow {"TwoCommasInARow",     "A,,B",              {"A", "", "B"},             false},
    SplitRow {"OnlyAComma",          ",",                 {"", ""},                   false},
    SplitRow {"QuotedComma",         "\"Net, Home\",C", {"Net, Home", "C"},         false},
    SplitRow {"QuotesInsideAName",   "ab\"c,d\"e,f",    {"abc,de", "f"},            false},
    SplitRow {"UnclosedQuote",       "\"A,B",            {"A,B"},                    false},
    SplitRow {"Duplicates",          "A,a,A",             {"A", "a", "A"},            false},
    SplitRow {"EscapedSpecials",     "a\\,b,c\\\"d\\\\e", {"a,b", "c\"d\\e"},     false},
    SplitRow {"EscapedNewline",      "a\\nb",           {"a\nb"},                  false},
    SplitRow {"NonAscii",            "Caf\xC3\xA9,B",   {"Caf\xC3\xA9", "B"},     false},
    SplitRow {"UnknownEscape",       "Caf\\x,\"B,C\"", {"Caf\\x", "\"B", "C\""}, true},
    SplitRow {"BackslashAtTheEnd",   "A,B\\",           {"A", "B\\"},             true}),
    RowName<SplitRow>);
// clang-format on

struct SSIDBench : Bench
{
    CapParamEditorSSIDList* ssid() const
    {
        return dynamic_cast<CapParamEditorSSIDList*>(top->capParamEdit.occupant());
    }
    // Both texts must be in the table before the editor is created, because it picks its starting
    // name from them. The creation itself runs on the main thread through onMain. A failed
    // assertion leaves this helper but not the calling test, which would then meet a null editor.
    void list(const std::string& text, const std::string& configured)
    {
        proxy()->table()->setText(eParamID_WiFiSSIDList, text);
        proxy()->table()->setText(eParamID_WiFiSSID, configured);
        RTActorId made;
        h.onMain([&] {
            made = top->frame.incarnate(
                top->capParamEdit, CapParamEditorSSIDList::rtClass(), {.data = eParamID_WiFiSSIDList});
        });
        ASSERT_TRUE(made.isValid());
    }
    // An empty list and an empty entry both read as "None", so a test that must tell them apart
    // has to look at names().
    std::string shownName() const { return ssid()->currentName().empty() ? "None" : ssid()->currentName(); }
    // The texts written.
    Lines texts() const
    {
        // Taken from the proxy's record, not from the trace, so clearing the trace does not hide a
        // write made earlier.
        Lines out;
        for (const FakeConfigProxy::Write& w : proxy()->writes())
            out.push_back(GetDescriptor(w.id)->GetName() + "=" + w.string);
        return out;
    }
};

// Starting on B, three steps up give C, then A round the end, then B; two steps down give A, then
// C round the start. The number in the display signal stays 0 all the while, as only the text
// tells the names apart.
TEST(SSIDList, StartsOnTheConfiguredNameAndStepsRoundTheList)
{
    SSIDBench b;
    b.list("A,B,C", "B");
    EXPECT_EQ(b.shown().back(), Text("WiFiSSIDList", 0, "B", false));
    std::vector<std::string> seen;
    for (const char* key : {"inc", "inc", "inc", "dec", "dec"}) {
        if (std::string(key) == "inc")
            b.inc();
        else
            b.dec();
        seen.push_back(b.shownName());
    }
    EXPECT_EQ(seen, (Lines {"C", "A", "B", "A", "C"}));
    EXPECT_EQ(b.shown().back(), Text("WiFiSSIDList", 0, "C", false));
    EXPECT_TRUE(b.texts().empty()); // stepping writes nothing
}

struct LeaveRow
{
    const char* name;
    const char* list;
    const char* configured;
    int steps; // adjust presses: up when positive, down when negative
    bool forwards;
    const char* shown;
    Lines written;
};

class SSIDLeave : public ::testing::TestWithParam<LeaveRow>
{
};

TEST_P(SSIDLeave, WritesOnlyANetworkTheOperatorChose)
{
    const LeaveRow& row = GetParam();
    SSIDBench b;
    b.list(row.list, row.configured);
    if (row.steps > 0)
        b.inc(row.steps);
    else if (row.steps < 0)
        b.dec(-row.steps);
    EXPECT_EQ(b.shownName(), row.shown);
    b.h.trace().clear();
    // Both ways out save the choice: Select Previous does not discard it, unlike in the preset
    // editor.
    if (row.forwards)
        b.next();
    else
        b.previous();
    EXPECT_EQ(b.texts(), row.written);
    // The completion signal is sent even when no step was made, and it comes before the select key
    // is passed on.
    EXPECT_EQ(b.toList(),
        (Lines {
            "sigMultiModeEditComplete", row.forwards ? "sigSelectNextButton" : "sigSelectPreviousButton"}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SSIDList, SSIDLeave, ::testing::Values(
    LeaveRow {"OnTheConfiguredName",     "A,B,C", "B", 0,  true,  "B",    {}},
    LeaveRow {"AwayAndBack",             "A,B,C", "B", 3,  true,  "B",    {}},
    LeaveRow {"SteppedOnForwards",       "A,B,C", "B", 1,  true,  "C",    {"WiFiSSID=C"}},
    LeaveRow {"SteppedOnBackwards",      "A,B,C", "B", -1, false, "A",    {"WiFiSSID=A"}},
    LeaveRow {"UnknownConfiguredUntouched", "A,B,C", "X", 0, true, "A",   {}},
    LeaveRow {"UnknownConfiguredChosen", "A,B,C", "X", 3,  true,  "A",    {"WiFiSSID=A"}},
    LeaveRow {"CaseMatters",             "b,B",   "B", 0,  true,  "B",    {}},
    LeaveRow {"FirstOfDuplicates",       "A,B,B", "B", 2,  true,  "A",    {"WiFiSSID=A"}},
    LeaveRow {"EmptyList",               "",      "B", 2,  true,  "None", {}},
    LeaveRow {"EmptyEntry",              "A,,B",  "A", 1,  true,  "None", {}},
    LeaveRow {"QuotedNameWithComma",     "\"Net, Home\",C", "C", 1, true, "Net, Home", {"WiFiSSID=Net, Home"}},
    LeaveRow {"MalformedList",           "A\\x,B", "", 1, true, "B",    {"WiFiSSID=B"}}),
    RowName<LeaveRow>);
// clang-format on

TEST(SSIDList, TheEditIsAnnouncedAtTheFirstStepOnlyAndAgainAfterLeaving)
{
    SSIDBench b;
    b.list("A,B,C", "A");
    b.h.trace().clear();
    b.inc();
    b.inc();
    b.dec();
    EXPECT_EQ(b.toList(), Lines {"sigMultiModeEditInProgress"});
    EXPECT_TRUE(b.ssid()->editInProgress());
    // Leaving ends the edit, so the step after it counts as a first step again and must be
    // announced anew.
    b.next();
    EXPECT_FALSE(b.ssid()->editInProgress());
    b.h.trace().clear();
    b.inc();
    EXPECT_EQ(b.toList(), Lines {"sigMultiModeEditInProgress"});
}

TEST(SSIDList, ABrokenListIsReportedAndItsNamesShown)
{
    RTDiagnostics::Capture capture;
    SSIDBench b;
    // The unknown escape makes the list fall back to a plain split, which keeps the backslash in
    // the first name. The configured name is still found in the result, so the editor starts on
    // the second entry, not the first.
    b.list("Home\\q,Office", "Office");
    EXPECT_EQ(b.ssid()->names(), (Lines {"Home\\q", "Office"}));
    EXPECT_EQ(b.shownName(), "Office");
    EXPECT_EQ(capture.count("WiFi network list breaks the escape rules"), 1);
}

} // namespace
