// The editing looks on the LCD stand-in: title and name, enumeration texts, signed forms, the preset
// zones, the octet zones, the string cells with cursor and scrolling, and the look factory.
#include "look_enum_tavin.h"
#include "look_octets_tavin.h"
#include "look_preset_tavin.h"
#include "look_signed_tavin.h"
#include "look_status_io_tavin.h"
#include "look_status_play_tavin.h"
#include "look_string_tavin.h"
#include "look_transport_tavin.h"
#include "lookfactory.h"
#include "lookfixtures.h"

#include "ramtex/ramtexsim.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <typeinfo>

using namespace looktest;
using namespace zel::ui::look::tavin;
using zel::ui::look::CLookFactory;
using zel::ui::look::Look;

namespace {

using looktest::PrintTo;

// Base of the look tests. Its members are destroyed after those of a derived fixture, so models
// and looks kept there can still reach `config` while they are torn down.
class LookTest : public testing::Test
{
protected:
    void SetUp() override { resetLcd(); }

    // A signed parameter that takes any 32-bit value.
    std::unique_ptr<CParam_Signed> signedModel(uint32_t id, int value)
    {
        const auto param = static_cast<eParam_t>(id);
        // Must come before SetValue, so that the model finds a range wide enough for the value.
        config.describe(param, 4, uint32_t(INT_MIN), uint32_t(INT_MAX), 0);
        auto model = std::make_unique<CParam_Signed>(param, &config);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(model->SetValue(value));
        return model;
    }

    ShmPrefix shm;
    MemoryConfig config;
    ConfigAccess access {&config};
};

// ---- title and name

struct TitleRow
{
    const char* name;
    uint32_t id;
    // The two top bytes of the id in decimal, joined by a dot: 0x7d01010a gives 0x7d = 125 and
    // 0x01 = 1, so "125.1".
    const char* title;
};

// Takes WithParamInterface because LookTest already derives from testing::Test. TestWithParam
// would bring in a second copy of that base.
class LookTitle : public LookTest, public testing::WithParamInterface<TitleRow>
{
};

// The name holds the id in decimal, so 0x0201000a appears as "Test33619978". The value 1 appears
// as plain "1" since none of these ids has a special form.
TEST_P(LookTitle, TitleIsTheMenuNumberAndNameTheDisplayName)
{
    auto model = signedModel(GetParam().id, 1);
    CLook_Signed look(model.get());
    look.UpdateLook();
    EXPECT_EQ(windowText(2), GetParam().title);
    EXPECT_EQ(windowText(3), "Test" + std::to_string(GetParam().id));
    EXPECT_EQ(windowText(4), "1");
}

// clang-format off
const TitleRow kTitles[] = {
    {"VideoInput",     0x0201000a, "2.1"},
    {"TransportState", 0x7d01010a, "125.1"},
    {"TopByteZero",    0x0005000a, "0.5"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Titles, LookTitle, testing::ValuesIn(kTitles),
    [](const auto& info) { return std::string(info.param.name); });

// Uses a database parameter with its descriptor removed. The title still appears because it comes
// from the id, while the name falls back to a fixed text.
TEST_F(LookTest, EditingLayoutAndADescriptorlessName)
{
    config.forget(eParamID_VideoInput);
    CParam_Enum model(eParamID_VideoInput, &config);
    CLook_Enum look(&model);
    look.UpdateLook();
    EXPECT_EQ(windowText(2), "2.1");
    EXPECT_EQ(windowText(3), "No String");
    EXPECT_EQ(windowText(4), ""); // no descriptor: an empty value, no crash
    const ramtexsim::Viewport title = ramtexsim::viewport(2);
    const ramtexsim::Viewport name = ramtexsim::viewport(3);
    const ramtexsim::Viewport value = ramtexsim::viewport(4);
    // The three areas meet without overlap: the name starts at column 56, right after the title's
    // 55, and the value line starts at row 211, below the title's 210.
    EXPECT_EQ(std::tie(title.left, title.top, title.right, title.bottom), std::make_tuple(5, 190, 55, 210));
    EXPECT_EQ(std::tie(name.left, name.right), std::make_tuple(56, 311));
    EXPECT_EQ(std::tie(value.top, value.bottom, value.mode), std::make_tuple(211, 231, 0x284u));
}

// ---- enumeration

TEST_F(LookTest, EnumerationShowsTheDescriptorsFirstText)
{
    CParam_Enum model(eParamID_VideoInput, &config);
    ASSERT_TRUE(model.SetValue(7));
    CLook_Enum look(&model);
    look.UpdateLook();
    EXPECT_EQ(windowText(3), "Video Input");
    EXPECT_EQ(windowText(4), "SDI RGB");

    // Counted just before the change, so the check below covers one redraw: a value-only update
    // must reach the display in a single flush.
    const uint64_t flushes = ramtexsim::flushCount();
    ASSERT_TRUE(model.SetValue(10));
    look.UpdateLook_ValueOnly(-1);
    EXPECT_EQ(windowText(4), "Dual Link RGB");
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1);
}

// 0xFFFFFFFF is -1 when read as signed. The old "Zero" must disappear and no number may take its
// place.
TEST_F(LookTest, NegativeEnumerationValueClearsTheLine)
{
    const auto id = static_cast<eParam_t>(0x0a0b000a);
    // The maximum has to be 0xFFFFFFFF, or the model could refuse the value this test is about.
    config.describe(id, 3, 0, 0xFFFFFFFF, 0, {{0, "Zero", ""}});
    CParam_Enum model(id, &config);
    CLook_Enum look(&model);
    look.UpdateLook();
    EXPECT_EQ(windowText(4), "Zero");
    ASSERT_TRUE(model.SetValue(0xFFFFFFFF));
    look.UpdateLook_ValueOnly(5);
    EXPECT_EQ(windowText(4), "");
}

// ---- signed values

struct SignedRow
{
    const char* name;
    uint32_t id;
    int value;
    const char* shown;
};

class SignedLook : public LookTest, public testing::WithParamInterface<SignedRow>
{
};

// The forms match those of the helper's signed text, with one difference: for 0x50050000 the
// helper returns "Not Implemented", while the look leaves the value line empty.
TEST_P(SignedLook, ValueLineTakesTheFormOfTheId)
{
    auto model = signedModel(GetParam().id, GetParam().value);
    CLook_Signed look(model.get());
    look.UpdateLook();
    EXPECT_EQ(windowText(4), GetParam().shown);
}

// clang-format off
const SignedRow kSignedRows[] = {
    {"AudioZero",       0x14010000, 0,    "+0dB"},
    {"AudioThree",      0x14080000, 3,    "+1.5dB"},
    {"AudioMinusSeven", 0x14040000, -7,   "-3.5dB"},
    {"SceneNone",       0x1103000a, 0,    "NONE"},
    {"TakeAuto",        0x1108000a, 0,    "AUTO"},
    {"SceneLetterB",    0x1105000a, 0x42, "B"},
    {"ShotLetterNone",  0x1107000a, 0x40, "NONE"},
    {"Reel7",           0x1100000a, 7,    "007"},
    {"ReelMinus5",      0x1100000a, -5,   "-05"},
    {"NotImplemented",  0x50050000, 9,    ""},
    {"OtherId",         0x06020000, -5,   "-5"},
    {"OtherIdMinimum",  0x06020000, INT_MIN, "-2147483648"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Forms, SignedLook, testing::ValuesIn(kSignedRows),
    [](const auto& info) { return std::string(info.param.name); });

// ---- preset

TEST_F(LookTest, PresetNumberAndStatusAreTwoZones)
{
    // Zone 1 is the number in window 4 and zone 2 the status in window 5. The status stays empty
    // until a text has been set.
    auto model = signedModel(eParamID_PresetRecall, 3);
    CLook_Preset look(model.get());
    look.UpdateLook();
    EXPECT_EQ(windowText(4), "3");
    EXPECT_EQ(windowText(5), "");

    look.SetStatusText("[Loaded]");
    const uint64_t flushes = ramtexsim::flushCount();
    look.UpdateLook_ValueOnly(0);
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1); // number and status in one step
    EXPECT_EQ(windowText(4), "3");
    EXPECT_EQ(windowText(5), "[Loaded]");

    // Compares the whole screen, not just window texts, so a stray pixel drawn for a zone that
    // does not exist would show up.
    const std::vector<uint32_t> before = ramtexsim::screen();
    look.BlankZone(0);
    look.IlluminateZone(3);
    EXPECT_EQ(ramtexsim::screen(), before);

    // With both zones blank, lighting them one at a time shows that each comes back alone and from
    // the text kept by the look, with no new SetStatusText.
    look.BlankZone(1);
    look.BlankZone(2);
    EXPECT_EQ(windowText(4), "");
    EXPECT_EQ(windowText(5), "");
    look.IlluminateZone(2);
    EXPECT_EQ(windowText(4), "");
    EXPECT_EQ(windowText(5), "[Loaded]");
    look.IlluminateZone(1);
    EXPECT_EQ(windowText(4), "3");
}

// ---- octets

class OctetsLook : public LookTest
{
protected:
    // Builds model and look and draws the page. A second call replaces the model first, so the old
    // look points to a destroyed model until it is replaced too and must not be used in between.
    CLook_Octets& page(eParam_t id, uint32_t value)
    {
        model = std::make_unique<CParam_Octets>(id, &config);
        model->SetValue(value);
        look = std::make_unique<CLook_Octets>(model.get());
        look->UpdateLook();
        return *look;
    }
    // Octets sit in windows 5 to 8, so zone n is window n + 4. Window 4 is the whole value line
    // and carries the message for an unset address.
    static std::vector<std::string> octetTexts()
    {
        return {windowText(5), windowText(6), windowText(7), windowText(8)};
    }

    // Declared before `look` so that it is destroyed after it, as the look keeps a pointer to the
    // model.
    std::unique_ptr<CParam_Octets> model;
    std::unique_ptr<CLook_Octets> look;
};

TEST_F(OctetsLook, FourRightAlignedOctets)
{
    page(eParamID_IPAddress, 0x0A000001);
    EXPECT_EQ(octetTexts(), (std::vector<std::string> {" 10.", "  0.", "  0.", "  1"}));
    const ramtexsim::Viewport second = ramtexsim::viewport(6);
    EXPECT_EQ(std::tie(second.left, second.right, second.mode), std::make_tuple(37, 68, 0x288u));

    // A new value redrawn on the page looks as the page drawn afresh with it.
    model->SetValue(0xFFFE0A01);
    // Position 5 stands for the whole value, not for a single octet.
    look->UpdateLook_ValueOnly(5);
    // Keeps the pixels of the redrawn page. Comparing them with a fresh page catches remains of
    // old digits, which the window texts would not show.
    const std::vector<uint32_t> redrawn = ramtexsim::screen();
    page(eParamID_IPAddress, 0xFFFE0A01);
    EXPECT_EQ(octetTexts(), (std::vector<std::string> {"255.", "254.", " 10.", "  1"}));
    EXPECT_EQ(ramtexsim::screen(), redrawn);
}

// Zero shows a message in place of octets for this parameter. Once an address arrives, the update
// has to clear window 4 as well as fill the octet windows.
TEST_F(OctetsLook, UnsetDhcpAddressSaysSo)
{
    page(eParamID_IPAddress, 0);
    EXPECT_EQ(windowText(4), "No DHCP Server");
    model->SetValue(0xC0A80001);
    look->UpdateLook_ValueOnly(5);
    EXPECT_EQ(windowText(4), "");
    EXPECT_EQ(octetTexts(), (std::vector<std::string> {"192.", "168.", "  0.", "  1"}));

    // Another parameter shows 0 as octets.
    const auto other = static_cast<eParam_t>(0x32090200);
    // An id outside the database needs a descriptor of its own. The test shows that the message
    // depends on the parameter and not on the value 0 alone.
    config.describe(other, 7, 0, 0xFFFFFFFF, 0);
    page(other, 0);
    EXPECT_EQ(windowText(4), "");
    EXPECT_EQ(octetTexts(), (std::vector<std::string> {"  0.", "  0.", "  0.", "  0"}));
}

TEST_F(OctetsLook, BlinkingBlanksAndRedrawsOneZone)
{
    CLook_Octets& l = page(eParamID_IPAddress, 0x0A000001);
    l.BlankZone(0); // nothing
    EXPECT_EQ(octetTexts(), (std::vector<std::string> {" 10.", "  0.", "  0.", "  1"}));
    // Zone 2 is window 6, so the second octet disappears and its neighbours keep their text.
    l.BlankZone(2);
    EXPECT_EQ(octetTexts(), (std::vector<std::string> {" 10.", "", "  0.", "  1"}));
    model->SetValue(0x0B000001); // blinking shows the value of the last update
    l.IlluminateZone(2);
    EXPECT_EQ(windowText(6), "  0.");

    // A zone without a window leaves every window alone.
    const std::vector<uint32_t> before = ramtexsim::screen();
    // Positions above 5 and below 0 have no window. The screen must stay the same to the pixel for
    // blanking and for updating.
    l.BlankZone(6);
    l.BlankZone(-1);
    l.UpdateLook_ValueOnly(7);
    EXPECT_EQ(ramtexsim::screen(), before);

    // Zone 5 blanks the whole line at once.
    l.BlankZone(5);
    EXPECT_EQ(ramtexsim::viewport(4).text, "");
    // Row 220 lies in the value line. Column 25 is in the first octet's area, as the second starts
    // at 37, and column 300 is near the right end, so equal colours mean the digits are gone.
    EXPECT_EQ(ramtexsim::pixel(5 + 20, 220), ramtexsim::pixel(300, 220)); // the line is blank
}

// ---- string

class StringLook : public LookTest
{
protected:
    // Puts the text straight into the configuration map, so the model has to read it explicitly
    // before the look draws. A second call destroys the look returned by the first, and with it
    // the reference the caller holds.
    CLook_String& page(const std::string& value)
    {
        config.texts[eParamID_SystemName] = value;
        model = std::make_unique<CParam_String>(eParamID_SystemName, &config);
        model->ReadValueFromConfig();
        look = std::make_unique<CLook_String>(model.get());
        look->UpdateLook();
        return *look;
    }
    // Joins the 20 cell windows, 4 to 23, into one string. Empty cells become "_" so that a
    // character in the wrong cell cannot go unnoticed.
    static std::string cells()
    {
        std::string out;
        for (int k = 0; k < 20; ++k)
            out += windowText(4 + k).empty() ? std::string("_") : windowText(4 + k);
        return out;
    }
    // Gives the cell with the cursor, -1 for none, or 99 for more than one. No row expects 99, so
    // a second cursor fails the test.
    static int cursorCell()
    {
        int cell = -1;
        for (int k = 0; k < 20; ++k)
            if (ramtexsim::viewport(4 + k).cursorShown)
                cell = cell == -1 ? k : 99;
        return cell;
    }

    std::unique_ptr<CParam_String> model;
    std::unique_ptr<CLook_String> look;
};

// Outside editing the value is drawn as one text in window 25, and the cell windows show no
// cursor.
TEST_F(StringLook, PlainValueInOneWindow)
{
    CLook_String& l = page("Studio 4");
    EXPECT_EQ(windowText(3), "System Name");
    EXPECT_EQ(windowText(25), "Studio 4");
    EXPECT_EQ(cursorCell(), -1);
    EXPECT_EQ(widthOfViewPortsChar, 9); // the fixed-width font's cell
    // Window 23 is cell 19. Cells are 10 columns apart, one more than the 9 of the font, so it
    // starts at 5 + 190 = 195.
    EXPECT_EQ(ramtexsim::viewport(23).left, 5 + 19 * 10);

    // Switches to the cells with a cursor, so that the negative position in the next call has
    // something to undo: the value must return to window 25.
    l.UpdateLook_ValueOnly(2);
    l.IlluminateTempChar(-5); // as -1
    EXPECT_EQ(windowText(25), "Studio 4");
    EXPECT_EQ(cursorCell(), -1);
}

struct CellRow
{
    const char* name;
    const char* value;
    // From 0 up this is the character under the cursor. Here -20 and -10 both show the cells
    // without a cursor.
    int pos;
    const char* cells; // "_" for an empty cell
    int cursor; // cell, or -1
};

class StringCells : public StringLook, public testing::WithParamInterface<CellRow>
{
};

// With 20 letters, position 20 is one past the last cell, so the text scrolls by one: cells start
// at B, and the cursor stands in the empty cell 19. Position 300 is treated as 20.
TEST_P(StringCells, CellsAndCursor)
{
    CLook_String& l = page(GetParam().value);
    l.UpdateLook_ValueOnly(GetParam().pos);
    EXPECT_EQ(cells(), GetParam().cells);
    EXPECT_EQ(cursorCell(), GetParam().cursor);
    // Window 25 covers the same line as the cells, so it must hold no text while they are in use.
    EXPECT_EQ(windowText(25), "");
}

// clang-format off
const CellRow kCellRows[] = {
    {"ThreeLetters",       "abc",                  1,   "abc_________________", 1},
    {"WholeValueBlinks",   "abc",                  -20, "abc_________________", -1},
    {"NoCursorYet",        "abc",                  -10, "abc_________________", -1},
    {"AfterTheValue",      "abc",                  3,   "abc_________________", 3},
    {"LastCell",           "ABCDEFGHIJKLMNOPQRST", 19,  "ABCDEFGHIJKLMNOPQRST", 19},
    {"ScrollsAtTwenty",    "ABCDEFGHIJKLMNOPQRST", 20,  "BCDEFGHIJKLMNOPQRST_", 19},
    {"PastTwentyAsTwenty", "ABCDEFGHIJKLMNOPQRST", 300, "BCDEFGHIJKLMNOPQRST_", 19},
    {"LongValueCut",       "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, "ABCDEFGHIJKLMNOPQRST", 0},
    {"AccentedLetter",     "Caf\xc3\xa9",          3,   "Caf\x82________________", 3},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Cells, StringCells, testing::ValuesIn(kCellRows),
    [](const auto& info) { return std::string(info.param.name); });

// Position 3 is window 4 + 3 = 7. Each blink call flips the cursor, so the first hides it and the
// second shows it again.
TEST_F(StringLook, CursorBlinksInItsCellOnly)
{
    CLook_String& l = page("abcdef");
    l.UpdateLook_ValueOnly(3);
    ASSERT_TRUE(ramtexsim::viewport(7).cursorShown);
    l.cursorBlink(3);
    // Blinking also selects the cell's window. The loop below relies on this to see where an odd
    // position ended up.
    EXPECT_EQ(ramtexsim::currentViewport(), 7);
    EXPECT_FALSE(ramtexsim::viewport(7).cursorShown);
    l.cursorBlink(3);
    EXPECT_TRUE(ramtexsim::viewport(7).cursorShown);

    // Positions outside the cells blink nothing outside them.
    for (int pos : {-30, -1, 25, 1000}) {
        l.cursorBlink(pos);
        EXPECT_GE(ramtexsim::currentViewport(), 4) << pos;
        EXPECT_LE(ramtexsim::currentViewport(), 23) << pos;
    }

    // Scrolled by one, position 20 is the last cell.
    page("ABCDEFGHIJKLMNOPQRST").UpdateLook_ValueOnly(20);
    // Uses `look` and not `l`, because the page() call above replaced the look that `l` referred
    // to.
    EXPECT_EQ(look->ScrollOffset(), 1);
    look->cursorBlink(20);
    // Position 20 less the scroll offset 1 is cell 19, which is window 23.
    EXPECT_EQ(ramtexsim::currentViewport(), 23);
    EXPECT_FALSE(ramtexsim::viewport(23).cursorShown);
}

TEST_F(StringLook, CharactersAndTextsComeFromTheModel)
{
    CLook_String& l = page("Caf\xc3\xa9");
    // Positions count displayed characters, not UTF-8 bytes: the accented letter takes two bytes
    // in the configuration but is the single character 3.
    EXPECT_EQ(l.GetCharOfString(3), '\x82');
    // The end of the text, a position past the cells and a negative one all give NUL, so a caller
    // need not check the range first.
    EXPECT_EQ(l.GetCharOfString(4), '\0');
    EXPECT_EQ(l.GetCharOfString(21), '\0');
    EXPECT_EQ(l.GetCharOfString(-1), '\0');
    // GetValueString gets no size, so the buffer must have the length the look declares.
    char text[CLook_String::kValueBytes];
    l.GetValueString(text);
    EXPECT_STREQ(text, "Caf\x82");

    l.BlankString();
    EXPECT_EQ(windowText(25), "");
    // Draws this one character into the blanked window 25. IlluminateString then brings back the
    // full text, which blanking did not discard.
    l.IlluminateChar(3);
    EXPECT_EQ(windowText(25), "\x82");
    l.IlluminateString();
    EXPECT_EQ(windowText(25), "Caf\x82");

    // Texts handed over by the capsule, UTF-8 or code page 437, show in code page 437.
    l.SetParamValueChars("07:00:00:00");
    l.DrawValue();
    EXPECT_EQ(windowText(25), "07:00:00:00");
    // The two parts are joined into one text, and the accented letters of the first are converted
    // from UTF-8.
    l.SetParamValueChars("\xc3\xa9t\xc3\xa9", " 1");
    EXPECT_FALSE(_bDoubleWide);
    l.IlluminateString();
    EXPECT_EQ(windowText(25), "\x82t\x82 1");
    l.SetParamValueChars_Wide("\x82");
    // The flag lives outside the look object and tells which setter ran last: the plain one leaves
    // it false, the wide one sets it. The byte given here is already code page 437 and stays as it
    // is.
    EXPECT_TRUE(_bDoubleWide);
    l.IlluminateString();
    EXPECT_EQ(windowText(25), "\x82");
}

// A look without a model reports this on standard output and leaves the screen alone. Asking it
// for a character gives NUL.
TEST_F(StringLook, WithoutAModelNothingIsDrawn)
{
    CLook_String l(nullptr);
    const std::vector<uint32_t> before = ramtexsim::screen();
    testing::internal::CaptureStdout();
    l.UpdateLook();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "_pParam is NULL\n");
    EXPECT_EQ(ramtexsim::screen(), before);
    EXPECT_EQ(l.GetCharOfString(0), '\0');
}

// ---- factory

struct FactoryRow
{
    const char* name;
    // A function and not a finished model, because the rows exist before the test's configuration
    // does. Some rows also set the transport state here, just before they build the model.
    std::function<CParam*(Config*)> model;
    const std::type_info* look; // null: no look
};

class Factory : public LookTest, public testing::WithParamInterface<FactoryRow>
{
};

// The same model class can lead to different looks: with transport state 2 or 20 a status model
// gets the IO look, with 3 the play look.
TEST_P(Factory, LookClassPerModelClass)
{
    // The starting state for the rows. It is set before the model is created so that a row can
    // still replace it.
    config.numbers[eParamID_TransportState] = 2;
    // Declared before the look, so the look is destroyed first.
    std::unique_ptr<CParam> model(GetParam().model(&config));
    std::unique_ptr<Look> look(CLookFactory::CreateInstance(model.get()));
    if (!GetParam().look) {
        EXPECT_EQ(look, nullptr);
        return;
    }
    ASSERT_NE(look, nullptr);
    // typeid of the dereferenced pointer names the object's actual class, so a class derived from
    // the expected one would not pass.
    EXPECT_EQ(typeid(*look), *GetParam().look);
}

template <class Model> std::function<CParam*(Config*)> make(eParam_t id)
{
    // Captures the id by value, since the returned function is called long after make() has ended.
    // The caller owns the new model.
    return [id](Config* c) { return new Model(id, c); };
}

// clang-format off
const FactoryRow kFactoryRows[] = {
    {"StatusInRecord",   make<CStatusModeParam>(eParamID_TransportState), &typeid(CLook_Status_IO)},
    {"StatusInPlay",     [](Config* c) { static_cast<MemoryConfig*>(c)->numbers[eParamID_TransportState] = 3; return new CStatusModeParam(eParamID_TransportState, c); }, &typeid(CLook_Status_Play)},
    {"StatusShutDown",   [](Config* c) { static_cast<MemoryConfig*>(c)->numbers[eParamID_TransportState] = 20; return new CStatusModeParam(eParamID_TransportState, c); }, &typeid(CLook_Status_IO)},
    {"Transport",        make<CTransportModeParam>(eParamID_TransportState), &typeid(CLook_Transport)},
    {"Octets",           make<CParam_Octets>(eParamID_IPAddress),            &typeid(CLook_Octets)},
    {"Signed",           make<CParam_Signed>(eParamID_ReelNumber),           &typeid(CLook_Signed)},
    {"String",           [](Config* c) { return new CParam_String(eParamID_SystemName, c); }, &typeid(CLook_String)},
    {"EnumerationHasNone", make<CParam_Enum>(eParamID_VideoInput),           nullptr},
    {"NullModel",        [](Config*) -> CParam* { return nullptr; },         nullptr},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Classes, Factory, testing::ValuesIn(kFactoryRows),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
