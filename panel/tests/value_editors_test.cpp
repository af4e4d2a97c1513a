// The immediate-commit editors: the held-key timeline (repeat, turbo, granularity), both keys, read-only
// parameters, select keys and outside changes; the enumeration, signed and mask steps as tables.
#include "capparameditorenum.h"
#include "capparameditorenumdeleteallclips.h"
#include "capparameditorenumdiskformatv2.h"
#include "capparameditorenumencodemode.h"
#include "capparameditorenumfactoryreset.h"
#include "capparameditorenumhidepassword.h"
#include "capparameditoroctetsmask.h"
#include "capparameditorsigned.h"
#include "parameditorclasses.h"
#include "valueeditorbench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace {

using namespace valueeditors;
using namespace panelharness;
// The rows of the tables below print as their names.
using valueeditors::PrintTo;

// Each name in the list must come back as the name of the class that was found, so an entry keyed
// to the wrong class fails here. The comparison is by text (STREQ), because equal literals in
// different translation units need not share an address.
TEST(EditorClasses, TheListsIncarnateTheEditorsOfThisBuild)
{
    for (const char* name : {"CapParamEditorEnum", "CapParamEditorSigned", "CapParamEditorOctetsMask",
             "CapParamEditorEnumFactoryReset", "CapParamEditorEnumHidePassword",
             "CapParamEditorEnumDiskFormatV2", "CapParamEditorEnumDeleteAllClips"})
        EXPECT_STREQ(ParamEditorClass(name).name(), name);
    EXPECT_STREQ(StatusBrowserClass().name(), "CapStatusBrowserV2");
}

constexpr eParam_t kInterval = eParamID_RecordIntervalTime; // signed 1 .. 86400, clamps
constexpr eParam_t kSlot = eParamID_SelectedSlot; // enumeration 0 .. 4

// Expected timeline of a key held for 8 s: the press writes at 0, the first repeat at 1.2 s, then
// one write every 350 ms up to 4.35 s. The tick at 4.7 s changes to turbo without writing, and
// from 4.85 s on there is a write every 150 ms. That makes 2 + 9 + 22 = 33 writes. The later tests
// take their hold times and counts from this same timeline.
TEST(ImmediateCommitEditor, AHeldKeyStepsAtTheRepeatAndTurboTimesAndGrowsTheSignedStep)
{
    Bench b;
    b.editor(CapParamEditorSigned::rtClass(), kInterval, 1000);
    b.key("sigAdjustIncButton");
    // Every 50 ms for 8 s: the times of the writes and the steps they took.
    std::vector<int> times;
    std::vector<int32_t> values = b.written();
    // The press has already written before the loop starts, so its time is entered by hand.
    // Without this entry times would be one shorter than the list of written values.
    times.push_back(0);
    for (int ms = 50; ms <= 8000; ms += 50) {
        // The count before the advance marks where the new writes of this slice begin. Two writes
        // in one slice would enter the same time twice and so show up in the comparison.
        const std::size_t before = b.proxy()->writes().size();
        // The slice must divide every expected time, or a write would be dated to the end of a
        // later slice. 1200, 350, 500 and 150 are all multiples of 50, so the recorded times are
        // exact.
        b.h.advance(RTTimespec(0, 50000000));
        for (std::size_t i = before; i < b.proxy()->writes().size(); ++i)
            times.push_back(ms);
    }
    values = b.written();
    std::vector<int> expected {0, 1200};
    for (int ms = 1550; ms <= 4350; ms += 350)
        expected.push_back(ms);
    // The gap from 4350 to 4850 is one last slow period of 350 ms, whose tick only enters turbo,
    // plus the first turbo period of 150 ms.
    for (int ms = 4850; ms <= 8000; ms += 150)
        expected.push_back(ms);
    EXPECT_EQ(times, expected);
    // Steps of 1 up to 6.05 s, of 10 from 6.2 s, of 100 from 7.7 s.
    ASSERT_EQ(values.size(), expected.size());
    // Starts at 1 because each value is checked against the one before it. From 1000 the first 20
    // writes reach 1020, the ten steps of 10 reach 1120, and the three steps of 100 give 1200,
    // 1300 and 1400.
    for (std::size_t i = 1; i < values.size(); ++i) {
        const int32_t step = expected[i] < 6200 ? 1 : expected[i] < 7700 ? 10 : 100;
        // Coarse steps first cut the value down to a multiple of the step and then add it, so the
        // number lands on round values: at 7.7 s, 1120 becomes 1100 + 100 = 1200, not 1220.
        EXPECT_EQ(values[i], (values[i - 1] / step) * step + step) << "write at " << expected[i] << " ms";
    }
    EXPECT_EQ(b.keyHeld(), static_cast<int>(expected.size()) - 2); // not at the press, not at 1.2 s
    b.key("sigAdjustIncButtonRelease");
    // Two seconds is longer than the first repeat delay of 1.2 s, so a repeat timer left running
    // after the release would add a write and fail the count below.
    b.h.advance(RTTimespec(2, 0));
    EXPECT_EQ(b.written().size(), expected.size());
    EXPECT_EQ(b.state(), "S1");
    EXPECT_EQ(b.ed()->timesHeld(), 0u);
    EXPECT_EQ(b.ed()->granularity(), 0);
    // The next press steps by one again.
    b.key("sigAdjustIncButton");
    // Proves that the release reset the granularity in effect and not just its reported number:
    // 1400 goes to 1401, while a leftover step of 100 would give 1500.
    EXPECT_EQ(b.written().back(), values.back() + 1);
}

// One release time on the held-key timeline, with the total number of writes expected by then, the
// one at the press included.
struct ReleaseRow
{
    const char* name;
    int releaseMs;
    int writes;
};

class ReleaseAt : public ::testing::TestWithParam<ReleaseRow>
{
};

// Counts writes and ignores their values, since the slot list has five entries and a long hold
// goes round it more than once. The 3 s after the release cover the first repeat delay and both
// repeat periods, so a timer that survived the release would be seen.
TEST_P(ReleaseAt, StopsSteppingAtOnce)
{
    Bench b;
    b.editor(CapParamEditorEnum::rtClass(), kSlot, 0);
    b.key("sigAdjustDecButton");
    // The L is needed: 4700 * 1000000 is 4,700,000,000, which a 32-bit int cannot hold.
    b.h.advance(RTTimespec(0, GetParam().releaseMs * 1000000L));
    b.key("sigAdjustDecButtonRelease");
    b.h.advance(RTTimespec(3, 0));
    EXPECT_EQ(static_cast<int>(b.written().size()), GetParam().writes);
    EXPECT_EQ(b.state(), "S1");
    EXPECT_EQ(b.ed()->timesHeld(), 0u);
}

// 1100 ms lies before the first repeat at 1.2 s, so only the press has written. At 4700 ms there
// are the press, the repeat at 1.2 s and nine at 350 ms, 11 in all, because the tick that enters
// turbo writes nothing. At 5000 ms the turbo writes at 4.85 s and 5.0 s make it 13.
INSTANTIATE_TEST_SUITE_P(ImmediateCommitEditor, ReleaseAt,
    ::testing::Values(ReleaseRow {"WithinTheHoldDelay", 1100, 1}, ReleaseRow {"AtTheTurboSwitch", 4700, 11},
        ReleaseRow {"InTurbo", 5000, 13}),
    RowName<ReleaseRow>);

// firstRelease and secondRelease are in the order they are sent, not tied to the first and second
// key: two of the rows let go of the later key first.
struct BothKeysRow
{
    const char* name;
    const char* first;
    const char* second;
    int holdMs; // before the second key
    const char* firstRelease;
    const char* secondRelease;
};

class BothKeys : public ::testing::TestWithParam<BothKeysRow>
{
};

// Pressing the other key during a slow repeat writes the default once and stops the stepping. The
// editor then stays out of S1 until both keys are up, so the key that is still down cannot start a
// new series of steps.
TEST_P(BothKeys, GiveOneFactoryDefaultAndWaitForBothReleases)
{
    const BothKeysRow& row = GetParam();
    Bench b;
    b.editor(CapParamEditorSigned::rtClass(), kInterval, 1000);
    b.key(row.first);
    b.h.advance(RTTimespec(0, row.holdMs * 1000000L));
    // Taken after the hold because the first key goes on stepping meanwhile: 1 write for 0 ms, 2
    // for 1300 ms (0 and 1.2 s) and 4 for 2000 ms (0, 1.2, 1.55 and 1.9 s). The second key must
    // add exactly one to that.
    const std::size_t stepped = b.written().size();
    b.key(row.second);
    EXPECT_EQ(b.written().size(), stepped + 1);
    EXPECT_EQ(b.written().back(), 60); // the descriptor's default
    b.h.advance(RTTimespec(3, 0));
    b.key(row.firstRelease);
    EXPECT_NE(b.state(), "S1");
    b.key(row.secondRelease);
    EXPECT_EQ(b.state(), "S1");
    // Neither the 3 s with both keys down nor the two releases may write anything more, otherwise
    // the default just set would be lost.
    EXPECT_EQ(b.written().size(), stepped + 1);
    b.key("sigAdjustIncButton");
    // The default has become the editor's own value and not just the last one written, so the next
    // press goes from 60 to 61.
    EXPECT_EQ(b.written().back(), 61);
}

// The holds stay well below 4.7 s on purpose: once turbo has begun the other key no longer gives
// the default, as the next test shows.
INSTANTIATE_TEST_SUITE_P(ImmediateCommitEditor, BothKeys,
    ::testing::Values(BothKeysRow {"IncThenDecReleasedInOrder", "sigAdjustIncButton", "sigAdjustDecButton", 0,
                          "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"},
        BothKeysRow {"IncHeldThenDecReleasedBackwards", "sigAdjustIncButton", "sigAdjustDecButton", 2000,
            "sigAdjustDecButtonRelease", "sigAdjustIncButtonRelease"},
        BothKeysRow {"DecThenInc", "sigAdjustDecButton", "sigAdjustIncButton", 1300,
            "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"}),
    RowName<BothKeysRow>);

TEST(ImmediateCommitEditor, TheOtherKeyHasNoEffectInTurbo)
{
    Bench b;
    b.editor(CapParamEditorSigned::rtClass(), kInterval, 1000);
    b.key("sigAdjustIncButton");
    // 5 s is past the change to turbo at 4.7 s. The value is 1013 by now, so a default of 60
    // written by the other key could not be mistaken for a step.
    b.h.advance(RTTimespec(5, 0));
    b.key("sigAdjustDecButton");
    EXPECT_EQ(b.state(), "TurboIncrementS");
    EXPECT_NE(b.written().back(), 60);
}

// The class is held as a pointer to its rtClass function and is called in the test body, so
// building the table does not need the class object itself.
struct ReadOnlyRow
{
    const char* name;
    const RTActorClass& (*cls)();
    eParam_t id;
};

class ReadOnly : public ::testing::TestWithParam<ReadOnlyRow>
{
};

// A read-only parameter can be opened and shows its value, but its keys lead nowhere: no write, no
// display update, and the value 3 stays.
TEST_P(ReadOnly, IsShownButNeverSteppedWrittenOrReset)
{
    Bench b;
    b.editor(GetParam().cls(), GetParam().id, 3);
    EXPECT_TRUE(b.ed()->readOnly());
    // Both keys go down together, which would give the factory default on a writable parameter.
    // The Adjust-Down release is left out, so S1 at the end means that the presses did not leave
    // the resting state at all.
    for (const char* k : {"sigAdjustIncButton", "sigAdjustDecButton", "sigAdjustIncButtonRelease"})
        b.key(k);
    b.h.advance(RTTimespec(3, 0));
    EXPECT_TRUE(b.written().empty());
    EXPECT_EQ(b.ed()->currentValue(), 3);
    EXPECT_EQ(b.state(), "S1");
    EXPECT_EQ(b.h.trace().count({"EditorBench/display", "sigUpdateDisplay"}), 0);
}

INSTANTIATE_TEST_SUITE_P(ImmediateCommitEditor, ReadOnly,
    ::testing::Values(ReadOnlyRow {"Signed", &CapParamEditorSigned::rtClass, eParamID_PlaylistIndex}),
    RowName<ReadOnlyRow>);

class ReadOnlyEnumeration : public ::testing::TestWithParam<ReadOnlyRow>
{
};

// The enumeration editor never looks at the read-only attributes: the gang master is chosen on the panel.
TEST_P(ReadOnlyEnumeration, StepsAndWritesWhateverItsAttributes)
{
    Bench b;
    b.editor(CapParamEditorEnum::rtClass(), GetParam().id, 0);
    // The editor reports itself as writable although the parameter's descriptor carries a
    // read-only attribute. The signed editor in the ReadOnly table above does the opposite.
    EXPECT_FALSE(b.ed()->readOnly());
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
    EXPECT_EQ(b.written(), std::vector<int32_t> {1});
}

INSTANTIATE_TEST_SUITE_P(EnumeratedEditor, ReadOnlyEnumeration,
    ::testing::Values(ReadOnlyRow {"PanelReadOnly", &CapParamEditorEnum::rtClass, eParam_t(0x23050000)},
        ReadOnlyRow {"ReadOnly", &CapParamEditorEnum::rtClass, eParamID_ProgressBar}),
    RowName<ReadOnlyRow>);

// A select key passes to the list only when no adjust key is down. The one pressed during the hold
// is dropped and not kept for later: the trace has two lines, not three. The select key's release
// is not passed on either.
TEST(ImmediateCommitEditor, SelectKeysGoBackToTheListOnlyFromRest)
{
    Bench b;
    b.editor(CapParamEditorEnum::rtClass(), kSlot, 1);
    b.key("sigSelectNextButton");
    b.key("sigSelectNextButtonRelease");
    b.key("sigAdjustIncButton");
    b.key("sigSelectPreviousButton"); // while the key is held: not handled
    b.key("sigAdjustIncButtonRelease");
    b.key("sigSelectPreviousButton");
    EXPECT_EQ(b.h.trace().at("EditorBench"),
        (Lines {"portParamEdit[0] sigSelectNextButton()", "portParamEdit[0] sigSelectPreviousButton()"}));
}

// The press takes 1 to 2 and the tick at 1.2 s gives 3. The outside change to 0 replaces the
// editor's value without stopping the held key, so the tick at 1.55 s steps from 0 to 1. Had the
// editor kept its own list position, it would have written 4.
TEST(ImmediateCommitEditor, AnOutsideChangeMovesTheValueAndTheNextStepStartsThere)
{
    Bench b;
    b.editor(CapParamEditorEnum::rtClass(), kSlot, 1);
    b.key("sigAdjustIncButton");
    b.h.advance(RTTimespec(1, 300000000)); // the first automatic step: 3
    b.h.onMain([&] { b.proxy()->paramChanged(kSlot, 0); });
    // 4 is also a valid slot number, so taking this notice for the editor's own would show up as a
    // current value of 4.
    b.h.onMain([&] { b.proxy()->paramChanged(eParamID_TransportState, 4); }); // not ours
    EXPECT_EQ(b.ed()->currentValue(), 0);
    // Brings the time to 1.6 s, which includes the tick at 1.55 s but not the next one at 1.9 s,
    // so exactly one further write is expected.
    b.h.advance(RTTimespec(0, 300000000)); // the next automatic step, from the new value
    EXPECT_EQ(b.written(), (std::vector<int32_t> {2, 3, 1}));
    EXPECT_EQ(b.h.trace().at("EditorBench/display").back(),
        "portDisplayUpdate[1] sigUpdateDisplay({_param=SelectedSlot, _value=1, _blink=false})");
}

// An outside remapping: the configuration maps the editor's parameter to another one, and a notice for the
// editor's own (unmapped) id tells it to ask again. When the answer is a third parameter, the editor reads,
// steps and writes that one with its own descriptor: its value list and list position, its limits, wrap
// rule and read-only attribute. (A notice for an id that maps to itself is a change of its value.)
struct RemapRow
{
    // The fields follow the course of the test: the editor's own id, the parameter it maps to at
    // opening with its value, the one it maps to after the notice with its value, then the key to
    // press and the write expected from it.
    const char* name;
    const RTActorClass& (*cls)();
    eParam_t id;
    eParam_t from; // the mapping when the editor opens
    uint32_t fromValue;
    eParam_t to; // the mapping after the notice
    uint32_t toValue;
    const char* key;
    Lines writes;
};

class Remap : public ::testing::TestWithParam<RemapRow>
{
};

TEST_P(Remap, TheEditorTakesTheNewParametersDescriptorValueAndPosition)
{
    const RemapRow& row = GetParam();
    Bench b;
    TableConfig& table = *b.proxy()->table();
    table.setValue(row.from, row.fromValue);
    table.setValue(row.to, row.toValue);
    // The mapping and both values must be in the table before the editor opens, since it resolves
    // its parameter and reads the value at that moment.
    table.remap(row.id, row.from);
    b.editor(row.cls(), row.id, 0, true);
    EXPECT_EQ(b.ed()->currentValue(), static_cast<int32_t>(row.fromValue));
    // Clears the messages from opening, so that what shown() returns below is due to the notice
    // alone.
    b.h.trace().clear();
    table.remap(row.id, row.to);
    // The notice carries 0, which is the new value in none of the rows. The editor can therefore
    // have toValue only by reading the newly mapped parameter, not by taking over the number in
    // the notice.
    b.changed(row.id, 0);
    EXPECT_EQ(b.ed()->mappedParamID(), row.to);
    EXPECT_EQ(b.ed()->paramDescriptor(), GetDescriptor(row.to));
    EXPECT_EQ(b.ed()->currentValue(), static_cast<int32_t>(row.toValue));
    // Exactly one message, and it is the full sigInitDisplay and not sigUpdateDisplay: the entry
    // now shows another parameter, so its name has to be redrawn along with the value.
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=" + GetDescriptor(row.to)->GetName()
            + ", _value=" + std::to_string(row.toValue) + ", _blink=false})"});
    b.key(row.key);
    EXPECT_EQ(b.writes(), row.writes);
}

constexpr eParam_t kScanMode = eParamID_RecordScanMode; // enumeration 0 .. 2
constexpr eParam_t kIntensity = eParamID_DisplayIntensity; // enumeration 1 .. 8
constexpr eParam_t kDecodeType = eParam_t(0x7903000a); // enumeration 0, 1, 4, 5, 6, read-only

// Each row fails if something of the old parameter survives. In the second, value 2 is at position
// 1 of the list 1 .. 8, so a step down gives 1, while the old position 4 would give 4. In the
// third, 4 goes to 5 in a list with gaps, read-only or not. In the last two, the limit rule comes
// from the new parameter: 999 wraps to 1, and 86400 stays but is still written.
INSTANTIATE_TEST_SUITE_P(ImmediateCommitEditor, Remap,
    ::testing::Values(RemapRow {"EnumWrapsInTheNewList", &CapParamEditorEnum::rtClass, kScanMode, kSlot, 2,
                          kIntensity, 8, "sigAdjustIncButton", {"DisplayIntensity=1"}},
        RemapRow {"EnumStepsFromTheNewValuesPosition", &CapParamEditorEnum::rtClass, kScanMode, kSlot, 4,
            kIntensity, 2, "sigAdjustDecButton", {"DisplayIntensity=1"}},
        RemapRow {"EnumIgnoresTheNewReadOnlyAttribute", &CapParamEditorEnum::rtClass, kScanMode, kSlot, 1,
            kDecodeType, 4, "sigAdjustIncButton", {"MediaDecodeType=5"}},
        RemapRow {"SignedWrapsAtTheNewMaximum", &CapParamEditorSigned::rtClass, eParamID_SceneNumber,
            kInterval, 500, eParamID_TakeNumber, 999, "sigAdjustIncButton", {"TakeNumber=1"}},
        RemapRow {"SignedClampsAtTheNewMaximum", &CapParamEditorSigned::rtClass, eParamID_SceneNumber,
            eParamID_TakeNumber, 5, kInterval, 86400, "sigAdjustIncButton", {"RecordIntervalTime=86400"}}),
    RowName<RemapRow>);

// While mapped, the editor follows notices for SelectedSlot and takes a notice for its own id
// merely as a question whether the mapping has changed. Once the id maps to itself, notices for it
// are about its value again.
TEST(ImmediateCommitEditor, AfterARemappingNoticesFollowTheNewParameterAndTheIdCanMapBack)
{
    Bench b;
    TableConfig& table = *b.proxy()->table();
    table.remap(kScanMode, kSlot);
    b.editor(CapParamEditorEnum::rtClass(), kScanMode, 1, true);
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=SelectedSlot, _value=0, _blink=false})"});
    b.changed(kSlot, 3); // the mapped parameter changed elsewhere
    // The value 2 in this notice belongs to the unmapped id and must not reach the editor, which
    // keeps the 3 from the line above. The next step then writes SelectedSlot=4.
    b.changed(kScanMode, 2); // the own id, mapped as before: nothing
    EXPECT_EQ(b.ed()->currentValue(), 3);
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
    // Changing the table alone does not tell the editor anything; the notice on the next line
    // makes it look up the mapping again. From 1 the press then writes 2, now to RecordScanMode.
    table.remap(kScanMode, kScanMode);
    b.changed(kScanMode, 1);
    EXPECT_EQ(b.ed()->mappedParamID(), kScanMode);
    b.key("sigAdjustIncButton");
    EXPECT_EQ(b.writes(), (Lines {"SelectedSlot=4", "RecordScanMode=2"}));
}

// The enumeration editor, through its keys.
struct EnumRow
{
    const char* name;
    // The recorder variant in force during the test. It decides whether the encode type steps
    // through its value list or through the fixed cycle.
    const char* variant;
    eParam_t id;
    uint32_t value;
    bool inc;
    int32_t expected;
};

class EnumSteps : public ::testing::TestWithParam<EnumRow>
{
};

TEST_P(EnumSteps, StepThroughTheListOrTheEncodeCycle)
{
    const EnumRow& row = GetParam();
    // Declared before the bench so that the editor opens under this variant, and so that the
    // variant is still in place while the bench is torn down: locals are destroyed in reverse
    // order.
    Variant variant(row.variant);
    Bench b;
    b.editor(CapParamEditorEnum::rtClass(), row.id, row.value);
    b.key(row.inc ? "sigAdjustIncButton" : "sigAdjustDecButton");
    EXPECT_EQ(b.written(), std::vector<int32_t> {row.expected});
}

// A value outside the list has no position, so up enters at the first entry and down at the last:
// 9 in 0 .. 4 gives 0 or 4. Under "tavin" the encode type follows its list (7 to 8, 9 to 0). Under
// "marl" and "ostrel" it follows the cycle, where 5 goes up to 4 and down to 6, and 7, which is in
// neither ring, gives 0 both ways.
INSTANTIATE_TEST_SUITE_P(EnumeratedEditor, EnumSteps,
    ::testing::Values(EnumRow {"LastWrapsToFirst", "tavin", kSlot, 4, true, 0},
        EnumRow {"FirstWrapsToLast", "tavin", kSlot, 0, false, 4},
        EnumRow {"NotInListIncGivesFirst", "tavin", kSlot, 9, true, 0},
        EnumRow {"NotInListDecGivesLast", "tavin", kSlot, 9, false, 4},
        EnumRow {"EncodeTypeListOnTavin", "tavin", eParamID_EncodeType, 7, true, 8},
        EnumRow {"EncodeTypeListEndOnTavin", "tavin", eParamID_EncodeType, 9, true, 0},
        EnumRow {"EncodeType7IncOnMarl", "marl", eParamID_EncodeType, 7, true, 0},
        EnumRow {"EncodeType7DecOnMarl", "marl", eParamID_EncodeType, 7, false, 0},
        EnumRow {"EncodeType5IncOnOstrel", "ostrel", eParamID_EncodeType, 5, true, 4},
        EnumRow {"EncodeType5DecOnOstrel", "ostrel", eParamID_EncodeType, 5, false, 6},
        EnumRow {"EncodeType1IncOnMarl", "marl", eParamID_EncodeType, 1, true, 3},
        // Only what the recorder takes: no HDMI or reserved inputs, no reserved timecode sources.
        EnumRow {"VideoInputFromSdiToSdiRaw", "tavin", eParamID_VideoInput, 0, true, 6},
        EnumRow {"VideoInputFromSdiRawToSdi", "tavin", eParamID_VideoInput, 6, false, 0},
        EnumRow {"TimecodeSourceFromRP188ToLTC", "tavin", eParamID_TimecodeSource, 1, true, 3},
        EnumRow {"TimecodeSourceFromTimeOfDayToLTC", "tavin", eParamID_TimecodeSource, 5, false, 3}),
    RowName<EnumRow>);

// The cycle has two closed rings, 0-1-3-2 and 4-6-5, so stepping cannot lead from one family into
// the other. Down must be the exact reverse of up.
TEST(EnumeratedEditor, TheEncodeCycleKeepsEachFamilyAsARing)
{
    // The first value is repeated at the end so that the closing step, 2 back to 0, is checked
    // like the others: five entries make four pairs, each tested in both directions.
    const std::vector<int32_t> inc {0, 1, 3, 2, 0};
    for (std::size_t i = 0; i + 1 < inc.size(); ++i) {
        EXPECT_EQ(CapParamEditorEnum::EncodeTypeCycle(inc[i], true), inc[i + 1]);
        EXPECT_EQ(CapParamEditorEnum::EncodeTypeCycle(inc[i + 1], false), inc[i]);
    }
    const std::vector<int32_t> dnx {4, 6, 5, 4};
    for (std::size_t i = 0; i + 1 < dnx.size(); ++i) {
        EXPECT_EQ(CapParamEditorEnum::EncodeTypeCycle(dnx[i], true), dnx[i + 1]);
        EXPECT_EQ(CapParamEditorEnum::EncodeTypeCycle(dnx[i + 1], false), dnx[i]);
    }
    // A number in neither ring enters the cycle at 0.
    EXPECT_EQ(CapParamEditorEnum::EncodeTypeCycle(-1, true), 0);
}

// The editor keeps a list position besides the value, and the factory default has to move both. If
// the position stayed at 4, the last entry, the final press would wrap to 0 instead of writing 1.
TEST(EnumeratedEditor, TheListPositionFollowsAFactoryReset)
{
    Bench b;
    b.editor(CapParamEditorEnum::rtClass(), kSlot, 3);
    b.key("sigAdjustIncButton"); // 4
    b.key("sigAdjustDecButton"); // the default, 0
    b.key("sigAdjustDecButtonRelease");
    b.key("sigAdjustIncButtonRelease");
    b.key("sigAdjustIncButton"); // from 0, not from 4
    EXPECT_EQ(b.written(), (std::vector<int32_t> {4, 0, 1}));
}

// The signed step itself.
struct SignedRow
{
    const char* name;
    // 64 bits wide so that a step beyond the 32-bit limits can be computed before it is clamped:
    // 2147483647 with a step of 100 first becomes 2147483700.
    int64_t value;
    // The exponent of the step: 0 is a step of 1, 1 of 10 and 2 of 100.
    int32_t granularity;
    bool inc;
    // Both limits belong to the range: a value may rest on either of them, and a wrap lands
    // exactly on the opposite one.
    int64_t lo, hi;
    bool wraps;
    int64_t expected;
};

class SignedSteps : public ::testing::TestWithParam<SignedRow>
{
};

// NextValue works on its arguments alone, so the arithmetic is checked without an editor or a
// bench.
TEST_P(SignedSteps, StepClampOrWrap)
{
    const SignedRow& r = GetParam();
    EXPECT_EQ(
        CapParamEditorSigned::NextValue(r.value, r.granularity, r.inc, r.lo, r.hi, r.wraps), r.expected);
}

constexpr int64_t kMax32 = INT32_MAX;
constexpr int64_t kMin32 = INT32_MIN;

// The value is cut towards zero to a multiple of the step before the step is applied. So 15 goes
// up to 20 but down to 0 (10 - 10), and -15 goes up to 0 and down to -20. The limit is tested
// after that: 995 by hundreds gives 1000, beyond 999, and becomes 999 when clamping or 1 when
// wrapping. A wrap does not carry the excess over.
INSTANTIATE_TEST_SUITE_P(SignedEditor, SignedSteps,
    ::testing::Values(SignedRow {"IncClampsAtMax", 999, 0, true, 1, 999, false, 999},
        SignedRow {"DecClampsAtMin", 1, 0, false, 1, 999, false, 1},
        SignedRow {"IncWrapsToMin", 999, 0, true, 1, 999, true, 1},
        SignedRow {"DecWrapsToMax", 1, 0, false, 1, 999, true, 999},
        SignedRow {"TensUp", 15, 1, true, -1000, 1000, false, 20},
        SignedRow {"TensDown", 15, 1, false, -1000, 1000, false, 0},
        SignedRow {"NegativeTensUp", -15, 1, true, -1000, 1000, false, 0},
        SignedRow {"NegativeTensDown", -15, 1, false, -1000, 1000, false, -20},
        SignedRow {"HundredsUp", 250, 2, true, -1000, 1000, false, 300},
        SignedRow {"HundredsDown", 250, 2, false, -1000, 1000, false, 100},
        SignedRow {"CoarseOvershootClamps", 995, 2, true, 1, 999, false, 999},
        SignedRow {"CoarseOvershootWraps", 995, 2, true, 1, 999, true, 1},
        SignedRow {"NearInt32MaxClamps", kMax32, 2, true, -1, kMax32, false, kMax32},
        SignedRow {"NearInt32MinClamps", kMin32, 1, false, kMin32, kMax32, false, kMin32},
        SignedRow {"Int32MaxWraps", kMax32, 0, true, -1, kMax32, true, -1}),
    RowName<SignedRow>);

// Wrapping belongs to listed ids; the others clamp. The ids are printed in hex on failure to match
// how they are written here.
TEST(SignedEditor, TheWrapListHoldsTheNamingFieldsOnly)
{
    for (eParam_t id : {eParamID_TakeNumber, eParamID_ReelNumber, eParamID_CustomTakeNumber,
             eParam_t(0x06020000), eParam_t(0x06030a00), eParam_t(0x06040500)})
        EXPECT_TRUE(CapParamEditorSigned::WrapsAtLimits(id)) << std::hex << id;
    // 0x06020001 differs from the listed 0x06020000 in its last digit only, which shows that the
    // whole id is compared and not just its group.
    for (eParam_t id : {kInterval, eParam_t(0x06020b00), eParam_t(0x06050000), eParam_t(0x06020001)})
        EXPECT_FALSE(CapParamEditorSigned::WrapsAtLimits(id)) << std::hex << id;
}

// The same wrap through the real keys and the parameter's own limits of 1 and 999. The release
// between the presses matters: with both keys down the editor would write the default instead of
// stepping.
TEST(SignedEditor, TakeNumberWrapsThroughItsKeys)
{
    Bench b;
    b.editor(CapParamEditorSigned::rtClass(), eParamID_TakeNumber, 999);
    b.key("sigAdjustIncButton");
    b.key("sigAdjustIncButtonRelease");
    b.key("sigAdjustDecButton");
    EXPECT_EQ(b.written(), (std::vector<int32_t> {1, 999}));
}

struct MaskRow
{
    const char* name;
    uint32_t mask;
    bool inc;
    uint32_t expected;
};

class MaskSteps : public ::testing::TestWithParam<MaskRow>
{
};

TEST_P(MaskSteps, OneLeadingBitPerStep)
{
    EXPECT_EQ(CapParamEditorOctetsMask::StepMask(GetParam().mask, GetParam().inc), GetParam().expected);
}

// Up shifts the mask right and sets the top bit, down shifts it left. The ring leaves out /31 and
// /32: up from /30 goes to 0, and down from 0 goes to /30. Those two can still be stepped down
// from when already set: 0xffffffff gives 0xfffffffe, then 0xfffffffc. A mask with a gap is
// shifted as it is, gap included: 0xff00ff00 becomes 0x7f807f80, and with the top bit 0xff807f80.
INSTANTIATE_TEST_SUITE_P(MaskEditor, MaskSteps,
    ::testing::Values(MaskRow {"Slash24Inc", 0xffffff00u, true, 0xffffff80u},
        MaskRow {"Slash24Dec", 0xffffff00u, false, 0xfffffe00u},
        MaskRow {"Slash30IncWrapsToZero", 0xfffffffcu, true, 0},
        MaskRow {"ZeroDecWrapsToSlash30", 0, false, 0xfffffffcu},
        MaskRow {"Slash1Dec", 0x80000000u, false, 0},
        MaskRow {"AllOnesIncStays", 0xffffffffu, true, 0xffffffffu},
        MaskRow {"AllOnesDec", 0xffffffffu, false, 0xfffffffeu},
        MaskRow {"Slash31Dec", 0xfffffffeu, false, 0xfffffffcu},
        MaskRow {"NonContiguousShifted", 0xff00ff00u, true, 0xff807f80u}),
    RowName<MaskRow>);

// The mask editor shares the held-key timeline, hence 33 writes in 8 s, but not the coarse steps:
// in late turbo it still moves by one bit per tick. Starting at /24, the seventh step goes from
// /30 to 0 and the walk continues from there.
TEST(MaskEditor, AHeldKeyWalksTheRingOneBitPerTickAndIgnoresTheLimits)
{
    Bench b;
    b.editor(CapParamEditorOctetsMask::rtClass(), eParamID_SubnetMask, 0xffffff00u);
    b.key("sigAdjustIncButton");
    b.h.advance(RTTimespec(8, 0));
    const std::vector<int32_t> values = b.written();
    ASSERT_EQ(values.size(), 33u); // the turbo granularity rises at 6.2 s and 7.7 s
    uint32_t mask = 0xffffff00u;
    for (int32_t v : values) {
        mask = CapParamEditorOctetsMask::StepMask(mask, true);
        // Written values come back as int32_t, and a mask with its top bit set is negative in that
        // type, so it is turned back to unsigned before comparing.
        ASSERT_EQ(static_cast<uint32_t>(v), mask);
    }
}

// Hiding the password works by putting the "readonly" attribute on the password's descriptor. The
// list has two values, so both keys toggle: 0 to 1 locks, 1 to 0 unlocks, and Adjust-Down wraps
// from 0 to 1 and locks again. The used flag is written with the first switch-on and not with the
// second, when it is already 1.
TEST(HidePasswordEditor, EachWriteLocksOrUnlocksThePasswordAndTheFirstSwitchOnMarksTheFlag)
{
    ParamDescriptor* password = GetDescriptor(eParamID_WiFiPassword);
    ASSERT_NE(password, nullptr);
    Bench b;
    b.proxy()->table()->setValue(eParamID_WiFiPasswordHideUsed, 0);
    b.editor(CapParamEditorEnumHidePassword::rtClass(), eParamID_WiFiHidePassword, 0);
    EXPECT_FALSE(password->HasAttribute("readonly"));
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
    EXPECT_TRUE(password->HasAttribute("readonly"));
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
    EXPECT_FALSE(password->HasAttribute("readonly"));
    b.keys({"sigAdjustDecButton", "sigAdjustDecButtonRelease"});
    EXPECT_TRUE(password->HasAttribute("readonly"));
    EXPECT_EQ(b.writes(),
        (Lines {"WiFiHidePassword=1", "WiFiPasswordHideUsed=1", "WiFiHidePassword=0", "WiFiHidePassword=1"}));
    // The descriptor is shared and outlives this bench. An attribute left on it would break the
    // next test, which expects the password to be unlocked at its start.
    password->RemoveAttribute("readonly");
}

TEST(HidePasswordEditor, AFlagAlreadySetIsNeverWrittenAndOpeningChangesNothing)
{
    ParamDescriptor* password = GetDescriptor(eParamID_WiFiPassword);
    Bench b;
    b.proxy()->table()->setValue(eParamID_WiFiPasswordHideUsed, 1);
    b.editor(CapParamEditorEnumHidePassword::rtClass(), eParamID_WiFiHidePassword, 1);
    // The lock is tied to a write, not to the value: opening with 1 does not set the attribute. It
    // appears once the editor has itself written 1 again below.
    EXPECT_FALSE(password->HasAttribute("readonly")); // already on: left as it was
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustIncButton"});
    EXPECT_EQ(b.writes(), (Lines {"WiFiHidePassword=0", "WiFiHidePassword=1"}));
    EXPECT_TRUE(password->HasAttribute("readonly"));
    password->RemoveAttribute("readonly");
}

struct MediaRow
{
    const char* name;
    const RTActorClass& (*cls)();
    eParam_t own;
    // The selected slot decides which confirmation and result messages appear.
    uint32_t slot;
    int confirm;
    int done; // 0: none
    // The write expected when the hold is complete, which hands the work to the daemon.
    const char* request;
};

class MediaAction : public ::testing::TestWithParam<MediaRow>
{
};

// Life of a format: opening writes 0, confirming writes 1, and two seconds of holding send the
// request. From then on the editor is locked until the progress has gone above zero and come back
// to it. That return to zero is what brings the result message and unlocks the keys.
TEST_P(MediaAction, ConfirmHoldActAndReportOnlyOnceTheDaemonIsDone)
{
    const MediaRow& row = GetParam();
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, row.slot);
    b.editor(row.cls(), row.own, 1);
    ConfirmAndHold(b);
    EXPECT_EQ(b.shown(),
        (Lines {"portDisplayUpdate[1] sigUpdateDisplay({_param=" + GetDescriptor(row.own)->GetName()
                + ", _value=1, _blink=false})",
            UserMessage(row.confirm)}));
    // 1.9 s and then 0.1 s: this fixes the hold at two seconds from both sides, with no request
    // just before and the request exactly then.
    b.h.advance(RTTimespec(1, 900000000));
    EXPECT_EQ(b.writes().size(), 2u); // opened idle, armed, nothing asked yet
    b.h.advance(RTTimespec(0, 100000000));
    EXPECT_EQ(b.writes().back(), row.request);
    // Locked while the daemon works: every key is answered with the mode buttons only.
    b.h.trace().clear();
    // The progress must rise above zero first. A zero that comes before it does not count as the
    // end, as a later test shows.
    b.changed(eParamID_ProgressBar, 1);
    b.keys({"sigAdjustIncButtonRelease", "sigSelectNextButton"});
    b.changed(eParamID_ProgressBar, 3);
    EXPECT_EQ(b.h.trace().at("EditorBench"),
        (Lines {"portParamEdit[0] sigUpdateModeButtons(1)", "portParamEdit[0] sigUpdateModeButtons(1)"}));
    EXPECT_TRUE(b.shown().empty());
    b.changed(eParamID_ProgressBar, 0);
    // With done at 0, for a slot above 4, the work ends without a message, yet the keys are
    // unlocked all the same.
    EXPECT_EQ(b.shown(), row.done ? Lines {UserMessage(row.done)} : Lines {});
    b.key("sigSelectNextButton"); // leaves the result
    b.key("sigAdjustIncButtonRelease"); // redraws the entry
    EXPECT_EQ(b.state(), "S1");
}

// The request is the same in every row; the slot changes the messages alone. Slot 7 stands for
// those above 4: a general confirmation and no result message.
INSTANTIATE_TEST_SUITE_P(MediaEditors, MediaAction,
    ::testing::Values(MediaRow {"FormatS1", &CapParamEditorEnumDiskFormatV2::rtClass, eParamID_FormatMedia, 1,
                          23, 17, "StorageInUse=4"},
        MediaRow {"FormatS2", &CapParamEditorEnumDiskFormatV2::rtClass, eParamID_FormatMedia, 2, 24, 18,
            "StorageInUse=4"},
        MediaRow {"FormatD1", &CapParamEditorEnumDiskFormatV2::rtClass, eParamID_FormatMedia, 3, 22, 16,
            "StorageInUse=4"},
        MediaRow {"FormatD2", &CapParamEditorEnumDiskFormatV2::rtClass, eParamID_FormatMedia, 4, 45, 46,
            "StorageInUse=4"},
        MediaRow {"FormatSlotAbove4", &CapParamEditorEnumDiskFormatV2::rtClass, eParamID_FormatMedia, 7, 7, 0,
            "StorageInUse=4"}),
    RowName<MediaRow>);

class DeleteAllAction : public ::testing::TestWithParam<MediaRow>
{
};

// The media daemon answers the request by clearing it; the result waits for that answer, then for the
// echo of the editor's own parameter written again after it (whatever the daemon wrote meanwhile, a
// refusal, comes before that echo), and then stays until a key.
TEST_P(DeleteAllAction, TheResultWaitsForTheMediaDaemonsAnswer)
{
    const MediaRow& row = GetParam();
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, row.slot);
    b.editor(row.cls(), row.own, 1);
    ConfirmAndHold(b);
    b.h.trace().clear();
    b.h.advance(RTTimespec(2, 0));
    EXPECT_EQ(b.writes(), (Lines {"DeleteAllClips=0", "DeleteAllClips=1", row.request}));
    b.proxy()->table()->setText(eParamID_ClipToDelete, "*");
    // This notice and the one with the answer both carry 0. The editor can tell them apart only by
    // reading the text: "*" means that the request is still pending, empty means that it was
    // answered.
    b.changed(eParamID_ClipToDelete, 0); // the request's own change
    b.h.advance(RTTimespec(5, 0));
    EXPECT_EQ(b.shown(), Lines {}) << "nothing before the answer";
    b.key("sigAdjustIncButtonRelease"); // locked
    EXPECT_EQ(b.state(), "S1");
    b.proxy()->table()->setText(eParamID_ClipToDelete, "");
    b.changed(eParamID_ClipToDelete, 0);
    // The answer makes the editor write its own parameter again, with the value it already has.
    // The notice of that write is the echo it waits for before it shows the result.
    EXPECT_EQ(b.writes().back(), "DeleteAllClips=1");
    EXPECT_EQ(b.shown(), Lines {}) << "nothing before the echo";
    b.changed(eParamID_DeleteAllClips, 1);
    EXPECT_EQ(b.shown(), Lines {UserMessage(row.done)});
    EXPECT_EQ(b.state(), "WaitForExitS");
    // The time limit on the daemon's answer must have been cancelled when the answer came. If it
    // were still running, a warning would replace the result here.
    b.h.advance(CapParamEditorEnumDiskFormatV2::kStartTimeout);
    EXPECT_EQ(b.shown(), Lines {UserMessage(row.done)}) << "no wait to give up";
    b.key("sigAdjustIncButtonRelease"); // leaves the result
    EXPECT_EQ(b.state(), "DoneS");
    b.key("sigAdjustIncButton"); // consumed
    b.key("sigAdjustIncButtonRelease"); // redraws the entry, still armed
    EXPECT_EQ(b.shown().back(),
        "portDisplayUpdate[1] sigInitDisplay({_param=DeleteAllClips, _value=1, _blink=false})");
    EXPECT_EQ(b.state(), "S1");
    // The four are 0 at opening, 1 when armed, the request, and 1 again after the answer. Leaving
    // the result and redrawing the entry write nothing, so the parameter stays at 1.
    EXPECT_EQ(b.writes().size(), 4u);
}

// Without the echo the result comes a second after the answer.
TEST(MediaEditors, DeleteAllWithoutTheEcho)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 1);
    b.editor(CapParamEditorEnumDeleteAllClips::rtClass(), eParamID_DeleteAllClips, 1);
    ConfirmAndHold(b);
    b.h.advance(RTTimespec(2, 0));
    b.proxy()->table()->setText(eParamID_ClipToDelete, "");
    b.changed(eParamID_ClipToDelete, 0);
    b.h.trace().clear();
    b.h.advance(CapParamEditorEnumDeleteAllClips::kEchoTimeout);
    EXPECT_EQ(b.shown(), Lines {UserMessage(29)});
}

// The text stays "*" and no notice follows, so the daemon has not answered. After kStartTimeout
// the editor stops waiting and shows the warning in place of a result.
TEST(MediaEditors, DeleteAllWithoutAnAnswerIsGivenUp)
{
    Bench silent;
    silent.proxy()->table()->setValue(eParamID_SelectedSlot, 1);
    silent.editor(CapParamEditorEnumDeleteAllClips::rtClass(), eParamID_DeleteAllClips, 1);
    ConfirmAndHold(silent);
    silent.h.advance(RTTimespec(2, 0));
    silent.proxy()->table()->setText(eParamID_ClipToDelete, "*");
    silent.h.trace().clear();
    silent.h.advance(CapParamEditorEnumDiskFormatV2::kStartTimeout);
    EXPECT_EQ(silent.shown(), Lines {"portDisplayUpdate[1] sigDisplayWarningMessage(MEDIA NOT READY)"});
}

// Slot numbers select the messages as for the format, except that a slot above 4 has a result
// message here as well (9).
INSTANTIATE_TEST_SUITE_P(MediaEditors, DeleteAllAction,
    ::testing::Values(MediaRow {"DeleteS1", &CapParamEditorEnumDeleteAllClips::rtClass,
                          eParamID_DeleteAllClips, 1, 26, 29, "ClipToDelete=*"},
        MediaRow {"DeleteS2", &CapParamEditorEnumDeleteAllClips::rtClass, eParamID_DeleteAllClips, 2, 27, 30,
            "ClipToDelete=*"},
        MediaRow {"DeleteD1", &CapParamEditorEnumDeleteAllClips::rtClass, eParamID_DeleteAllClips, 3, 25, 28,
            "ClipToDelete=*"},
        MediaRow {"DeleteD2", &CapParamEditorEnumDeleteAllClips::rtClass, eParamID_DeleteAllClips, 4, 44, 43,
            "ClipToDelete=*"},
        MediaRow {"DeleteSlotAbove4", &CapParamEditorEnumDeleteAllClips::rtClass, eParamID_DeleteAllClips, 6,
            8, 9, "ClipToDelete=*"}),
    RowName<MediaRow>);

// The table holds FormatMedia=1 before opening, as if left armed. The editor must put it back to 0
// when it opens, so that an old value cannot count as a confirmation, and once more when the
// format is done.
TEST(MediaEditors, OpeningWritesIdleAndTheFormatGoesBackToIdleWhenDone)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 2);
    b.proxy()->table()->setValue(eParamID_FormatMedia, 1);
    RTActorId made;
    // The editor is created directly in its frame here, with the parameter id as its data, so the
    // value left in the table is the one it finds.
    b.h.onMain([&] {
        made = b.top->frame.incarnate(
            b.top->capParamEdit, CapParamEditorEnumDiskFormatV2::rtClass(), {.data = eParamID_FormatMedia});
    });
    EXPECT_EQ(b.ed()->currentValue(), 0);
    ConfirmAndHold(b);
    b.h.advance(RTTimespec(2, 0));
    b.changed(eParamID_ProgressBar, 1);
    b.changed(eParamID_ProgressBar, 0);
    EXPECT_EQ(b.writes(), (Lines {"FormatMedia=0", "FormatMedia=1", "StorageInUse=4", "FormatMedia=0"}));
}

TEST(MediaEditors, AnEarlyReleaseOfTheHoldAbortsAndRedrawsTheEntry)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 1);
    b.editor(CapParamEditorEnumDiskFormatV2::rtClass(), eParamID_FormatMedia, 0);
    ConfirmAndHold(b);
    // One second is half of the required hold. The 5 s after the release show that the hold timer
    // was stopped: no StorageInUse=4 appears. The entry stays armed, and so the redraw shows 1.
    b.h.advance(RTTimespec(1, 0));
    b.key("sigAdjustIncButtonRelease");
    b.h.advance(RTTimespec(5, 0));
    EXPECT_EQ(b.writes(), (Lines {"FormatMedia=0", "FormatMedia=1"}));
    EXPECT_EQ(b.shown().back(),
        "portDisplayUpdate[1] sigInitDisplay({_param=FormatMedia, _value=1, _blink=false})");
    EXPECT_EQ(b.state(), "S1");
}

TEST(MediaEditors, ASlotChangedDuringTheHoldIsNotErased)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 1);
    b.editor(CapParamEditorEnumDiskFormatV2::rtClass(), eParamID_FormatMedia, 0);
    ConfirmAndHold(b);
    // Just the table changes, with no notice to the editor, so it has to read the slot again at
    // the end of the hold. It finds 2 where 1 was confirmed, sends no request, goes back to 0 and
    // shows message 7.
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 2);
    b.h.advance(RTTimespec(2, 0));
    EXPECT_EQ(b.writes(), (Lines {"FormatMedia=0", "FormatMedia=1", "FormatMedia=0"}));
    EXPECT_EQ(b.shown().back(), UserMessage(7));
    b.key("sigAdjustIncButtonRelease");
    EXPECT_EQ(b.state(), "S1");
}

// Without a medium the start is answered as the transport's Delete answers: "NO STORAGE" for 1.25 s, kept
// through the key's release, ended early by the next adjust key.
class MediaEditorsNoMedium : public testing::TestWithParam<bool>
{
};

TEST_P(MediaEditorsNoMedium, ShowNoStorageForItsWhile)
{
    const bool format = GetParam();
    const eParam_t id = format ? eParamID_FormatMedia : eParamID_DeleteAllClips;
    const std::string entry = "portDisplayUpdate[1] sigInitDisplay({_param=" + GetDescriptor(id)->GetName()
        + ", _value=0, _blink=false})";
    Bench b;
    // Slot 0 means that no medium is selected. It is set before the press, which is answered with
    // message 5 and does not arm the editor.
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 0);
    b.editor(format ? CapParamEditorEnumDiskFormatV2::rtClass() : CapParamEditorEnumDeleteAllClips::rtClass(),
        id, 0);
    b.h.trace().clear();
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
    // 1.24 s and then 10 ms: the message is still alone just before 1.25 s, and the entry is
    // redrawn exactly then.
    b.h.advance(RTTimespec(1, 240000000));
    EXPECT_EQ(b.shown(), Lines {UserMessage(5)});
    b.h.advance(RTTimespec(0, 10000000));
    EXPECT_EQ(b.shown(), (Lines {UserMessage(5), entry}));
    b.h.trace().clear();
    // No time passes in this second round, so the redraw after the message can come only from
    // Adjust-Down and not from the timer.
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustDecButton"});
    EXPECT_EQ(b.shown(), (Lines {UserMessage(5), entry}));
    EXPECT_EQ(b.state(), "S1");
    EXPECT_EQ(b.writes(), (Lines {(format ? "FormatMedia=0" : "DeleteAllClips=0")}));
}

INSTANTIATE_TEST_SUITE_P(Editors, MediaEditorsNoMedium, testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "Format" : "DeleteAll"); });

// Two full presses arm the entry, which writes 1. Adjust-Down then writes 0 at the press, without
// waiting for its release; the release is needed only to return from CancelFormatS to S1.
TEST(MediaEditors, AdjustDownCancelsAtOnce)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 1);
    b.editor(CapParamEditorEnumDeleteAllClips::rtClass(), eParamID_DeleteAllClips, 0);
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustIncButton",
        "sigAdjustIncButtonRelease", "sigAdjustDecButton"});
    EXPECT_EQ(b.writes(), (Lines {"DeleteAllClips=0", "DeleteAllClips=1", "DeleteAllClips=0"}));
    EXPECT_EQ(b.state(), "CancelFormatS");
    b.key("sigAdjustDecButtonRelease");
    EXPECT_EQ(b.state(), "S1");
}

TEST(MediaEditors, AProgressThatNeverStartsIsGivenUpAndAnEarlyZeroIsReported)
{
    // Created before the bench so that it collects the reports of the editor's whole life,
    // including its opening.
    RTDiagnostics::Capture errors;
    Bench b;
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 1);
    b.editor(CapParamEditorEnumDiskFormatV2::rtClass(), eParamID_FormatMedia, 0);
    ConfirmAndHold(b);
    b.h.advance(RTTimespec(2, 0));
    // A zero here could be an old value that arrives late. Taking it for the end would announce a
    // format that has not begun, so it is reported and the lock stays.
    b.changed(eParamID_ProgressBar, 0); // before any progress: not the end
    EXPECT_EQ(errors.count("Unexpected progress value"), 1);
    b.h.trace().clear();
    b.key("sigAdjustIncButtonRelease"); // still locked
    EXPECT_EQ(b.h.trace().at("EditorBench"), Lines {"portParamEdit[0] sigUpdateModeButtons(1)"});
    // No time has passed since the request was sent, so this advance reaches the time limit
    // exactly; the early zero neither stopped nor extended it. The parameter also returns to 0, so
    // the entry is no longer armed.
    b.h.advance(CapParamEditorEnumDiskFormatV2::kStartTimeout);
    EXPECT_EQ(errors.count("No completion from the media daemon"), 1);
    EXPECT_EQ(b.shown().back(), "portDisplayUpdate[1] sigDisplayWarningMessage(MEDIA NOT READY)");
    EXPECT_EQ(b.writes().back(), "FormatMedia=0");
    b.keys({"sigAdjustIncButtonRelease", "sigAdjustIncButtonRelease"});
    EXPECT_EQ(b.state(), "S1");
}

struct FactoryRow
{
    const char* name;
    uint32_t encodeType;
    int32_t written;
};

class FactoryResetHold : public ::testing::TestWithParam<FactoryRow>
{
};

// A single hold of two seconds recalls preset 0 and then writes the first encode type of the
// family in use before. The order of the writes is checked: the recall first, the encode type
// after it. The editor leaves the recall state when the key is released.
TEST_P(FactoryResetHold, RecallsTheFactoryPresetAndKeepsTheCodecFamily)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_EncodeType, GetParam().encodeType);
    b.editor(CapParamEditorEnumFactoryReset::rtClass(), eParamID_FactoryReset, 1);
    b.key("sigAdjustIncButton");
    b.h.advance(RTTimespec(1, 900000000));
    EXPECT_EQ(b.writes(), Lines {"FactoryReset=0"});
    b.h.advance(RTTimespec(0, 100000000));
    const std::string encode = "EncodeType=" + std::to_string(GetParam().written);
    EXPECT_EQ(b.writes(), (Lines {"FactoryReset=0", "PresetRecall=0", encode}));
    EXPECT_EQ(b.shown(),
        (Lines {UserMessage(12),
            "portDisplayUpdate[1] sigInitDisplay({_param=FactoryReset, _value="
                + std::to_string(GetParam().written) + ", _blink=false})"}));
    EXPECT_EQ(b.state(), "UpdateToFactoryConfig_RecallRegister0S");
    b.key("sigAdjustIncButtonRelease");
    EXPECT_EQ(b.state(), "S1");
}

// 5 belongs to the ring 4-6-5, so 4 is written; 1 belongs to 0-1-3-2, so 0 is written.
INSTANTIATE_TEST_SUITE_P(FactoryResetEditor, FactoryResetHold,
    ::testing::Values(
        FactoryRow {"DNxHDGoesToItsFirstType", 5, 4}, FactoryRow {"ProResGoesToTheEncodeDefault", 1, 0}),
    RowName<FactoryRow>);

// The two seconds count from the moment both keys are down. Adjust-Down has been held for 1.9 s
// when the other key joins it, so a count from the first key would fire 0.1 s later, while here
// nothing is written for another 1.9 s. The result is FactoryReset=2 and no preset recall.
TEST(FactoryResetEditor, BothKeysHeldTogetherTwoSecondsAskForTheResetOfAllSettings)
{
    Bench b;
    b.editor(CapParamEditorEnumFactoryReset::rtClass(), eParamID_FactoryReset, 0);
    b.key("sigAdjustDecButton");
    b.h.advance(RTTimespec(1, 900000000)); // Adjust-Down alone does nothing
    b.key("sigAdjustIncButton");
    b.h.advance(RTTimespec(1, 900000000));
    EXPECT_EQ(b.writes(), Lines {"FactoryReset=0"});
    b.h.advance(RTTimespec(0, 100000000));
    EXPECT_EQ(b.writes(), (Lines {"FactoryReset=0", "FactoryReset=2"}));
    b.h.trace().clear();
    b.keys({"sigAdjustDecButtonRelease", "sigAdjustIncButtonRelease"});
    EXPECT_EQ(b.state(), "S1");
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=FactoryReset, _value=2, _blink=false})"});
}

TEST(FactoryResetEditor, AnAttemptEndedEarlyWritesNothingAndRedrawsTheEntry)
{
    Bench b;
    b.editor(CapParamEditorEnumFactoryReset::rtClass(), eParamID_FactoryReset, 0);
    b.keys({"sigAdjustIncButton", "sigAdjustDecButton"});
    b.h.advance(RTTimespec(1, 0));
    // Letting go of one key ends the attempt for good: holding the other for 3 s more does not
    // turn it into a new one. The abort state lasts until that key is released too.
    b.key("sigAdjustIncButtonRelease");
    b.h.advance(RTTimespec(3, 0));
    EXPECT_EQ(b.state(), "AbortResetToFactoryS");
    b.key("sigAdjustDecButtonRelease");
    // Adjust-Down by itself for 3 s, longer than the required hold, writes nothing.
    b.keys({"sigAdjustDecButton"});
    b.h.advance(RTTimespec(3, 0));
    b.key("sigAdjustDecButtonRelease");
    EXPECT_EQ(b.writes(), Lines {"FactoryReset=0"});
    EXPECT_EQ(b.state(), "S1");
    EXPECT_EQ(b.h.trace().count({"EditorBench/display", "sigInitDisplay"}), 2);
}

struct EncodeRow
{
    const char* name;
    uint32_t value;
    std::vector<int> messages; // initial, requires reboot, confirm, rebooting
    const char* write;
};

class EncodeMode : public ::testing::TestWithParam<EncodeRow>
{
};

// Three separate presses are needed: one to get to the offer, one to confirm and one held for two
// seconds. The family is written at the end of that hold, and the reboot message follows.
TEST_P(EncodeMode, OffersConfirmsAndSwitchesTheFamilyAfterTheHold)
{
    const EncodeRow& row = GetParam();
    Bench b;
    b.editor(CapParamEditorEnumEncodeMode::rtClass(), eParamID_EncodeType, row.value, true);
    b.key("sigAdjustIncButton");
    // 3 s would be enough for the final hold, so staying in S2 shows that the hold is timed for
    // the last press and not for this first one.
    b.h.advance(RTTimespec(3, 0)); // holding through the offer does not confirm
    EXPECT_EQ(b.state(), "S2");
    b.keys({"sigAdjustIncButtonRelease", "sigAdjustIncButton", "sigAdjustIncButtonRelease",
        "sigAdjustIncButton"});
    b.h.advance(RTTimespec(2, 0));
    EXPECT_EQ(b.shown(),
        (Lines {UserMessage(row.messages[0]), UserMessage(row.messages[1]), UserMessage(row.messages[2]),
            UserMessage(row.messages[3]), "portDisplayUpdate[1] sigDisplayRebootMessage(Rebooting)"}));
    EXPECT_EQ(b.writes(), Lines {row.write}); // nothing at opening
    EXPECT_EQ(b.state(), "DoneS");
}

// The value written is the first type of the other family: from 5 to 0, and from 0 to 4.
INSTANTIATE_TEST_SUITE_P(EncodeModeEditor, EncodeMode,
    ::testing::Values(EncodeRow {"DNxHDToProRes", 5, {35, 38, 40, 39}, "EncodeType=0"},
        EncodeRow {"ProResToDNxHD", 0, {36, 34, 37, 42}, "EncodeType=4"}),
    RowName<EncodeRow>);

// The third press is released after one of its two seconds. The editor falls back to the offer
// (S2, message 34) and not to its first message 36, writes nothing, and would need a new
// confirmation.
TEST(EncodeModeEditor, AnEarlyReleaseOfTheHoldOffersAgain)
{
    Bench b;
    b.editor(CapParamEditorEnumEncodeMode::rtClass(), eParamID_EncodeType, 0);
    b.keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustIncButton",
        "sigAdjustIncButtonRelease", "sigAdjustIncButton"});
    b.h.advance(RTTimespec(1, 0));
    b.key("sigAdjustIncButtonRelease");
    b.h.advance(RTTimespec(3, 0));
    EXPECT_TRUE(b.writes().empty());
    EXPECT_EQ(b.shown().back(), UserMessage(34));
    EXPECT_EQ(b.state(), "S2");
}

} // namespace
