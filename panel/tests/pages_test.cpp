// The transport page and the status pages on the LCD stand-in: the clip line, the slot windows, the reel,
// the timecode redrawn only on a change, and the status lines with their right-hand windows.
#include "look_enum_tavin.h"
#include "look_octets_tavin.h"
#include "look_preset_tavin.h"
#include "look_signed_tavin.h"
#include "look_status_interval_record_tavin.h"
#include "look_status_io_tavin.h"
#include "look_status_play_tavin.h"
#include "look_status_timecode_tavin.h"
#include "look_transport_tavin.h"
#include "lookfixtures.h"

#include "mirex/shmstring.h"
#include "paramstore/paramstore.h"
#include "productid/cproductid.h"
#include "ramtex/ramtexsim.h"

#include <gtest/gtest.h>

#include <memory>

using namespace looktest;
using namespace zel::ui::look::tavin;

namespace {

using looktest::PrintTo;

// The bit of the alarm mask that makes the transport page treat the medium as unformatted.
constexpr unsigned kUnformatted = 0x00800000;

class PageTest : public testing::Test
{
protected:
    void SetUp() override { resetLcd(); }

    ShmPrefix shm;
    MemoryConfig config;
    ConfigAccess access {&config};
};

// ---- transport page

class TransportPage : public PageTest
{
protected:
    void SetUp() override
    {
        // The display is reset before the page exists, so that nothing the page sets up on it is
        // wiped afterwards.
        PageTest::SetUp();
        model = std::make_unique<CTransportModeParam>(eParamID_TransportState, &config);
        page = std::make_unique<CLook_Transport>(model.get());
    }

    // The recorder's current timecode string, as the recorder publishes it.
    ShmString& recorder()
    {
        // Created on first use, so that a test can first look at the page with no recorder
        // present. The check is an EXPECT because ASSERT needs a function returning void.
        if (!_recorder) {
            _recorder = std::make_unique<ShmString>(shm.name("/mox_currentTimecode").c_str());
            EXPECT_TRUE(_recorder->create(64));
        }
        return *_recorder;
    }

    // The page works on the model's address; declared after it, the page is destroyed first.
    std::unique_ptr<CTransportModeParam> model;
    std::unique_ptr<CLook_Transport> page;

private:
    std::unique_ptr<ShmString> _recorder;
};

// The expected text is compared byte by byte in the display's code page, so an accented letter
// that takes two bytes in the configuration is one byte here.
struct ClipRow
{
    const char* name;
    const char* clip;
    unsigned loading;
    unsigned alarms;
    const char* shown; // code page 437
};

class ClipLine : public TransportPage, public testing::WithParamInterface<ClipRow>
{
};

// Loading wins over the alarm, and the alarm over the name; an empty name gives "N/A". From a
// name, a lower-case .mov or .mxf at the very end is dropped once, so "A.mov.mov" leaves "A.mov",
// and 16 characters remain at most. The limit applies after the conversion to the code page: the
// accented letter counts as one, and 15 more letters, B to P, follow it.
TEST_P(ClipLine, ShowsTheClipOrTheMediumsState)
{
    config.texts[eParamID_ClipName] = GetParam().clip;
    config.numbers[eParamID_MediaLoading] = GetParam().loading;
    config.numbers[eParamID_SystemAlarmMask] = GetParam().alarms;
    page->UpdateLook();
    EXPECT_EQ(windowText(3), GetParam().shown);
}

// clang-format off
const ClipRow kClipRows[] = {
    {"Loading",             "A001.mov",                1, 0,            "Loading"},
    {"LoadingBeforeAlarm",  "A001.mov",                1, kUnformatted, "Loading"},
    {"Unformatted",         "A001.mov",                0, kUnformatted, "Unformatted"},
    {"NoClip",              "",                        0, 0,            "N/A"},
    {"MovCut",              "ABCDEFGHIJKLMNO.mov",     0, 0,            "ABCDEFGHIJKLMNO"},
    {"MxfCut",              "A001.mxf",                0, 0,            "A001"},
    {"UpperCaseMovKept",    "A001.MOV",                0, 0,            "A001.MOV"},
    {"OtherExtensionKept",  "A001.mov.bak",            0, 0,            "A001.mov.bak"},
    {"LastDotDecides",      "A.mov.mov",               0, 0,            "A.mov"},
    {"SixteenBytes",        "ABCDEFGHIJKLMNOPQRST",    0, 0,            "ABCDEFGHIJKLMNOP"},
    {"AccentTakesOneByte",  "\xc3\xa9" "BCDEFGHIJKLMNOPQRS", 0, 0,      "\x82" "BCDEFGHIJKLMNOP"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Clips, ClipLine, testing::ValuesIn(kClipRows),
    [](const auto& info) { return std::string(info.param.name); });

// The name in the configuration stays the same throughout. A page that redrew the line only when
// the name changes would therefore keep showing "Loading" at the end.
TEST_F(TransportPage, ClipNameReturnsWhenLoadingEnds)
{
    config.texts[eParamID_ClipName] = "A001.mov";
    page->UpdateLook();
    config.numbers[eParamID_MediaLoading] = 1;
    page->UpdateLook();
    EXPECT_EQ(windowText(3), "Loading");
    config.numbers[eParamID_MediaLoading] = 0;
    page->UpdateLook();
    EXPECT_EQ(windowText(3), "A001");
}

// One row sets slot, fill level and alarms together and expects the text of two windows, the
// medium in window 4 and the fill level in window 6.
struct SlotRow
{
    const char* name;
    unsigned slot;
    unsigned available;
    unsigned alarms;
    const char* media;
    const char* usage;
};

class SlotWindows : public TransportPage, public testing::WithParamInterface<SlotRow>
{
};

// Slot 0 blanks out both windows with "N/A", whatever the fill level says. The level stops at 99,
// so 150 is shown as "99%" and never needs a fourth character. An unformatted medium keeps its
// slot name, but its level becomes "---".
TEST_P(SlotWindows, MediumAndFillLevel)
{
    config.numbers[eParamID_SelectedSlot] = GetParam().slot;
    config.numbers[eParamID_MediaAvailable] = GetParam().available;
    config.numbers[eParamID_SystemAlarmMask] = GetParam().alarms;
    page->UpdateLook();
    EXPECT_EQ(windowText(4), GetParam().media);
    EXPECT_EQ(windowText(6), GetParam().usage);
}

// clang-format off
const SlotRow kSlotRows[] = {
    {"NoSlot",      0, 42,  0,            "N/A", "N/A"},
    {"Slot1",       1, 42,  0,            "S1",  "42%"},
    {"Full",        4, 150, 0,            "D2",  "99%"},
    {"Unformatted", 2, 42,  kUnformatted, "S2",  "---"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Slots, SlotWindows, testing::ValuesIn(kSlotRows),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransportPage, LayoutAndReel)
{
    config.texts[eParamID_VolumeName] = "Untitled";
    page->UpdateLook();
    EXPECT_EQ(windowText(5), "Reel Untitled");
    struct Expected
    {
        int window, left, top, right, bottom;
        unsigned mode;
    };
    // Edges are inclusive, so neighbours meet without gap or overlap: window 3 ends at 235 and
    // window 4 starts at 236, window 4 ends at 270 and window 6 starts at 271, window 5 ends at 80
    // and window 7 starts at 81. When one edge moves, its neighbour's has to move with it. Mode
    // 648 is 0x288, which the right-hand windows of the status pages have too.
    for (const Expected& e : {Expected {3, 5, 190, 235, 210, 640}, Expected {4, 236, 190, 270, 210, 648},
             Expected {6, 271, 190, 311, 210, 648}, Expected {5, 5, 211, 80, 231, 640},
             Expected {7, 81, 211, 311, 231, 648}}) {
        const ramtexsim::Viewport v = ramtexsim::viewport(e.window);
        // Compares the five values in one go; the window number in the message tells which row
        // failed.
        EXPECT_EQ(std::tie(v.left, v.top, v.right, v.bottom, v.mode),
            std::tie(e.left, e.top, e.right, e.bottom, e.mode))
            << "window " << e.window;
    }
}

TEST_F(TransportPage, TimecodeIsRedrawnOnlyWhenItChanges)
{
    page->UpdateLook();
    EXPECT_EQ(windowText(7), ""); // no recorder: blank
    // The counter runs on through the whole test, so each step compares with a value taken just
    // before it. An unchanged number means that nothing was sent to the display.
    uint64_t flushes = ramtexsim::flushCount();
    page->UpdateLookTimecode();
    EXPECT_EQ(ramtexsim::flushCount(), flushes);

    // The page was built and drawn before the recorder's string existed; it has to find the string
    // on a later update.
    recorder().set("01:00:00:00");
    page->UpdateLookTimecode();
    EXPECT_EQ(windowText(7), "01:00:00:00");
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1);

    // Five updates with the same text must not flush once.
    flushes = ramtexsim::flushCount();
    for (int i = 0; i < 5; ++i)
        page->UpdateLookTimecode();
    EXPECT_EQ(ramtexsim::flushCount(), flushes);

    // The string is longer than the page shows: 11 characters of timecode, a blank and "and" make
    // the 15 that remain.
    recorder().set("01:00:00:01 and more");
    page->UpdateLookTimecode();
    EXPECT_EQ(windowText(7), "01:00:00:01 and"); // at most 15 characters
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1);

    // A full redraw draws the four texts in one step and leaves an unchanged timecode alone.
    flushes = ramtexsim::flushCount();
    page->UpdateLook();
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1);
}

// ---- status pages

class StatusPage : public PageTest
{
protected:
    // The numbers are chosen so that each list gives a text the tests can name; a test changes or
    // forgets single entries before it updates its page.
    void SetUp() override
    {
        PageTest::SetUp();
        config.numbers[eParamID_InputFormat] = 3; // 1080i59.94
        config.numbers[eParamID_RecordFormat] = 4; // 1080i59.94
        config.numbers[eParamID_EncodeType] = 1; // ProRes 422 HQ, short HQ
        config.numbers[eParamID_VideoInput] = 8; // SDI YCbCr, short YCC
        config.numbers[eParamID_AudioInput] = 2; // short ANA
    }

    // The encode-type suffix this unit shows (the product comes from the environment).
    static std::string encodeSuffix(const std::string& text, const std::string& alt)
    {
        const CProductID product;
        // The first product shows the long text, the next two the short one, and any other product
        // none, which leaves just the blank after the record format. The tests build their
        // expectation with this, so they hold on whichever product the environment names.
        return product.isTavin() ? text : product.isMarl() || product.isOstrel() ? alt : "";
    }

    // Constructed before SetUp fills in the numbers, so the pages depend on values read later, at
    // their update.
    CStatusModeParam model {eParamID_TransportState, &config};
};

TEST_F(StatusPage, InputOutputLinesAndSourcesAtTheRight)
{
    CLook_Status_IO page(&model);
    page.UpdateLook();
    EXPECT_EQ(windowText(3), "IN  1080i59.94");
    EXPECT_EQ(windowText(4), "REC 1080i59.94 " + encodeSuffix("ProRes 422 HQ", "HQ"));
    EXPECT_EQ(windowText(5), "YCC");
    EXPECT_EQ(windowText(6), "ANA");
    for (int window : {5, 6}) {
        const ramtexsim::Viewport v = ramtexsim::viewport(window);
        EXPECT_EQ(v.right, 311) << window;
        EXPECT_EQ(v.mode, 0x288u) << window;
        EXPECT_EQ(v.font, "Arial_Narrow_14x18") << window;
        EXPECT_EQ(ramtexsim::viewport(window - 2).right + 1, v.left) << window;
    }

    // A change of the encode type alone rebuilds the record line with the current record format.
    config.numbers[eParamID_EncodeType] = 2;
    page.UpdateLook();
    EXPECT_EQ(windowText(4), "REC 1080i59.94 " + encodeSuffix("ProRes 422 LT", "LT"));

    // Nothing changed: the same four texts are written again, in one step.
    const uint64_t flushes = ramtexsim::flushCount();
    // Unlike the timecode of the transport page, these lines are flushed on every update, changed
    // or not, but all four in a single flush.
    page.UpdateLook();
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1);
    EXPECT_EQ(windowText(3), "IN  1080i59.94");
    EXPECT_EQ(windowText(5), "YCC");
}

TEST_F(StatusPage, InputLineKeepsItsLabelWhenTheTextStaysEmpty)
{
    // With the entry forgotten the format has no text, and only the label with its two blanks is
    // left.
    config.forget(eParamID_InputFormat);
    CLook_Status_IO page(&model);
    page.UpdateLook();
    EXPECT_EQ(windowText(3), "IN  ");
    // A second update with the text still empty must neither drop the label nor add it twice.
    page.UpdateLook();
    EXPECT_EQ(windowText(3), "IN  ");
}

TEST_F(StatusPage, PlayLines)
{
    // The media line joins the format with the short codec name, "HQ" and not "ProRes 422 HQ", on
    // every product; encodeSuffix plays no part here.
    config.numbers[eParamID_MediaFormat] = 3; // 1080i59.94
    config.numbers[eParamID_MediaDecodeType] = 1; // short HQ
    config.numbers[eParamID_VideoOutConvert] = 4; // Cropped 4K
    CLook_Status_Play page(&model);
    page.UpdateLook();
    EXPECT_EQ(windowText(3), "MEDIA 1080i59.94 HQ");
    EXPECT_EQ(windowText(4), "OUT CONV Cropped 4K");

    config.forget(eParamID_MediaDecodeType);
    page.UpdateLook();
    EXPECT_EQ(windowText(3), "MEDIA 1080i59.94 "); // an empty suffix leaves the blank
}

TEST_F(StatusPage, IntervalRecordLines)
{
    // Both numbers appear as they are stored, the 60 without a unit or conversion.
    config.numbers[eParamID_RecordInterval] = 5;
    config.numbers[eParamID_RecordIntervalTime] = 60;
    CLook_Status_Interval_Record page(&model);
    page.UpdateLook();
    EXPECT_EQ(windowText(3), "Interval Record Enabled");
    EXPECT_EQ(windowText(4), "Interval Frames: 5  Time: 60");
}

TEST_F(StatusPage, TimecodeSourceAndRunningTimecode)
{
    config.numbers[eParamID_TimecodeIn] = 2; // LTC
    CLook_Status_Timecode page(&model);
    page.UpdateLook();
    EXPECT_EQ(windowText(3), "TC In");
    EXPECT_EQ(windowText(4), "LTC");
    EXPECT_EQ(ramtexsim::viewport(4).right, 311);
    EXPECT_EQ(windowText(5), ""); // no recorder yet

    // This page reads a different string from the transport page, the input timecode. It is
    // created only after the first update, so the page must pick it up while already on display.
    ShmString recorder(shm.name("/mox_inputTimecode").c_str());
    ASSERT_TRUE(recorder.create(64));
    recorder.set("10:20:30:40 and five");
    // Taken after the string is set and right before the update, so the one flush counted belongs
    // to the timecode line.
    const uint64_t flushes = ramtexsim::flushCount();
    page.UpdateLookTimecode();
    EXPECT_EQ(ramtexsim::flushCount(), flushes + 1); // the timecode line only, in one step
    EXPECT_EQ(windowText(5), "10:20:30:40 and"); // at most 15 characters
    EXPECT_EQ(windowText(4), "LTC");
}

// ---- longest texts: every window a page defines shows its longest text whole

// The parameters of the configuration and media menus whose descriptor has one of the types.
std::vector<const ParamDescriptor*> menuParams(std::initializer_list<int> types)
{
    // Walks the configuration groups and then the media groups. An id without a descriptor is
    // skipped, and a parameter that belongs to several groups appears once for each, which costs
    // the callers time but does no harm.
    std::vector<const ParamDescriptor*> out;
    std::vector<int> groups = GetConfigParamGroups();
    for (int group : GetMediaParamGroups())
        groups.push_back(group);
    for (int group : groups)
        for (eParam_t id : GetParamGroup(group, false))
            if (const ParamDescriptor* d = GetDescriptor(id))
                if (std::find(types.begin(), types.end(), int(d->GetType())) != types.end())
                    out.push_back(d);
    return out;
}

using Cut = std::vector<std::string>;

TEST_F(PageTest, EveryEnumerationEntryOfTheMenusIsShownWholeWithTitleAndName)
{
    const std::vector<const ParamDescriptor*> params = menuParams({3});
    // Without this guard an empty selection would skip the loop and the test would pass having
    // checked nothing.
    ASSERT_GT(params.size(), 40u);
    for (const ParamDescriptor* d : params) {
        const eParam_t id = eParam_t(d->GetID());
        for (const EnumValueDescriptor& entry : d->GetEnumValues()) {
            config.numbers[id] = entry.GetValue();
            // Model and page are new for every entry, so no text of the entry before can hide a
            // cut one.
            CParam_Enum model(id, &config);
            CLook_Enum look(&model);
            look.UpdateLook();
            // An empty list means that no window lost part of its text; on a failure the list and
            // the entry's name tell what has grown too long.
            EXPECT_EQ(cutWindows(), Cut {}) << d->GetName() << " = " << entry.GetText();
        }
    }
}

TEST_F(PageTest, TheMenusNumbersAreShownWholeAtBothEndsOfTheirRange)
{
    for (const ParamDescriptor* d : menuParams({4, 6})) {
        const eParam_t id = eParam_t(d->GetID());
        // The ends suffice, because a decimal number is longest at one of them, through its digits
        // or its minus sign. The message prints the value as signed, since a negative minimum is
        // held in an unsigned number.
        for (uint32_t value : {d->GetMin(), d->GetMax()}) {
            config.numbers[id] = value;
            CParam_Signed model(id, &config);
            CLook_Signed look(&model);
            look.UpdateLook();
            EXPECT_EQ(cutWindows(), Cut {}) << d->GetName() << " = " << int32_t(value);
        }
    }
}

// Three-digit octets keep their dot in the 32-pixel zones.
TEST_F(PageTest, AddressesWithThreeDigitOctetsAreShownWhole)
{
    const std::vector<const ParamDescriptor*> params = menuParams({7, 8, 10});
    ASSERT_FALSE(params.empty());
    // The first value has four octets of 255, the widest case; the others mix three-digit octets
    // with short ones, as 0xC0A8000B does with 192, 168, 0 and 11.
    for (const ParamDescriptor* d : params)
        for (uint32_t value : {0xFFFFFFFFu, 0xC0A8000Bu, 0xFFFFFF00u}) {
            CParam_Octets model(int(d->GetID()), &config);
            // Set in the model directly; nothing is stored in the configuration, so the
            // parameter's own range does not come into play.
            model.SetValue(value);
            CLook_Octets look(&model);
            look.UpdateLook();
            EXPECT_EQ(cutWindows(), Cut {}) << d->GetName() << " = " << std::hex << value;
        }
}

TEST_F(PageTest, PresetNumbersAndStatusesAreShownWhole)
{
    const ParamDescriptor* recall = GetDescriptor(eParamID_PresetRecall);
    ASSERT_NE(recall, nullptr);
    // The highest preset number stands for the longest one and is combined with each status text.
    config.numbers[eParamID_PresetRecall] = recall->GetMax();
    CParam_Signed model(eParamID_PresetRecall, &config);
    for (const char* status : {"[Up=Recall]", "[Up=Store]", "[Done]", "[Failed]", "[Empty]"}) {
        CLook_Preset look(&model);
        // The status has to be set before the full draw, which puts it on the display. The value
        // alone is then drawn over it, and the windows must be whole after both steps.
        look.SetStatusText(status);
        look.UpdateLook();
        look.UpdateLook_ValueOnly(0);
        EXPECT_EQ(cutWindows(), Cut {}) << status;
    }
}

// Each list of the status pages at its longest entry, the others at their first.
TEST_F(PageTest, StatusPagesShowEveryFormatSourceAndCodecWhole)
{
    CStatusModeParam model(eParamID_TransportState, &config);
    // The pages are checked in the recording state; the state stays fixed while the lists below
    // change.
    config.numbers[eParamID_TransportState] = eTransportState_Record;
    for (eParam_t id : {eParamID_InputFormat, eParamID_RecordFormat, eParamID_EncodeType, eParamID_VideoInput,
             eParamID_AudioInput, eParamID_TimecodeIn}) {
        const ParamDescriptor* d = GetDescriptor(id);
        ASSERT_NE(d, nullptr);
        for (const EnumValueDescriptor& entry : d->GetEnumValues()) {
            // Both pages are drawn for every entry, even where a page does not use the parameter.
            // The inner blocks end the first page before the second takes over the same display.
            config.numbers[id] = entry.GetValue();
            {
                CLook_Status_IO page(&model);
                page.UpdateLook();
                EXPECT_EQ(cutWindows(), Cut {}) << d->GetName() << " = " << entry.GetText();
            }
            {
                CLook_Status_Timecode page(&model);
                page.UpdateLook();
                EXPECT_EQ(cutWindows(), Cut {}) << d->GetName() << " = " << entry.GetText();
            }
        }
        // Takes the entry out again so that the next list is varied alone. It is erased and not
        // forgotten, because a forgotten parameter has no text at all and would make the lines
        // shorter than they can be.
        config.numbers.erase(id);
    }
}

TEST_F(TransportPage, SlotFillLevelAndTimecodeAreShownWhole)
{
    // The minus sign makes this the longest timecode, 12 characters, still below the 15 at which
    // the page cuts.
    recorder().set("-23:59:59:29");
    // Fifteen combinations on one page object, so each is drawn over the one before. The timecode
    // stays the same and is left standing after the first round, yet its window is checked every
    // time.
    for (unsigned slot : {0u, 1u, 2u, 3u, 4u})
        for (unsigned available : {0u, 99u, 100u}) {
            config.numbers[eParamID_SelectedSlot] = slot;
            config.numbers[eParamID_MediaAvailable] = available;
            page->UpdateLook();
            page->UpdateLookTimecode();
            EXPECT_EQ(cutWindows(), Cut {}) << slot << " " << available;
        }
}

} // namespace
