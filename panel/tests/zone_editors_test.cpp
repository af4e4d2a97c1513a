// The zone editors: the key machine (open, step, zone moves, hold and turbo, both keys, leaving), the text
// editor's character cycle, placeholders, trimming and cursor codes, UTF-8 and long texts kept whole, the
// password masking, and the IPv4 octet steps as tables.
#include "capparameditorstring.h"
#include "capparameditorstringpassword.h"
#include "capparameditorzonesdate.h"
#include "capparameditorzonesoctets.h"
#include "fakeconfigproxy.h"
#include "panelharness.h"
#include "scriptedparts.h"
#include "systemclock.h"
#include "valueeditorbench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <unistd.h>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;

using valueeditors::EditorBench;
using valueeditors::PrintTo;
using valueeditors::RowName;

// Adds the typed views of the editor and the helpers that load a stored value. Each helper fills
// the proxy's table before the editor is made, so the editor finds the value at its start.
struct Bench : valueeditors::KeyBench
{
    // The cast gives null when the occupant is of another class. text() and octets() build on it,
    // so a test calls the view that matches the editor it started.
    CapParamEditorZonesBase* ed() const
    {
        return dynamic_cast<CapParamEditorZonesBase*>(top->capParamEdit.occupant());
    }
    CapParamEditorString* text() const { return dynamic_cast<CapParamEditorString*>(ed()); }
    CapParamEditorZonesOctets* octets() const { return dynamic_cast<CapParamEditorZonesOctets*>(ed()); }

    // Puts an editor of the class cls in the role, with the parameter id as its start data. The
    // ASSERT leaves this helper, not the calling test.
    void start(const RTActorClass& cls, eParam_t id)
    {
        RTActorId made;
        h.onMain([&] { made = top->frame.incarnate(top->capParamEdit, cls, {.data = id}); });
        ASSERT_TRUE(made.isValid());
        // The traces made while the editor starts are dropped, so toList() and shown() begin with
        // the first key. Tests that expect an exact list of signals rely on this.
        h.trace().clear();
    }
    void textEditor(
        eParam_t id, const std::string& stored, const RTActorClass& cls = CapParamEditorString::rtClass())
    {
        // The text goes straight into the table and doesn't count as a write, so writes() holds
        // just what the editor itself has sent.
        proxy()->table()->setText(id, stored);
        start(cls, id);
    }
    void octetEditor(uint32_t address)
    {
        proxy()->table()->setValue(eParamID_IPAddress, address);
        start(CapParamEditorZonesOctets::rtClass(), eParamID_IPAddress);
    }
    // The writes as "value" (integers) or the text.
    Lines writes() const
    {
        Lines out;
        for (const FakeConfigProxy::Write& w : proxy()->writes())
            out.push_back(
                w.text ? w.string : GetDescriptor(w.id)->GetName() + "=" + std::to_string(uint32_t(w.value)));
        return out;
    }
    std::string state() const { return ed()->getCurrentStateString(); }
    // Unsigned, so that it compares directly with Ip() and can be masked to a single octet.
    uint32_t address() const { return uint32_t(ed()->currentValue()); }
};

// Packs the first octet into the highest byte: Ip(10, 0, 0, 1) is 10 * 16777216 + 1 = 167772161.
// The unsigned parameters let a first octet of 128 or more reach the top bit without signed
// overflow.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

// ---- the key machine, through the IPv4 editor ----

TEST(ZoneEditorMachine, TheFirstPressOpensTheEditWithoutAStepAndTheSecondSteps)
{
    Bench b;
    b.octetEditor(Ip(10, 0, 0, 1));
    b.inc();
    EXPECT_EQ(b.toList(), (Lines {"sigMultiModeEditInProgress"}));
    EXPECT_EQ(b.octets()->activeZone(), 1);
    EXPECT_EQ(b.address(), Ip(10, 0, 0, 1));
    // With the edit open on zone 1, this press takes octet 1 from 10 to 11. The change stays in
    // the editor, and nothing reaches the configuration yet.
    b.inc();
    EXPECT_EQ(b.address(), Ip(11, 0, 0, 1));
    EXPECT_TRUE(b.writes().empty());
    EXPECT_EQ(b.state(), "S1");
}

TEST(ZoneEditorMachine, SelectNextLeavesAndWritesEvenUneditedAndSelectPreviousNeverWrites)
{
    Bench b;
    b.octetEditor(Ip(10, 0, 0, 1));
    // No edit was opened, so the key leaves at once: the editor reports the edit complete, then
    // passes the key on to the list.
    b.previous();
    EXPECT_EQ(b.toList(), (Lines {"sigMultiModeEditComplete", "sigSelectPreviousButton"}));
    EXPECT_TRUE(b.writes().empty());
    // Clears the signals of the first exit. The editor still occupies its role and answers the
    // next key, so both ways of leaving can be tried on the same one.
    b.h.trace().clear();
    b.next();
    EXPECT_EQ(b.toList(), (Lines {"sigMultiModeEditComplete", "sigSelectNextButton"}));
    EXPECT_EQ(b.writes(), (Lines {"IPAddress=" + std::to_string(Ip(10, 0, 0, 1))}));
}

TEST(ZoneEditorMachine, HoldingStepsAtRepeatTimesThenTurboWithKeyHeld)
{
    Bench b;
    b.octetEditor(Ip(0, 0, 0, 0));
    b.inc(); // open
    // Three presses without releases are enough to move from octet 1 to octet 4, since the zone
    // changes on the press.
    b.keys({"sigSelectNextButton", "sigSelectNextButton", "sigSelectNextButton"}); // octet 4
    b.key("sigAdjustIncButton");
    // Entry 0 is the press itself, which has already stepped octet 4 from 0 to 1. The entries
    // after it are the steps made by holding.
    std::vector<int> times {0};
    std::vector<uint32_t> values {b.address() & 0xFF};
    // Both the 1.2 s delay and the 0.35 s period are multiples of the 50 ms tick, so each step is
    // seen at its exact time. A step shows as a changed address, so the silent period adds no
    // entry.
    for (int ms = 50; ms <= 6500; ms += 50) {
        const uint32_t before = b.address();
        b.h.advance(RTTimespec(0, 50000000));
        if (b.address() != before) {
            times.push_back(ms);
            values.push_back(b.address() & 0xFF);
        }
    }
    // 1 at once and at 1.2 s, nine more every 0.35 s, a silent period, then tens every 0.35 s.
    std::vector<int> expected {0, 1200};
    // Nine single steps, from 1.55 s to 4.35 s, which carry the octet from 2 to 11.
    for (int ms = 1550; ms <= 4350; ms += 350)
        expected.push_back(ms);
    // No step comes at 4.70 s, where the next period ends. The tens start at 5.05 s and make five
    // steps by 6.5 s.
    for (int ms = 5050; ms <= 6500; ms += 350)
        expected.push_back(ms);
    EXPECT_EQ(times, expected);
    // Index 10 is the last single step. The first tens step goes to the next multiple, from 11 to
    // 20 rather than 21, and the one after it to 30.
    EXPECT_EQ(values[10], 11u);
    EXPECT_EQ(values[11], 20u);
    EXPECT_EQ(values[12], 30u);
    // The 16 steps come with 14 sigKeyHeld signals, two fewer than the steps.
    EXPECT_EQ(b.keyHeld(), int(expected.size()) - 2);
    // The release must bring the machine back to its resting state and zero the hold count, or the
    // next press would start partway through the repeat sequence.
    b.key("sigAdjustIncButtonRelease");
    EXPECT_EQ(b.state(), "S1");
    EXPECT_EQ(b.ed()->timesHeld(), 0u);
}

TEST(ZoneEditorMachine, TheOpeningPressHeldStepsOnlyAfterTheHoldDelay)
{
    Bench b;
    b.octetEditor(Ip(1, 0, 0, 0));
    b.key("sigAdjustDecButton");
    // At 1.1 s the hold delay is not yet over, so the press that opened the edit has changed
    // nothing.
    b.h.advance(RTTimespec(1, 100000000));
    EXPECT_EQ(b.address(), Ip(1, 0, 0, 0));
    // At 1.3 s the 1.2 s delay has passed, and octet 1 steps from 1 to 0.
    b.h.advance(RTTimespec(0, 200000000));
    EXPECT_EQ(b.address(), Ip(0, 0, 0, 0));
    // One more step follows by 2.5 s. It wraps octet 1 from 0 to 255 and leaves the other octets
    // alone.
    b.h.advance(RTTimespec(1, 200000000));
    EXPECT_EQ(b.address(), Ip(255, 0, 0, 0));
}

struct BothKeysRow
{
    const char* name;
    const char* first;
    const char* second;
    // The release sent first, which need not belong to the key pressed first: the second row
    // presses Dec then Inc, and lets go of Inc first.
    const char* firstRelease;
    const char* secondRelease;
};

class BothKeys : public ::testing::TestWithParam<BothKeysRow>
{
};

TEST_P(BothKeys, RestoreTheDefaultOnceWriteItAndKeepTheZone)
{
    const BothKeysRow& row = GetParam();
    Bench b;
    b.octetEditor(Ip(10, 0, 0, 1));
    b.inc();
    b.next();
    b.key(row.first);
    // The second key, pressed while the first is still down, restores the default and writes it at
    // once, before either release.
    b.key(row.second);
    const uint32_t def = GetDescriptor(eParamID_IPAddress)->GetDefault();
    EXPECT_EQ(b.writes(), (Lines {"IPAddress=" + std::to_string(def)}));
    EXPECT_EQ(b.octets()->activeZone(), 2);
    // One key is still down, so the machine must not be back in its resting state yet. The second
    // release takes it there.
    b.key(row.firstRelease);
    EXPECT_NE(b.state(), "S1");
    b.key(row.secondRelease);
    EXPECT_EQ(b.state(), "S1");
    // Three seconds are well past the 1.2 s hold delay. A repeat timer left running by either key
    // would change the address or write again here.
    b.h.advance(RTTimespec(3, 0));
    EXPECT_EQ(b.writes().size(), 1u);
    EXPECT_EQ(b.address(), def);
}

INSTANTIATE_TEST_SUITE_P(ZoneEditorMachine, BothKeys,
    ::testing::Values(BothKeysRow {"IncThenDecReleasedInOrder", "sigAdjustIncButton", "sigAdjustDecButton",
                          "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"},
        BothKeysRow {"DecThenIncReleasedBackwards", "sigAdjustDecButton", "sigAdjustIncButton",
            "sigAdjustIncButtonRelease", "sigAdjustDecButtonRelease"}),
    RowName<BothKeysRow>);

TEST(ZoneEditorMachine, InitializeParamDisplayClosesTheEditAndShowsTheStoredValue)
{
    Bench b;
    b.octetEditor(Ip(10, 0, 0, 1));
    b.inc(2);
    // The edit had taken octet 1 to 11. The signal drops that change, and the last thing drawn is
    // the stored address without blinking.
    b.key("sigInitializeParamDisplay");
    EXPECT_FALSE(b.ed()->editInProgress());
    EXPECT_EQ(b.address(), Ip(10, 0, 0, 1));
    EXPECT_EQ(b.shown().back(),
        "portDisplayUpdate[1] sigInitDisplay({_param=IPAddress, _value=" + std::to_string(Ip(10, 0, 0, 1))
            + ", _blink=false})");
}

// ---- the IPv4 editor ----

TEST(Ipv4Editor, ZoneFiveWaitsForOneMoreSelectNext)
{
    Bench b;
    b.octetEditor(Ip(10, 0, 0, 1));
    b.inc();
    b.next(3);
    b.inc(); // octet 4
    // Leaving octet 4 goes to a position past the last octet and not out of the editor, so the
    // changed address is still unwritten. The next press writes it.
    b.next();
    EXPECT_EQ(b.octets()->activeZone(), CapParamEditorZonesOctets::kPastLastOctet);
    EXPECT_TRUE(b.writes().empty());
    b.next();
    EXPECT_EQ(b.writes(), (Lines {"IPAddress=" + std::to_string(Ip(10, 0, 0, 2))}));
}

TEST(Ipv4Editor, SelectPreviousOnOctetOneRestoresTheStoredAddressWithoutWriting)
{
    Bench c;
    c.octetEditor(Ip(10, 0, 0, 1));
    c.inc(2);
    // Octet 1 has no zone before it, so the key closes the edit: the zone goes to 0 and the 11 in
    // octet 1 turns back into the stored 10.
    c.previous();
    EXPECT_EQ(c.octets()->activeZone(), 0);
    EXPECT_EQ(c.address(), Ip(10, 0, 0, 1));
    EXPECT_TRUE(c.writes().empty());
}

// One step on one octet. The bounds are whole addresses, not octet values, so what an octet may
// hold follows from the address range.
struct OctetRow
{
    const char* name;
    uint32_t value;
    int zone;
    int step; // +1/-1 one step, +10/-10 a tens (turbo) step
    uint32_t min;
    uint32_t max;
    uint32_t expected;
};

class OctetStep : public ::testing::TestWithParam<OctetRow>
{
};

TEST_P(OctetStep, WrapsInsideTheOctetOfTheBounds)
{
    const OctetRow& r = GetParam();
    using E = CapParamEditorZonesOctets;
    // Zones count from the left: zone 1 gives a shift of 24, zone 3 gives 8 and zone 4 gives 0.
    const int shift = r.zone == 4 ? 0 : 32 - 8 * r.zone;
    // Single steps pass the size as one unit of the chosen octet, 1 << 24 for zone 1. For tens
    // just the sign of the step picks the function.
    const uint32_t got = r.step == 1 ? E::AdjustOctet(r.value, r.zone, int32_t(1u << shift), r.min, r.max)
        : r.step == -1               ? E::AdjustOctet(r.value, r.zone, -int32_t(1u << shift), r.min, r.max)
        : r.step > 0                 ? E::AugmentOctet(r.value, r.zone, 2, r.min, r.max)
                                     : E::ReduceOctet(r.value, r.zone, 2, r.min, r.max);
    EXPECT_EQ(got, r.expected);
}

constexpr uint32_t kAll = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(Ipv4Editor, OctetStep,
    ::testing::Values(OctetRow {"Octet4UpFrom255WrapsAlone", Ip(1, 2, 3, 255), 4, 1, 0, kAll, Ip(1, 2, 3, 0)},
        OctetRow {"Octet1DownFrom0WrapsAlone", Ip(0, 2, 3, 4), 1, -1, 0, kAll, Ip(255, 2, 3, 4)},
        OctetRow {"PinnedOctet1StaysUp", Ip(10, 0, 0, 0), 1, 1, Ip(10, 0, 0, 0), Ip(10, 255, 255, 255),
            Ip(10, 0, 0, 0)},
        OctetRow {"PinnedOctet1StaysDown", Ip(10, 5, 0, 0), 1, -1, Ip(10, 0, 0, 0), Ip(10, 255, 255, 255),
            Ip(10, 5, 0, 0)},
        OctetRow {"FreeOctet2WrapsInsidePinnedRange", Ip(10, 255, 0, 0), 2, 1, Ip(10, 0, 0, 0),
            Ip(10, 255, 255, 255), Ip(10, 0, 0, 0)},
        OctetRow {"TensUpFrom247ToTheMultiple", Ip(0, 0, 0, 247), 4, 10, 0, kAll, Ip(0, 0, 0, 250)},
        OctetRow {"TensUpFrom250WrapsTo0", Ip(0, 0, 0, 250), 4, 10, 0, kAll, Ip(0, 0, 0, 0)},
        OctetRow {"TensUpFrom0To10", Ip(0, 0, 0, 0), 4, 10, 0, kAll, Ip(0, 0, 0, 10)},
        OctetRow {"TensUpFrom253WrapsTo0", Ip(0, 0, 0, 253), 4, 10, 0, kAll, Ip(0, 0, 0, 0)},
        OctetRow {"TensDownFrom3To0", Ip(0, 0, 3, 0), 3, -10, 0, kAll, Ip(0, 0, 0, 0)},
        OctetRow {"TensDownFrom0WrapsTo250", Ip(0, 0, 0, 0), 3, -10, 0, kAll, Ip(0, 0, 250, 0)},
        OctetRow {"TensDownFrom250To240", Ip(0, 0, 250, 0), 3, -10, 0, kAll, Ip(0, 0, 240, 0)},
        OctetRow {"TensDownFrom255To250", Ip(0, 0, 255, 0), 3, -10, 0, kAll, Ip(0, 0, 250, 0)}),
    RowName<OctetRow>);

// ---- the text editor ----

struct CycleRow
{
    const char* name;
    unsigned char from;
    bool next;
    char expected;
};

class CharacterCycle : public ::testing::TestWithParam<CycleRow>
{
};

TEST_P(CharacterCycle, StepsThroughTheSixtyFiveCharacters)
{
    const CycleRow& r = GetParam();
    EXPECT_EQ(r.next ? CapParamEditorString::NextInSet(r.from) : CapParamEditorString::PreviousInSet(r.from),
        r.expected);
}

// A character outside the set steps to its nearest neighbour in code order: '!' lies between the
// space and '-', so up gives '-' and down gives the space. NUL lies below the whole set and goes
// up to the space.
INSTANTIATE_TEST_SUITE_P(TextEditor, CharacterCycle,
    ::testing::Values(CycleRow {"SpaceDownToZ", ' ', false, 'z'}, CycleRow {"ZUpToSpace", 'z', true, ' '},
        CycleRow {"NineUpToA", '9', true, 'A'}, CycleRow {"LowerADownToUpperZ", 'a', false, 'Z'},
        CycleRow {"DashDownToSpace", '-', false, ' '}, CycleRow {"DotUpToZero", '.', true, '0'},
        CycleRow {"ZeroDownToDot", '0', false, '.'}, CycleRow {"BangUpToDash", '!', true, '-'},
        CycleRow {"BangDownToSpace", '!', false, ' '}, CycleRow {"NulUpToSpace", 0, true, ' '}),
    RowName<CycleRow>);

TEST(TextEditor, TheWholeCycleHasSixtyFiveCharacters)
{
    std::string seen;
    char c = ' ';
    do {
        seen += c;
        // The size limit ends the loop if the steps never come back to the space, so a broken
        // cycle fails the comparison instead of hanging.
        c = CapParamEditorString::NextInSet(static_cast<unsigned char>(c));
    } while (c != ' ' && seen.size() < 300);
    EXPECT_EQ(seen, " -.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

TEST(TextEditor, PlaceholdersAreAppendedTwiceThenTheEditEndsTrimmed)
{
    Bench b;
    b.textEditor(eParamID_SystemName, "ab");
    b.inc(); // open at position 0
    // The first move reaches "b" at position 1. The second goes past the end, and a dash is
    // appended to give the cursor a character to stand on.
    b.next(2);
    EXPECT_EQ(b.text()->currentString(), "ab-");
    EXPECT_EQ(b.text()->activeChar(), 2);
    b.next();
    EXPECT_EQ(b.text()->currentString(), "ab--");
    // After two untouched placeholders the text is trimmed and the cursor finished, still without
    // a write. One more press writes and leaves. The list hears of the opening and the leaving,
    // not of the moves between them.
    b.next();
    EXPECT_EQ(b.text()->currentString(), "ab");
    EXPECT_EQ(b.text()->activeChar(), CapParamEditorString::kFinished);
    EXPECT_TRUE(b.writes().empty());
    b.next();
    EXPECT_EQ(b.writes(), (Lines {"ab"}));
    EXPECT_EQ(b.toList(),
        (Lines {"sigMultiModeEditInProgress", "sigMultiModeEditComplete", "sigSelectNextButton"}));
}

TEST(TextEditor, AChangedPlaceholderStaysInTheText)
{
    Bench b;
    b.textEditor(eParamID_SystemName, "ab");
    b.inc();
    b.next(2);
    b.inc();
    EXPECT_EQ(b.text()->currentString(), "ab.");
    // Once changed, the dash counts as text, so two new placeholders follow at positions 3 and 4.
    // The third press trims them and finishes.
    b.next(3);
    EXPECT_EQ(b.text()->activeChar(), CapParamEditorString::kFinished);
    b.next();
    EXPECT_EQ(b.writes(), (Lines {"ab."}));
}

struct TrimRow
{
    const char* name;
    const char* text;
    const char* expected;
};

class Trimming : public ::testing::TestWithParam<TrimRow>
{
};

// Each kind is removed in one pass, dashes first. "ab -" loses its dash and then the space, but
// "ab- " ends in a space, so the dash pass finds nothing and the dash survives.
TEST_P(Trimming, RemovesDashesThenSpaces)
{
    EXPECT_EQ(CapParamEditorString::Trimmed(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(TextEditor, Trimming,
    ::testing::Values(TrimRow {"SpaceThenDashBothGo", "ab -", "ab"},
        TrimRow {"DashThenSpaceKeepsDash", "ab- ", "ab-"}, TrimRow {"PlaceholdersOnly", "--", ""},
        TrimRow {"NothingToTrim", "a-b", "a-b"}, TrimRow {"AfterMultibyte", "\xC3\xA9-", "\xC3\xA9"}),
    RowName<TrimRow>);

TEST(TextEditor, SelectPreviousAtTheStartKeepsTheChangesForTheNextSelectNext)
{
    Bench b;
    b.textEditor(eParamID_SystemName, "ab");
    b.inc(2); // open, then "a" steps to "b"
    EXPECT_EQ(b.text()->currentString(), "bb");
    // Going back from position 0 puts the cursor before the text but keeps the changed "bb" in the
    // editor, and a Select Next from there still writes it.
    b.previous();
    EXPECT_EQ(b.text()->activeChar(), CapParamEditorString::kLeftBackwards);
    EXPECT_TRUE(b.writes().empty());
    b.next();
    EXPECT_EQ(b.writes(), (Lines {"bb"}));
}

TEST(TextEditor, SelectPreviousTwiceFromTheStartLeavesWithoutWriting)
{
    Bench c;
    c.textEditor(eParamID_SystemName, "ab");
    c.inc(2);
    // The first press moves the cursor before the text and the second leaves. The changed "bb" is
    // not written.
    c.previous(2);
    EXPECT_TRUE(c.writes().empty());
    EXPECT_EQ(c.toList().back(), "sigSelectPreviousButton");
}

TEST(TextEditor, AnEmptyValueIsEditedAsADash)
{
    Bench b;
    b.textEditor(eParamID_SystemName, "");
    // The dash gives the cursor a character to work on. The first press opens the edit and the
    // second steps the dash to a dot.
    EXPECT_EQ(b.text()->currentString(), "-");
    b.inc(2);
    EXPECT_EQ(b.text()->currentString(), ".");
}

TEST(TextEditor, TheCursorStopsAtTheMaximumLength)
{
    Bench b;
    const std::string full(20, 'a'); // CustomClipName holds 20 characters
    b.textEditor(eParamID_CustomClipName, full);
    b.inc();
    b.next(19);
    EXPECT_EQ(b.text()->activeChar(), 19);
    b.inc();
    // The text already has its 20 characters, so no placeholder is appended after position 19 and
    // the cursor finishes at once.
    b.next();
    EXPECT_EQ(b.text()->activeChar(), CapParamEditorString::kFinished);
    b.next();
    EXPECT_EQ(b.writes(), (Lines {std::string(19, 'a') + "b"}));
}

TEST(TextEditor, ALongPasswordWithOneCharacterChangedIsWrittenWhole)
{
    Bench b;
    std::string password;
    for (int i = 0; i < 63; ++i)
        password += char('a' + i % 26);
    b.textEditor(eParamID_WiFiPassword, password, CapParamEditorStringPassword::rtClass());
    b.inc();
    b.next(40);
    // Position 40 holds 'o' because 40 % 26 is 14.
    b.inc(); // position 40: 'o' -> 'p'
    // 22 presses reach position 62, the last character, and the 23rd finishes. No placeholder
    // follows a text of 63 characters.
    b.next(23); // the cursor ends at the 63rd character
    EXPECT_EQ(b.text()->activeChar(), CapParamEditorString::kFinished);
    b.next();
    std::string expected = password;
    expected[40] = char(expected[40] + 1);
    ASSERT_EQ(b.writes().size(), 1u);
    EXPECT_EQ(b.writes()[0], expected);
}

TEST(TextEditor, NonAsciiTextEditedElsewhereKeepsItsBytes)
{
    Bench b;
    // The literal is split because a hex escape takes in all hex digits after it, and "\xFF1"
    // would be read as one escape.
    const std::string name = "Caf\xC3\xA9 \xFF"
                             "1"; // "Café", a blank, an invalid byte, "1"
    b.textEditor(eParamID_SystemName, name);
    b.inc();
    // Moves count characters, not bytes: "é" is two bytes but one position, so six moves reach the
    // "1" at byte 7.
    b.next(6);
    b.inc(); // "1" -> "2"
    b.next(3);
    b.next();
    EXPECT_EQ(b.writes(),
        (Lines {"Caf\xC3\xA9 \xFF"
                "2"}));
}

TEST(TextEditor, AnEditedNonAsciiCharacterStepsFromItsCodePageByte)
{
    Bench b;
    b.textEditor(eParamID_SystemName, "\xC3\xA9x"); // é is byte 0x82: outside the set
    // The byte 0x82 lies above 'z', the last of the set, so a step up wraps to the space.
    b.inc(2);
    EXPECT_EQ(b.text()->currentString(), " x");
}

TEST(TextEditor, ABlankUnderTheCursorIsDrawnAsABlock)
{
    Bench b;
    b.textEditor(eParamID_SystemName, " a");
    b.inc();
    // The block stands in the drawn text alone, in place of the blank at position 0. The literal
    // is split before "a" because that letter is a hex digit too.
    EXPECT_EQ(b.shown().back(),
        "portDisplayUpdate[1] sigUpdateDisplayString({_param=SystemName, _value=0, "
        "_blink=false, _stringValue=\xE2\x96\x88"
        "a, _activeCharacter=0})");
}

// ---- the password editor ----

TEST(PasswordEditor, HiddenShowsEightStarsWithoutACursorWhateverIsTyped)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_WiFiHidePassword, 1);
    b.textEditor(eParamID_WiFiPassword, "secret", CapParamEditorStringPassword::rtClass());
    // One press opens and two step the first character, so the text has changed. The display must
    // still show eight stars, although "secret" has six characters.
    b.inc(3);
    b.next();
    for (const std::string& line : b.shown()) {
        if (line.find("sigUpdateDisplayString") != std::string::npos) {
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        }
    }
    EXPECT_NE(b.shown().back().find("_stringValue=********, _activeCharacter=-10"), std::string::npos)
        << b.shown().back();
}

TEST(PasswordEditor, AfterHidingWasUsedTheOldPasswordIsNeverShownAndTheFlagIsClearedOnce)
{
    Bench b;
    b.proxy()->table()->setValue(eParamID_WiFiPasswordHideUsed, 1);
    // With the flag set the editor starts from a lone dash, as it does for an empty value, instead
    // of the stored text.
    b.textEditor(eParamID_WiFiPassword, "oldsecret", CapParamEditorStringPassword::rtClass());
    b.inc();
    EXPECT_EQ(b.text()->currentString(), "-");
    b.inc(); // "-" -> "."
    b.next(3);
    for (const std::string& line : b.shown())
        EXPECT_EQ(line.find("oldsecret"), std::string::npos) << line;
    b.next();
    b.next(); // a second leave writes again, the flag only once
    // The flag's write follows the password's. On the second leave the flag has already been
    // cleared, so the password is written alone.
    EXPECT_EQ(b.writes(), (Lines {".", "WiFiPasswordHideUsed=0", "."}));
}

// ---- the time-of-day and date editors ----

// The wall clock replaced for one test: a fixed "now" and the times set.
class FakeClock
{
public:
    // Replaces the process-wide clock with functions that point to this object. Tests declare it
    // before the bench, so it is destroyed after the editor that uses it.
    explicit FakeClock(time_t now)
        : _saved(SystemClock::instance())
        , now(now)
    {
        // The parameter hides the member of the same name, so this-> is needed to read the member,
        // which tests move forward later.
        SystemClock::instance() = {[this] { return this->now; },
            [this](time_t t) {
                // The time is recorded even if the clock then refuses it, so a test can count the
                // attempts.
                set.push_back(t);
                return accept;
            }};
    }
    ~FakeClock() { SystemClock::instance() = _saved; }

private:
    SystemClock _saved;

public:
    time_t now;
    bool accept = true;
    std::vector<time_t> set;
};

// Builds the time in UTC with timegm, so the expected values don't depend on the machine's time
// zone. Years count from 1900 and months from 0 in struct tm.
time_t Utc(int y, int mo, int d, int h, int mi, int s)
{
    struct tm t
    {
    };
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

struct DigitRow
{
    const char* name;
    bool date;
    time_t now;
    // Separators are not stops: in a time two moves reach the tens of the minutes, and in a date
    // five reach the month's ones, six the day's tens and seven the day's ones.
    int moves; // Select Next presses after opening
    int steps; // adjust presses, up when positive
    const char* expected;
};

class ClockDigits : public ::testing::TestWithParam<DigitRow>
{
};

TEST_P(ClockDigits, StepInsideTheirRanges)
{
    const DigitRow& r = GetParam();
    FakeClock clock(r.now);
    Bench b;
    if (r.date)
        b.start(CapParamEditorZonesDate::rtClass(), eParamID_SystemDate);
    else
        b.start(CapParamEditorZonesTimeOfDay::rtClass(), eParamID_SystemTime);
    b.inc();
    b.next(r.moves);
    if (r.steps > 0)
        b.inc(r.steps);
    else
        b.dec(-r.steps);
    EXPECT_EQ(b.text()->currentString(), r.expected);
}

// The range of a digit depends on those around it. The ones of the hours run from 0 to 3 after a
// 2, but to 9 after a 1. The month's ones run from 0 to 2 after a 1, and from 1 to 9 after a 0.
// The day's ones follow the month and leap year: from 28 February they reach 29 in 2024 but wrap
// to 20 in 2023. A step may pass through day 00.
INSTANTIATE_TEST_SUITE_P(ClockEditors, ClockDigits,
    ::testing::Values(
        DigitRow {"HoursOnesAfter2WrapsUp3To0", false, Utc(2024, 5, 17, 23, 5, 0), 1, 1, "20:05 GMT"},
        DigitRow {"HoursOnesAfter2WrapsDown0To3", false, Utc(2024, 5, 17, 20, 5, 0), 1, -1, "23:05 GMT"},
        DigitRow {"HoursOnesAfter1Wraps9To0", false, Utc(2024, 5, 17, 19, 5, 0), 1, 1, "10:05 GMT"},
        DigitRow {"MinutesTensWraps5To0", false, Utc(2024, 5, 17, 12, 55, 0), 2, 1, "12:05 GMT"},
        DigitRow {"MinutesOnesWraps0To9", false, Utc(2024, 5, 17, 12, 50, 0), 3, -1, "12:59 GMT"},
        DigitRow {"MonthOnesAfter1Cycles", true, Utc(2024, 12, 1, 0, 0, 0), 5, 1, "2024/10/01"},
        DigitRow {"MonthOnesAfter0WrapsTo1", true, Utc(2024, 9, 1, 0, 0, 0), 5, 1, "2024/01/01"},
        DigitRow {"FebruaryDayTensTopsAt2", true, Utc(2024, 2, 20, 0, 0, 0), 6, 1, "2024/02/00"},
        DigitRow {"LeapFebruaryReaches29", true, Utc(2024, 2, 28, 0, 0, 0), 7, 1, "2024/02/29"},
        DigitRow {"CommonFebruaryStopsAt28", true, Utc(2023, 2, 28, 0, 0, 0), 7, 1, "2023/02/20"},
        DigitRow {"CenturyLeapFebruaryReaches29", true, Utc(2000, 2, 28, 0, 0, 0), 7, 1, "2000/02/29"},
        DigitRow {"AprilDay30Stays", true, Utc(2024, 4, 30, 0, 0, 0), 7, 1, "2024/04/30"},
        DigitRow {"MayDay30Reaches31", true, Utc(2024, 5, 30, 0, 0, 0), 7, 1, "2024/05/31"}),
    RowName<DigitRow>);

TEST(ClockEditors, TheTimeWalkSkipsTheColonAndEndsAfterTheMinutes)
{
    FakeClock clock(Utc(2024, 5, 17, 12, 34, 0));
    Bench b;
    b.start(CapParamEditorZonesTimeOfDay::rtClass(), eParamID_SystemTime);
    EXPECT_EQ(b.text()->activeChar(), CapParamEditorString::kLeftBackwards);
    b.inc();
    b.next(2);
    EXPECT_EQ(b.text()->activeChar(), 3);
    b.previous();
    EXPECT_EQ(b.text()->activeChar(), 1);
    // The moves go to positions 3 and 4 and then finish. The clock is not set until one more press
    // leaves the editor.
    b.next(3);
    EXPECT_EQ(b.text()->activeChar(), CapParamEditorString::kFinished);
    EXPECT_TRUE(clock.set.empty());
}

TEST(ClockEditors, AnUnchangedEntryLeftLaterKeepsTheClock)
{
    FakeClock clock(Utc(2024, 5, 17, 23, 59, 30));
    Bench b;
    b.start(CapParamEditorZonesTimeOfDay::rtClass(), eParamID_SystemTime);
    clock.now += 20; // time passes before the operator leaves
    b.next();
    // The time set is the clock's own at the moment of leaving, 23:59:50, not the 23:59:30 at
    // which the editor was opened.
    EXPECT_EQ(clock.set, (std::vector<time_t> {Utc(2024, 5, 17, 23, 59, 50)}));
    EXPECT_EQ(b.toList(), (Lines {"sigMultiModeEditComplete", "sigSelectNextButton"}));
}

// Opened a little before midnight, left unchanged after it: the text shown is a minute and a day old.
struct StaleRow
{
    const char* name;
    bool date;
    bool edited; // a digit stepped up and back down: the text is as it was built
};

class StaleEntry : public ::testing::TestWithParam<StaleRow>
{
};

TEST_P(StaleEntry, LeftAfterTheMinuteChangedSetsTheClocksOwnTime)
{
    FakeClock clock(Utc(2024, 5, 17, 23, 59, 50));
    Bench b;
    if (GetParam().date)
        b.start(CapParamEditorZonesDate::rtClass(), eParamID_SystemDate);
    else
        b.start(CapParamEditorZonesTimeOfDay::rtClass(), eParamID_SystemTime);
    if (GetParam().edited) {
        b.inc(2);
        b.dec();
        // A date has eight digits and a time four, so this many moves from the first digit end the
        // walk. The press after the clock moves then commits.
        b.next(GetParam().date ? 8 : 4);
    }
    clock.now += 20;
    b.next();
    // Twenty seconds after 23:59:50 it is already 18 May. Committing the old text would put the
    // clock back to 23:59 or to 17 May.
    EXPECT_EQ(clock.set, (std::vector<time_t> {Utc(2024, 5, 18, 0, 0, 10)}));
}

INSTANTIATE_TEST_SUITE_P(ClockEditors, StaleEntry,
    ::testing::Values(StaleRow {"TimeWalkedPast", false, false}, StaleRow {"DateWalkedPast", true, false},
        StaleRow {"TimeSteppedBack", false, true}, StaleRow {"DateSteppedBack", true, true}),
    RowName<StaleRow>);

TEST(ClockEditors, AnEditedTimeKeepsTheDateAndSecondsOfTheCommit)
{
    FakeClock clock(Utc(2024, 5, 17, 12, 34, 10));
    Bench b;
    b.start(CapParamEditorZonesTimeOfDay::rtClass(), eParamID_SystemTime);
    b.inc(2); // 22:34
    b.next(4);
    clock.now += 5;
    b.next();
    // Hours and minutes come from the edited text. The date and the seconds come from the clock
    // when the editor is left, so 10 + 5 gives 15.
    EXPECT_EQ(clock.set, (std::vector<time_t> {Utc(2024, 5, 17, 22, 34, 15)}));
}

TEST(ClockEditors, HoursAboveTwentyThreeAreRefused)
{
    FakeClock clock(Utc(2024, 5, 17, 19, 0, 0));
    Bench b;
    b.start(CapParamEditorZonesTimeOfDay::rtClass(), eParamID_SystemTime);
    // Raising the tens from 1 to 2 leaves the 9 beside it as it is, so an impossible hour can
    // stand in the text. It is refused when the editor is left.
    b.inc(2); // "29:00": the tens digit raised after the ones digit
    EXPECT_EQ(b.text()->currentString(), "29:00 GMT");
    b.next(4);
    b.next();
    EXPECT_TRUE(clock.set.empty());
}

TEST(ClockEditors, BothKeysCommitTheTextBuiltAtInitialisation)
{
    FakeClock clock(Utc(2024, 5, 17, 12, 34, 0));
    Bench b;
    b.start(CapParamEditorZonesDate::rtClass(), eParamID_SystemDate);
    b.inc(2);
    // The changed year is dropped, the text goes back to the one first built, and the commit
    // happens without a Select Next.
    b.keys({"sigAdjustIncButton", "sigAdjustDecButton", "sigAdjustIncButtonRelease",
        "sigAdjustDecButtonRelease"});
    EXPECT_EQ(b.text()->currentString(), "2024/05/17");
    EXPECT_EQ(clock.set, (std::vector<time_t> {Utc(2024, 5, 17, 12, 34, 0)}));
}

struct DateRow
{
    const char* name;
    const char* text;
    bool legal;
};

class DateCommit : public ::testing::TestWithParam<DateRow>
{
};

TEST_P(DateCommit, AcceptsOnlyRealDatesFrom1970To2036)
{
    time_t out = 0;
    const time_t now = Utc(2024, 5, 17, 8, 9, 10);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CapParamEditorZonesDate::DateFromText(GetParam().text, now, &out), GetParam().legal);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // A refusal must print its message and an accepted date must not. rfind from position 0 tests
    // whether the output starts with the message.
    EXPECT_EQ(printed.rfind("Illegal date is  ", 0) == 0, !GetParam().legal) << printed;
    if (GetParam().legal) {
        struct tm t
        {
        };
        gmtime_r(&out, &t);
        // The text gives just the date. The time of day is carried over from now, here 08:09:10.
        EXPECT_EQ(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec, 8 * 3600 + 9 * 60 + 10);
    }
}

INSTANTIATE_TEST_SUITE_P(ClockEditors, DateCommit,
    ::testing::Values(DateRow {"Last2036", "2036/12/31", true}, DateRow {"First1970", "1970/01/01", true},
        DateRow {"Year2037", "2037/01/01", false}, DateRow {"Year1969", "1969/12/31", false},
        DateRow {"LeapDay2024", "2024/02/29", true}, DateRow {"LeapDay2023", "2023/02/29", false},
        DateRow {"March31", "2024/03/31", true}, DateRow {"Month19", "2024/19/01", false},
        DateRow {"Month00", "2024/00/10", false}, DateRow {"Day00", "2024/05/00", false},
        DateRow {"April31", "2024/04/31", false}),
    RowName<DateRow>);

TEST(ClockEditors, ARefusedClockIsNotRetried)
{
    FakeClock clock(Utc(2024, 5, 17, 12, 34, 0));
    clock.accept = false;
    Bench b;
    b.start(CapParamEditorZonesTimeOfDay::rtClass(), eParamID_SystemTime);
    b.next();
    // The refused attempt is made once, and the editor still leaves and passes the key on to the
    // list.
    EXPECT_EQ(clock.set.size(), 1u);
    EXPECT_EQ(b.toList().back(), "sigSelectNextButton");
}

TEST(SystemClockSeam, UnderARootRecordsTheTimeAndRunsTheRootsHwclock)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directories.
    const std::filesystem::path root
        = std::filesystem::temp_directory_path() / ("zel-clockseam-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "sbin");
    std::filesystem::create_directories(root / "var/lib/zel");
    {
        std::ofstream script(root / "sbin/hwclock");
        script << "#!/bin/sh\necho \"$@\" >> \"$ZEL_SYSROOT/var/lib/zel/hwclock-args\"\n";
    }
    std::filesystem::permissions(root / "sbin/hwclock", std::filesystem::perms::owner_all);
    // Must be set before the clock is: it selects the root, and the script inherits it to find
    // where to write its arguments.
    setenv("ZEL_SYSROOT", root.c_str(), 1);
    EXPECT_TRUE(SystemClock::standard().set(1700000000));
    unsetenv("ZEL_SYSROOT");
    std::ifstream record(root / "var/lib/zel/clock-set");
    std::ifstream args(root / "var/lib/zel/hwclock-args");
    std::string recorded, called;
    std::getline(record, recorded);
    std::getline(args, called);
    EXPECT_EQ(recorded, "1700000000");
    EXPECT_EQ(called, "-w");
    std::filesystem::remove_all(root);
    EXPECT_FALSE(SystemClock::standard().set(1700000000)); // no root: nothing is set
}

} // namespace
