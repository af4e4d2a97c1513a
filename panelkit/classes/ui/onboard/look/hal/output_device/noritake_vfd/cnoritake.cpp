// The VFD driver: command byte sequences, the input-buffer handshake, brightness memory and text measure.
#include "cnoritake.h"

#include "zel/hw/memwindow.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace zel::ui::look {

namespace {

// Register offsets below are byte offsets into this mapping. Each access covers two bytes, so 16
// and 18 are neighbouring words.
constexpr uint64_t kWindowBase = 0xD0000000;
constexpr size_t kWindowBytes = 140;
constexpr size_t kStatusRegister = 16; // read: status; write: the reset line
constexpr size_t kDataRegister = 18;
constexpr uint16_t kFifoFull = 0x80;
constexpr uint16_t kBusy = 0x02;

// One round makes 100 status reads with 99 pauses of 1 us between them. Giving up takes 100 rounds
// and 99 long pauses, so 100 x 99 us + 99 x 10,000 us = 999,900 us of requested waiting.
constexpr unsigned kFifoReads = 100;
constexpr int kFifoAttempts = 100; // with a 10 ms pause after each failed one, about a second
constexpr int kFifoPauseUs = 10000;
constexpr int kMaxBrightness = 8;
constexpr int kWriteStrMax = 23;
constexpr int kAlignedMax = 30;
constexpr int kCommonWidth = 5; // of the codes the table does not hold

// Pixel widths of the module's proportional font, by character code.
// clang-format off
constexpr int32_t ProportionalFontWidth[127] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0-15
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 16-31
    2, 1, 3, 5, 5, 5, 5, 2, 3, 3, 5, 5, 2, 5, 2, 5,  // 32-47  blank ! " # $ % & ' ( ) * + , - . /
    5, 3, 5, 5, 5, 5, 5, 5, 5, 5, 2, 2, 4, 5, 4, 5,  // 48-63  0-9 : ; < = > ?
    5, 5, 5, 5, 5, 5, 5, 5, 5, 3, 5, 5, 5, 5, 5, 5,  // 64-79  @ A-O
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 3, 5, 3, 5, 5,  // 80-95  P-Z [ \ ] ^ _
    3, 5, 5, 5, 5, 5, 5, 5, 5, 1, 4, 4, 3, 5, 5, 5,  // 96-111 ` a-o
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 1, 4, 5,     // 112-126 p-z { | } ~
};
// clang-format on

// `char` is signed here: take the byte as unsigned, so codes 127 to 255 never index past the table.
int charWidth(char ch)
{
    const unsigned char code = static_cast<unsigned char>(ch);
    // The table ends at code 126, so 127 is the first code to take the common width.
    return code < std::size(ProportionalFontWidth) ? ProportionalFontWidth[code] : kCommonWidth;
}

// The longest leading part of a text that is at most `width` pixels wide (the whole text when it fits).
struct Fit
{
    int chars = 0;
    int pixels = 0;
};

// Adds characters until the next one would pass the right edge. "HELLO WORLD" in 53 pixels: nine
// characters take 51, and the L would make 57, so the result is 9 and 51. A width of 0 gives an
// empty fit, because even a zero-width code costs one pixel.
Fit fitTo(const char* text, int width)
{
    Fit fit;
    for (const char* at = text; *at; ++at) {
        // The gap pixel is counted after the last character too, so a whole text measures the same
        // here as in GetStringLenInPixels.
        const int pixels = fit.pixels + charWidth(*at) + 1;
        if (pixels > width)
            break;
        fit.pixels = pixels;
        ++fit.chars;
    }
    return fit;
}

uint8_t lo(int value)
{
    return uint8_t(value);
}

// The shift is done on the unsigned value, so a negative number gives its two's complement high
// byte. With lo, 300 becomes 0x2C and 0x01, and -1 becomes 0xFF and 0xFF.
uint8_t hi(int value)
{
    return uint8_t(unsigned(value) >> 8);
}

// The FPGA window through the memory device.
class FpgaWindow final : public zel::hw::RegisterWindow
{
public:
    FpgaWindow()
        : _window(kWindowBase, kWindowBytes)
    {
    }
    bool valid() const { return _window.valid(); }
    const std::string& error() const { return _window.error(); }
    uint16_t readBE16(size_t offset) override { return _window.readBE16(offset); }
    void writeBE16(size_t offset, uint16_t value) override { _window.writeBE16(offset, value); }

private:
    zel::hw::MemWindow _window;
};

std::shared_ptr<zel::hw::RegisterWindow> openFpgaWindow(std::string* error)
{
    auto window = std::make_shared<FpgaWindow>();
    if (window->valid())
        return window;
    // The reason is copied out here because the failed window object is destroyed on return.
    if (error)
        *error = window->error();
    return nullptr;
}

void sleepMicroseconds(int microseconds)
{
    if (microseconds <= 0)
        return;
    // The nanosecond part must stay below one second, hence the split: 100,000 us becomes 0 s and
    // 100,000,000 ns.
    timespec left {microseconds / 1000000, long(microseconds % 1000000) * 1000};
    // A signal ends nanosleep early and leaves the remaining time in `left`, so the loop sleeps
    // only the rest. Any other error ends the wait.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

CNoritake::Platform& platform()
{
    // Built on first use, so an instance created during static initialisation still finds a valid
    // platform.
    static CNoritake::Platform current {openFpgaWindow, sleepMicroseconds};
    return current;
}

} // namespace

// Affects only instances constructed later: each one keeps the window and the wait function it
// took in its constructor.
void CNoritake::SetPlatform(Platform replacement)
{
    platform().openWindow = replacement.openWindow ? std::move(replacement.openWindow) : openFpgaWindow;
    platform().wait = replacement.wait ? std::move(replacement.wait) : sleepMicroseconds;
}

CNoritake::ProcessState& CNoritake::processState()
{
    static ProcessState state;
    return state;
}

// The wait function is copied before the body runs, because Init already needs it for the reset
// pauses.
CNoritake::CNoritake()
    : _wait(platform().wait)
{
    std::string error;
    _window = platform().openWindow(&error);
    _refCount = 1;
    if (!_window) {
        std::fprintf(stderr, "CNoritake: no display window (%s); the display stays off\n", error.c_str());
        return;
    }
    // The drawing methods test _window, not _initialized, so Init can send bytes before the flag
    // is set.
    Init();
    _initialized = true;
}

CNoritake::~CNoritake()
{
    // The constructor sets the count to one and copying is deleted, so this drops it to zero and
    // gives up the window. No byte is sent to the module.
    if (--_refCount <= 0) {
        _initialized = false;
        _window.reset();
    }
}

void CNoritake::Init()
{
    if (!_window)
        return;
    ResetDevice();
    // ResetDevice has already sent inverse video and brightness. Both are sent again after this
    // command, so that they are the last settings the module receives.
    send({0x1B, 0x40});
    if (_inverseVideo)
        InverseVideo();
    Brightness(-1);
}

void CNoritake::ResetDevice()
{
    if (!_window)
        return;
    // Must be cleared first: while it is set, SendBytesToDisplay would drop the inverse and
    // brightness bytes sent below.
    _moduleAbsent = false;
    _window->writeBE16(kStatusRegister, 0);
    Delay_uSec(5000);
    _window->writeBE16(kStatusRegister, 1);
    Delay_uSec(100000);
    if (_inverseVideo)
        InverseVideo();
    Brightness(-1);
}

int CNoritake::GetDisplayType()
{
    return kDisplayTypeVfd;
}

// Remembers the level for the whole process and sends it limited to 1 to 8. The saved value is the
// raw one; the limit is applied only on sending, so 12 is kept as 12 and sent as 8.
void CNoritake::Brightness(int level)
{
    if (!_window)
        return;
    ProcessState& state = processState();
    if (level == -1) {
        if (state.first_time) {
            state.first_time = false;
            // A later restore reads this -1 back, which becomes byte 255 and is limited to 8. The
            // display therefore stays at its brightest until a caller gives a level.
            state.saved_level = -1;
            level = kMaxBrightness;
        } else {
            level = state.saved_level;
        }
    } else {
        state.saved_level = level;
        state.first_time = false;
    }
    const uint8_t byte = uint8_t(level);
    send({0x1F, 0x58, uint8_t(std::clamp<int>(byte, 1, kMaxBrightness))});
}

void CNoritake::Dim()
{
    // Bypasses saved_level, so Brightness(-1) afterwards returns to the level set before dimming.
    send({0x1F, 0x58, 0x01});
}

// True means the number is out of range and the caller must return before it indexes viewPort.
bool CNoritake::refused(const char* operation, uint8_t windowNum) const
{
    if (windowNum < kWindows)
        return false;
    std::fprintf(stderr, "CNoritake::%s: window %u is not one of 0 to %d\n", operation, unsigned(windowNum),
        kWindows - 1);
    return true;
}

void CNoritake::UserWindowDefine(uint8_t windowNum, int x, int y, int width, int height)
{
    if (!_window || refused("UserWindowDefine", windowNum))
        return;
    // The driver keeps its own copy, which the aligned writes measure against. The window test
    // above comes first, so without a display the table stays unchanged.
    processState().viewPort[windowNum] = {x, y, width, height};
    send({0x1F, 0x28, 0x77, 0x02, windowNum, 0x01, lo(x), hi(x), lo(y), hi(y), lo(width), hi(width),
        lo(height), hi(height)});
}

void CNoritake::UserWindowCancel(uint8_t windowNum)
{
    send({0x1F, 0x28, 0x77, 0x02, windowNum, 0x00});
}

void CNoritake::Home()
{
    send({0x0B});
}

// Leaves window 0 selected, in the module and in the process state. A caller drawing in another
// window must select it again afterwards.
void CNoritake::Clear()
{
    CurrentWindowSelect(0);
    CursorSet(0, 0);
    send({0x0C});
}

void CNoritake::ClearAll()
{
    send({0x1F, 0x28, 0x77, 0x10, 0x01});
    Clear();
}

void CNoritake::ClearWindow()
{
    send({0x0C});
}

void CNoritake::InverseVideo()
{
    send({0x1F, 0x72, 0x01});
}

void CNoritake::SetInverseVideoFlag(bool on)
{
    // Sends nothing by itself; the flag takes effect at the next ResetDevice or Init.
    _inverseVideo = on;
}

int CNoritake::GetStringLenInPixels(const char* text)
{
    int pixels = 0;
    for (const char* at = text; *at; ++at)
        pixels += charWidth(*at) + 1;
    return pixels;
}

void CNoritake::WriteStr(const char* text)
{
    WriteString(text, kWriteStrMax);
}

void CNoritake::WriteChar(char ch)
{
    SendBytesToDisplay(static_cast<unsigned char>(ch));
}

void CNoritake::WriteStrL(const char* text)
{
    if (!_window)
        return;
    // The index is within the table because CurrentWindowSelect stores only numbers that passed
    // the range check. A window never defined has width 0, so no text is sent.
    const ViewPort& window = processState().viewPort[processState().currentViewport];
    WriteString(text, std::min(fitTo(text, window.width).chars, kWriteStrMax));
}

// Measures, places the cursor, then writes. "Ok" is 11 pixels: in a window of 40 it starts at 40 -
// 11 = 29 right-aligned, and at 20 - 5 = 15 centred, since both halves are rounded down
// separately.
void CNoritake::writeAligned(const char* text, bool centred)
{
    if (!_window)
        return;
    const ViewPort& window = processState().viewPort[processState().currentViewport];
    // Cut a text wider than the window, so that the cursor never goes left of it.
    const Fit fit = fitTo(text, window.width);
    CursorSet(centred ? window.width / 2 - fit.pixels / 2 : window.width - fit.pixels, 0);
    WriteString(text, std::min(fit.chars, kAlignedMax));
}

void CNoritake::WriteStrR(const char* text)
{
    writeAligned(text, false);
}

void CNoritake::WriteStrC(const char* text)
{
    writeAligned(text, true);
}

void CNoritake::CurrentWindowSelect(uint8_t windowNum)
{
    if (!_window || refused("CurrentWindowSelect", windowNum))
        return;
    processState().currentViewport = windowNum;
    send({0x1F, 0x28, 0x77, 0x01, windowNum});
}

int CNoritake::CursorSet(int x, int y)
{
    send({0x1F, 0x24, lo(x), hi(x), lo(y), hi(y)});
    return 0;
}

int CNoritake::FontStyle(FontStyle_t style)
{
    send({0x1F, 0x28, 0x67, 0x03, lo(style)});
    return 0;
}

int CNoritake::FontMagnification(int x, int y)
{
    send({0x1F, 0x28, 0x67, 0x40, lo(x), lo(y)});
    return 0;
}

void CNoritake::SpeciyCharCodeType(int type)
{
    send({0x1B, 0x74, lo(type)});
}

void CNoritake::BeginDisplayFullScreenGraphic(int width, int height)
{
    // Width and height go low byte first: 256 by 64 is sent as 00 01 40 00. Nothing here checks
    // how many image bytes follow.
    send({0x1F, 0x28, 0x66, 0x11, lo(width), hi(width), lo(height), hi(height), 0x01});
}

void CNoritake::SendBitmapDataToDisplay(const uint8_t* data, int bytes)
{
    // Goes by the count and not by a terminator, since zero is an ordinary image byte.
    for (int i = 0; i < bytes; ++i)
        SendBytesToDisplay(data[i]);
}

void CNoritake::ScrollScreen(int count, int speed)
{
    send({0x1F, 0x28, 0x61, 0x10, 0x02, 0x00, lo(count), hi(count), lo(speed)});
}

void CNoritake::ScrollWindow(int lines)
{
    // Tested here as well as in SendBytesToDisplay, so that a missing display does not cost the
    // two pauses.
    if (!_window)
        return;
    send({0x1F, 0x73, lo(lines)});
    Delay_uSec(10000);
    send({0x1F, 0x03});
    Delay_uSec(10000);
}

void CNoritake::DisplayLogo() { }

// Each byte passes the handshake on its own. If the module is given up in the middle of a
// sequence, the remaining bytes are dropped.
void CNoritake::send(std::initializer_list<uint8_t> bytes)
{
    for (const uint8_t byte : bytes)
        SendBytesToDisplay(byte);
}

void CNoritake::SendBytesToDisplay(unsigned char byte)
{
    if (!_window || _moduleAbsent)
        return;
    for (int attempt = 1;; ++attempt) {
        if (WaitForFIFO(kFifoReads)) {
            _window->writeBE16(kDataRegister, byte);
            return;
        }
        // Tested before the pause, so the last failed attempt returns at once.
        if (attempt == kFifoAttempts) {
            // Retrying for ever would hang the host: drop the bytes until the module is reset.
            std::printf("SendBytesToDisplay Noritake_P WaitForFIFO gave up after %d attempts: the display is "
                        "treated as absent until ResetDevice\n",
                attempt);
            std::fflush(stdout);
            _moduleAbsent = true;
            return;
        }
        std::printf(
            "SendBytesToDisplay Noritake_P WaitForFIFO timed out. Waiting 10 mSec (count = %d)\n", attempt);
        // Flushed so that the message is visible while the caller is still being held up.
        std::fflush(stdout);
        Delay_uSec(kFifoPauseUs);
    }
}

bool CNoritake::WaitForFIFO(unsigned int reads)
{
    if (!_window)
        return false;
    for (unsigned int read = 1;; ++read) {
        if ((_window->readBE16(kStatusRegister) & kFifoFull) == 0)
            return true;
        // Tested after the read, so the register is read at least once and no pause follows the
        // last read.
        if (read >= reads)
            break;
        Delay_uSec(1);
    }
    std::printf("Noritake_P WaitForFIFO timed out.\n");
    return false;
}

// Polls without pauses and returns nothing: a module that stays busy is only reported on standard
// output.
void CNoritake::WaitForBusy(unsigned int reads)
{
    if (!_window)
        return;
    for (unsigned int read = 0; read < reads; ++read)
        if ((_window->readBE16(kStatusRegister) & kBusy) == 0)
            return;
    std::printf("Noritake_P WaitForBusy timed out.\n");
}

void CNoritake::Delay_uSec(int microseconds)
{
    _wait(microseconds);
}

void CNoritake::WriteString(const char* text, int max)
{
    // The count is tested before the character, so a text without a terminator is not read beyond
    // `max`, and a count of zero sends nothing.
    for (int i = 0; i < max && text[i]; ++i)
        SendBytesToDisplay(static_cast<unsigned char>(text[i]));
}

} // namespace zel::ui::look
