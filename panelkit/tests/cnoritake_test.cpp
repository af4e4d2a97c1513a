// The VFD driver on a simulated module: command bytes, text measure and alignment, the input-buffer
// handshake, refused windows and a window that cannot be had.
#include "cnoritake.h"
#include "zel/hw/simvfdmodule.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using zel::hw::SimVfdModule;
using zel::ui::look::CNoritake;
using Bytes = std::vector<uint8_t>;

namespace {

// Comparing hex strings makes a failed expectation show the two byte sequences as readable text.
std::string hex(const Bytes& bytes)
{
    std::string out;
    // Two digits, a blank and the terminator.
    char text[4];
    for (const uint8_t byte : bytes) {
        std::snprintf(text, sizeof text, "%02X ", byte);
        out += text;
    }
    return out;
}

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A driver on a fresh simulated module, with the process-wide state as at load and waits that only
// record what was asked; the record starts after construction.
class VfdTest : public testing::Test
{
protected:
    // The order matters: the driver takes its window and wait function in the constructor, so the
    // platform must be in place first. Construction itself writes and waits, so both records are
    // emptied last.
    void SetUp() override
    {
        CNoritake::processState() = {};
        CNoritake::SetPlatform(
            {[this](std::string*) { return _module; }, [this](int us) { _waits.push_back(us); }});
        _display = std::make_unique<CNoritake>();
        _module->clearRecord();
        _waits.clear();
    }
    void TearDown() override
    {
        // The driver goes first, then the platform functions, which hold a pointer to this fixture
        // and must not outlive it. Resetting the state keeps brightness and windows from leaking
        // into the next test.
        _display.reset();
        CNoritake::SetPlatform({});
        CNoritake::processState() = {};
    }
    // The 0L start makes the sum a long.
    long waited() const { return std::accumulate(_waits.begin(), _waits.end(), 0L); }
    // Defines window 1 one line high and selects it, then forgets the bytes.
    void useWindow(int width)
    {
        _display->UserWindowDefine(1, 0, 0, width, 1);
        _display->CurrentWindowSelect(1);
        _module->clearRecord();
    }

    // Shared with the driver, so a test can inspect the module while the driver writes to it.
    std::shared_ptr<SimVfdModule> _module = std::make_shared<SimVfdModule>();
    std::vector<int> _waits;
    std::unique_ptr<CNoritake> _display;
};

TEST_F(VfdTest, ConstructionResetsAndInitialisesTheModule)
{
    // SetUp has already constructed a driver, which used up the first brightness call. Resetting
    // the state makes this construction the first one again.
    CNoritake::processState() = {};
    _display.reset();
    _display = std::make_unique<CNoritake>();
    EXPECT_TRUE(_display->IsInitialized());
    EXPECT_EQ(_display->GetDisplayType(), 0);
    // Register 16 is the reset line, 18 the data. Brightness 8 appears twice: once from
    // ResetDevice and once from Init after 1B 40. The second comes from the saved -1, which is
    // also sent as 8.
    const std::vector<SimVfdModule::Write> expected {{16, 0}, {16, 1}, {18, 0x1F}, {18, 0x58}, {18, 0x08},
        {18, 0x1B}, {18, 0x40}, {18, 0x1F}, {18, 0x58}, {18, 0x08}};
    EXPECT_EQ(_module->writes(), expected);
    EXPECT_EQ(_waits, (std::vector<int> {5000, 100000}));
    EXPECT_FALSE(_module->inReset());
}

TEST_F(VfdTest, ResetWithInverseVideoInvertsBeforeTheBrightness)
{
    // Setting the flag sends nothing, so the expected list starts with the reset writes.
    _display->SetInverseVideoFlag(true);
    _display->ResetDevice();
    const std::vector<SimVfdModule::Write> expected {
        {16, 0}, {16, 1}, {18, 0x1F}, {18, 0x72}, {18, 0x01}, {18, 0x1F}, {18, 0x58}, {18, 0x08}};
    EXPECT_EQ(_module->writes(), expected);
    EXPECT_EQ(_waits, (std::vector<int> {5000, 100000}));
}

struct BytesRow
{
    const char* name;
    // Run on a driver whose record is empty, so a row lists only the bytes of its own calls.
    std::function<void(CNoritake&)> draw;
    Bytes bytes;
};

// Names the row in failure messages, in place of a dump of the function object and the bytes.
void PrintTo(const BytesRow& row, std::ostream* os)
{
    *os << row.name;
}

class VfdBytesTest : public VfdTest, public testing::WithParamInterface<BytesRow>
{
};

// One driver per row. A row that depends on the saved brightness sets it itself, by giving a level
// or by resetting the process state.
TEST_P(VfdBytesTest, SendsTheModulesCommandBytes)
{
    GetParam().draw(*_display);
    EXPECT_EQ(hex(_module->bytes()), hex(GetParam().bytes));
    EXPECT_EQ(_module->lostBytes(), 0);
}

// The zero in the middle shows that image data is sent by count and does not stop at a zero byte.
const uint8_t kImage[] = {0xAA, 0x00, 0x55};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Operations, VfdBytesTest, testing::Values(
    BytesRow{"ClearAll", [](CNoritake& d) { d.ClearAll(); },
             {0x1F, 0x28, 0x77, 0x10, 0x01, 0x1F, 0x28, 0x77, 0x01, 0x00, 0x1F, 0x24, 0x00, 0x00, 0x00, 0x00, 0x0C}},
    BytesRow{"UserWindowDefine", [](CNoritake& d) { d.UserWindowDefine(2, 0, 1, 140, 1); },
             {0x1F, 0x28, 0x77, 0x02, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x8C, 0x00, 0x01, 0x00}},
    BytesRow{"BrightnessZeroIsOne", [](CNoritake& d) { d.Brightness(0); }, {0x1F, 0x58, 0x01}},
    BytesRow{"BrightnessTwelveIsEight", [](CNoritake& d) { d.Brightness(12); }, {0x1F, 0x58, 0x08}},
    BytesRow{"FirstRestoreIsBrightest",
             [](CNoritake& d) { CNoritake::processState() = {}; d.Brightness(-1); }, {0x1F, 0x58, 0x08}},
    BytesRow{"RestoreAfterThree", [](CNoritake& d) { d.Brightness(3); d.Brightness(-1); },
             {0x1F, 0x58, 0x03, 0x1F, 0x58, 0x03}},
    BytesRow{"DimKeepsTheSavedLevel", [](CNoritake& d) { d.Brightness(3); d.Dim(); d.Brightness(-1); },
             {0x1F, 0x58, 0x03, 0x1F, 0x58, 0x01, 0x1F, 0x58, 0x03}},
    BytesRow{"UserWindowCancel", [](CNoritake& d) { d.UserWindowCancel(3); }, {0x1F, 0x28, 0x77, 0x02, 0x03, 0x00}},
    BytesRow{"Home", [](CNoritake& d) { d.Home(); }, {0x0B}},
    BytesRow{"Clear", [](CNoritake& d) { d.Clear(); },
             {0x1F, 0x28, 0x77, 0x01, 0x00, 0x1F, 0x24, 0x00, 0x00, 0x00, 0x00, 0x0C}},
    BytesRow{"ClearWindow", [](CNoritake& d) { d.ClearWindow(); }, {0x0C}},
    BytesRow{"InverseVideo", [](CNoritake& d) { d.InverseVideo(); }, {0x1F, 0x72, 0x01}},
    BytesRow{"CursorSetLowByteFirst", [](CNoritake& d) { d.CursorSet(300, 2); },
             {0x1F, 0x24, 0x2C, 0x01, 0x02, 0x00}},
    BytesRow{"FontStyle", [](CNoritake& d) { d.FontStyle(eFontStyle_Title); }, {0x1F, 0x28, 0x67, 0x03, 0x03}},
    BytesRow{"FontMagnification", [](CNoritake& d) { d.FontMagnification(2, 1); },
             {0x1F, 0x28, 0x67, 0x40, 0x02, 0x01}},
    BytesRow{"SpeciyCharCodeType", [](CNoritake& d) { d.SpeciyCharCodeType(1); }, {0x1B, 0x74, 0x01}},
    BytesRow{"FullScreenGraphic",
             [](CNoritake& d) { d.BeginDisplayFullScreenGraphic(256, 64); d.SendBitmapDataToDisplay(kImage, 3); },
             {0x1F, 0x28, 0x66, 0x11, 0x00, 0x01, 0x40, 0x00, 0x01, 0xAA, 0x00, 0x55}},
    BytesRow{"ScrollScreen", [](CNoritake& d) { d.ScrollScreen(300, 5); },
             {0x1F, 0x28, 0x61, 0x10, 0x02, 0x00, 0x2C, 0x01, 0x05}},
    BytesRow{"ScrollWindow", [](CNoritake& d) { d.ScrollWindow(2); }, {0x1F, 0x73, 0x02, 0x1F, 0x03}},
    BytesRow{"WriteStrSendsAtMost23", [](CNoritake& d) { d.WriteStr("ABCDEFGHIJKLMNOPQRSTUVWXYZ"); },
             textBytes("ABCDEFGHIJKLMNOPQRSTUVW")},
    BytesRow{"WriteCharAboveTheTable", [](CNoritake& d) { d.WriteChar('\xC8'); }, {0xC8}},
    BytesRow{"DisplayLogoSendsNothing", [](CNoritake& d) { d.DisplayLogo(); }, {}}),
    [](const testing::TestParamInfo<BytesRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(VfdTest, ScrollWindowPausesAfterEachCommand)
{
    _display->ScrollWindow(1);
    // Two pauses of 10 ms, one behind each of the two commands. The bytes themselves add no waits,
    // because the simulated buffer has room at the first read.
    EXPECT_EQ(_waits, (std::vector<int> {10000, 10000}));
}

struct WidthRow
{
    const char* name;
    const char* text;
    // The sum of each character's width plus one: "Hi" is 5 + 1 + 1 + 1 = 8.
    int pixels;
};

void PrintTo(const WidthRow& row, std::ostream* os)
{
    *os << row.name;
}

class VfdWidthTest : public VfdTest, public testing::WithParamInterface<WidthRow>
{
};

// Codes 127 and 200 lie outside the table and count as 5 + 1, while a control code inside it has
// width 0 and still costs the one pixel.
TEST_P(VfdWidthTest, CountsEachCharacterPlusOnePixel)
{
    EXPECT_EQ(_display->GetStringLenInPixels(GetParam().text), GetParam().pixels);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, VfdWidthTest, testing::Values(
    WidthRow{"Hi", "Hi", 8},
    WidthRow{"Empty", "", 0},
    WidthRow{"ByteAboveTheTableIsFive", "\xC8", 6},
    WidthRow{"Byte127IsFive", "\x7F", 6},
    WidthRow{"ControlCodeIsZero", "\x01", 1},
    WidthRow{"NarrowAndWide", "!il{|}", 2 + 2 + 4 + 5 + 2 + 5}),
    [](const testing::TestParamInfo<WidthRow>& info) { return std::string(info.param.name); });
// clang-format on

enum class Align { Left, Centre, Right };

struct AlignRow
{
    const char* name;
    Align align;
    // Width of window 1 in pixels. 0 gives the same measure as a window that was never defined.
    int width;
    const char* text;
    // The centred and right-aligned rows start with the cursor command 1F 24, x and y low byte
    // first; left-aligned text is sent without moving the cursor.
    Bytes bytes;
};

void PrintTo(const AlignRow& row, std::ostream* os)
{
    *os << row.name;
}

class VfdAlignTest : public VfdTest, public testing::WithParamInterface<AlignRow>
{
};

// Cutting example: in 40 pixels "HELLO WORLD" keeps seven characters, 39 pixels. Right-aligned it
// starts at 40 - 39 = 1, and centred at 20 - 19 = 1. In the row for 30 characters the cursor is
// placed from the full fitted text, 70 - 34 = 36, before the count is capped.
TEST_P(VfdAlignTest, PlacesAndCutsTheText)
{
    const AlignRow& row = GetParam();
    // Empties the record after selecting the window, so the comparison below sees only the aligned
    // write.
    useWindow(row.width);
    if (row.align == Align::Left)
        _display->WriteStrL(row.text);
    else if (row.align == Align::Centre)
        _display->WriteStrC(row.text);
    else
        _display->WriteStrR(row.text);
    EXPECT_EQ(hex(_module->bytes()), hex(row.bytes));
}

// "HELLO WORLD" is 63 pixels; its first seven characters 39, its first nine 51. "Ok" is 11.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Windows, VfdAlignTest, testing::Values(
    AlignRow{"LeftTenPixelsTooWide", Align::Left, 53, "HELLO WORLD", textBytes("HELLO WOR")},
    AlignRow{"LeftFitsWhole", Align::Left, 63, "HELLO WORLD", textBytes("HELLO WORLD")},
    AlignRow{"LeftAtMost23", Align::Left, 140, "iiiiiiiiiiiiiiiiiiiiiiiiiiiiii", textBytes("iiiiiiiiiiiiiiiiiiiiiii")},
    AlignRow{"LeftInAnUndefinedWindowNothing", Align::Left, 0, "Ok", {}},
    AlignRow{"Centred", Align::Centre, 40, "Ok", concat({{0x1F, 0x24, 15, 0, 0, 0}, textBytes("Ok")})},
    AlignRow{"CentredTooWideIsCut", Align::Centre, 40, "HELLO WORLD",
             concat({{0x1F, 0x24, 1, 0, 0, 0}, textBytes("HELLO W")})},
    AlignRow{"Right", Align::Right, 40, "Ok", concat({{0x1F, 0x24, 29, 0, 0, 0}, textBytes("Ok")})},
    AlignRow{"RightTooWideIsCut", Align::Right, 40, "HELLO WORLD",
             concat({{0x1F, 0x24, 1, 0, 0, 0}, textBytes("HELLO W")})},
    AlignRow{"CentredAtMost30", Align::Centre, 140, "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
             concat({{0x1F, 0x24, 36, 0, 0, 0}, textBytes("iiiiiiiiiiiiiiiiiiiiiiiiiiiiii")})}),
    [](const testing::TestParamInfo<AlignRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(VfdTest, WindowsAboveFourAreRefusedAndSendNothing)
{
    // A valid selection is made first, so that the test can show the refused calls leave it alone.
    useWindow(40);
    testing::internal::CaptureStderr();
    _display->UserWindowDefine(5, 0, 0, 99, 1);
    _display->CurrentWindowSelect(7);
    const std::string errors = testing::internal::GetCapturedStderr();
    // Both refusals happen before the first byte, so the module never sees half a command.
    EXPECT_TRUE(_module->bytes().empty());
    EXPECT_EQ(CNoritake::processState().currentViewport, 1u);
    EXPECT_NE(errors.find("UserWindowDefine: window 5"), std::string::npos) << errors;
    EXPECT_NE(errors.find("CurrentWindowSelect: window 7"), std::string::npos) << errors;
    // The selected window still measures the aligned writes.
    _display->WriteStrR("Ok");
    // Position 29 is 40 - 11: the text is still measured against window 1 and its width of 40.
    EXPECT_EQ(hex(_module->bytes()), hex(concat({{0x1F, 0x24, 29, 0, 0, 0}, textBytes("Ok")})));
}

TEST_F(VfdTest, ABufferFullFor150ReadsIsWaitedOut)
{
    // The first round uses up 100 reads and reports a timeout. After the pause the second round
    // finds the buffer full 50 more times, and read 151 succeeds.
    _module->holdFifoFull(150);
    testing::internal::CaptureStdout();
    _display->WriteChar('A');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Noritake_P WaitForFIFO timed out.\n"
        "SendBytesToDisplay Noritake_P WaitForFIFO timed out. Waiting 10 mSec (count = 1)\n");
    EXPECT_EQ(_module->bytes(), Bytes {'A'});
    EXPECT_EQ(_module->lostBytes(), 0);
    EXPECT_EQ(_module->statusReads(), 151);
    // Counts only the long pause, since the 1 us pauses between the reads are recorded in the same
    // list.
    EXPECT_EQ(std::count(_waits.begin(), _waits.end(), 10000), 1);
    EXPECT_FALSE(_display->IsModuleAbsent());
}

TEST_F(VfdTest, ABufferNeverFreedGivesUpAfterASecondUntilReset)
{
    _module->holdFifoFull(SimVfdModule::kForever);
    testing::internal::CaptureStdout();
    // Seventeen bytes are asked for, but only the first goes through the retries. It sets the
    // absent flag, and the other sixteen return before reading the status.
    _display->ClearAll();
    // Taken before the next text, so that the comparison below proves the text caused no further
    // reads.
    const int readsForTheFirstByte = _module->statusReads();
    _display->WriteStr("more");
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(_display->IsModuleAbsent());
    EXPECT_TRUE(_module->bytes().empty());
    EXPECT_EQ(_module->lostBytes(), 0);
    EXPECT_EQ(_module->statusReads(), readsForTheFirstByte) << "the rest is dropped without polling";
    EXPECT_EQ(readsForTheFirstByte, 100 * 100);
    // The requested waits add up to 999,900 us: 99 pauses of 10 ms, and 99 pauses of 1 us in each
    // of the 100 rounds. No real time passes, because the waits are only recorded.
    EXPECT_GE(waited(), 900000);
    EXPECT_LE(waited(), 1100000);
    size_t reports = 0;
    // Each search starts one place after the last hit, which counts the reports. One is expected,
    // although many bytes were dropped.
    for (size_t at = out.find("gave up"); at != std::string::npos; at = out.find("gave up", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u);

    // The buffer must have room again before the reset, or the brightness bytes would run into the
    // same timeout and set the flag once more.
    _module->holdFifoFull(0);
    _module->clearRecord();
    _display->ResetDevice();
    EXPECT_FALSE(_display->IsModuleAbsent());
    // Inverse video is off and no level was given, so the reset sends only the brightest level.
    EXPECT_EQ(hex(_module->bytes()), hex({0x1F, 0x58, 0x08}));
    // An ordinary command after the reset shows that bytes pass again.
    _display->Home();
    EXPECT_EQ(hex(_module->bytes()), hex({0x1F, 0x58, 0x08, 0x0B}));
}

TEST_F(VfdTest, WaitForBusyReportsABusBusyModule)
{
    _module->setBusy(true);
    testing::internal::CaptureStdout();
    // The method returns nothing, so the message and the number of status reads are the evidence
    // that it gave up after three.
    _display->WaitForBusy(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Noritake_P WaitForBusy timed out.\n");
    EXPECT_EQ(_module->statusReads(), 3);
}

TEST_F(VfdTest, AWindowThatCannotBeHadLeavesEveryOperationIdle)
{
    // Applies only to the driver constructed below. The fixture's own driver keeps the simulated
    // module it already holds.
    CNoritake::SetPlatform({[](std::string* error) {
                                *error = "no window here";
                                return std::shared_ptr<zel::hw::RegisterWindow>();
                            },
        [this](int us) { _waits.push_back(us); }});
    // Capturing starts before construction, because the constructor itself reports the missing
    // window.
    testing::internal::CaptureStderr();
    CNoritake idle;
    idle.ClearAll();
    idle.UserWindowDefine(1, 5, 0, 40, 1);
    idle.CurrentWindowSelect(1);
    idle.Brightness(3);
    idle.WriteStrC("Ok");
    idle.ScrollWindow(1);
    idle.ResetDevice();
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(idle.IsInitialized());
    EXPECT_EQ(errors, "CNoritake: no display window (no window here); the display stays off\n");
    // ScrollWindow and ResetDevice would pause if they went past their window test, so an empty
    // list shows that they returned at once.
    EXPECT_TRUE(_waits.empty());
    // Defining and selecting window 1 must leave the shared state alone too, since other instances
    // in the process read it.
    EXPECT_EQ(CNoritake::processState().viewPort[1].width, 0);
    EXPECT_EQ(CNoritake::processState().currentViewport, 0u);
    EXPECT_TRUE(_module->writes().empty());
}

// The default platform: the FPGA window of the memory device under $ZEL_SYSROOT. A file there is no
// module: it only keeps the last word written to each register.
class VfdFileWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/panelkit-vfd-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _root = pattern;
        std::filesystem::create_directories(_root / "dev");
        // Set before a test constructs its driver, as the constructor is what opens the window.
        setenv("ZEL_SYSROOT", _root.c_str(), 1);
        // The null member selects the default way of opening the window, which is what these tests
        // exercise. The empty wait spares them the 105 ms of reset pauses.
        CNoritake::SetPlatform({nullptr, [](int) {}});
    }
    void TearDown() override
    {
        CNoritake::SetPlatform({});
        // Environment and platform are process-wide, so both are put back for the tests that
        // follow.
        unsetenv("ZEL_SYSROOT");
        std::filesystem::remove_all(_root);
    }
    std::filesystem::path _root;
};

TEST_F(VfdFileWindowTest, MissingDeviceIsReportedOnce)
{
    testing::internal::CaptureStderr();
    // The dev directory exists but holds no mem file, so opening the window fails.
    CNoritake display;
    display.WriteStr("Ok");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(display.IsInitialized());
    // A search that may match only at position 0 is a prefix test. The rest of the message is left
    // open, as the directory name differs from run to run.
    EXPECT_EQ(errors.rfind("CNoritake: no display window (cannot open ", 0), 0u) << errors;
    // One line in total: the WriteStr after the failed construction adds no message.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
}

TEST_F(VfdFileWindowTest, BytesReachTheWindowFile)
{
    const std::string mem = (_root / "dev/mem").string();
    const int fd = ::open(mem.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file past the register window, which lies more than 3 GB in. On file systems
    // with sparse files the gap takes no disk space.
    ASSERT_EQ(::ftruncate(fd, off_t(0xD0000000 + 0x1000)), 0);
    {
        // The inner scope destroys the driver, and with it its hold on the window, before the file
        // is read back.
        CNoritake display;
        EXPECT_TRUE(display.IsInitialized());
        display.WriteChar('Z');
    }
    uint8_t registers[4] = {};
    // Four bytes from offset 16 cover both registers, the reset line at 16 and the data at 18.
    ASSERT_EQ(::pread(fd, registers, sizeof registers, off_t(0xD0000000 + 16)), 4);
    ::close(fd);
    // Each register is a big-endian word holding its last write: 00 01 is the released reset line,
    // and 00 5A is the Z, which replaced the setup bytes sent before it.
    EXPECT_EQ(hex(Bytes(registers, registers + 4)), hex({0x00, 0x01, 0x00, 'Z'}));
}

} // namespace
