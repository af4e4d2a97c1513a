// The display of an external panel: a Noritake vacuum-fluorescent display module reached through two
// 16-bit big-endian registers of the panel FPGA window. Every drawing request becomes a short sequence of
// the module's command bytes, each written into the data register once the module's input buffer has
// room. Text is drawn in the module's own proportional font; the driver only measures it to align or cut.
//
// Concurrency: none inside, no locks. The window table, the selected window and the brightness memory are
// process-wide, and the byte sequences of two callers must not interleave, so the host draws from one
// thread at a time, whatever instance it draws through.
#pragma once

#include "paneldisplay.h"
#include "zel/hw/registerwindow.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace zel::ui::look {

class CNoritake : public PanelDisplay
{
public:
    static constexpr int kWindows = 5;

    // Where new instances find the module. The default maps the panel FPGA window ("/dev/mem" at
    // 0xD0000000, 140 bytes) and sleeps; a host or a test may put a simulated module and waits of its own
    // in place before it constructs an instance. An empty member stands for the default.
    struct Platform
    {
        // Null, with the reason in *error, when the window cannot be opened or mapped.
        std::function<std::shared_ptr<zel::hw::RegisterWindow>(std::string* error)> openWindow;
        std::function<void(int microseconds)> wait;
    };
    static void SetPlatform(Platform platform);

    // A user window in pixels; the height in character lines.
    struct ViewPort
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    // What every instance of the process shares; as at load when value-initialised.
    struct ProcessState
    {
        ViewPort viewPort[kWindows];
        uint32_t currentViewport = 0;
        bool first_time = true; // no brightness given yet
        int32_t saved_level = 0;
    };
    static ProcessState& processState();

    // Maps the window, resets and initialises the module. When the window cannot be had, says so once on
    // standard error and stays uninitialised: every operation then does nothing.
    CNoritake();
    ~CNoritake() override;
    CNoritake(const CNoritake&) = delete;
    CNoritake& operator=(const CNoritake&) = delete;

    bool IsInitialized() const { return _initialized; }
    // True once the module kept its input buffer full for about a second: bytes are dropped until
    // ResetDevice.
    bool IsModuleAbsent() const { return _moduleAbsent; }

    void Init() override;
    // Holds the module in reset for 5 ms, waits 100 ms, then restores inverse video and the brightness.
    void ResetDevice() override;
    int GetDisplayType() override;
    // -1 restores the last level given (the brightest before any); 0 is taken as 1, above 8 as 8.
    void Brightness(int level) override;
    void Dim() override;
    // Windows 0 to 4; another number is refused and nothing is sent.
    void UserWindowDefine(uint8_t windowNum, int x, int y, int width, int height) override;
    void UserWindowCancel(uint8_t windowNum) override;
    void Home() override;
    void Clear() override;
    void ClearAll() override;
    void ClearWindow() override;
    void InverseVideo() override;
    void SetInverseVideoFlag(bool on) override;
    // Each character's width plus one pixel; codes outside the width table count as 5.
    int GetStringLenInPixels(const char* text) override;
    // At most 23 characters.
    void WriteStr(const char* text) override;
    void WriteChar(char ch) override;
    // Aligned in the current window, which the caller has made one line high. A text wider than the
    // window is cut to its longest leading part that fits; at most 23 characters left-aligned, 30 centred
    // or right-aligned.
    void WriteStrR(const char* text) override;
    void WriteStrL(const char* text) override;
    void WriteStrC(const char* text) override;
    // Windows 0 to 4; another number is refused and nothing is sent.
    void CurrentWindowSelect(uint8_t windowNum) override;
    int CursorSet(int x, int y) override;
    int FontStyle(FontStyle_t style) override;
    int FontMagnification(int x, int y) override;
    void SpeciyCharCodeType(int type) override;
    // The image bytes follow through SendBitmapDataToDisplay.
    void BeginDisplayFullScreenGraphic(int width, int height) override;
    void SendBitmapDataToDisplay(const uint8_t* data, int bytes) override;
    void ScrollScreen(int count, int speed) override;
    void ScrollWindow(int lines) override;
    void DisplayLogo() override;

    // One byte once the input buffer has room: 100 status reads 1 us apart, then a 10 ms pause, again up
    // to 100 times; after that the module is treated as absent until ResetDevice.
    void SendBytesToDisplay(unsigned char byte);
    // False when the input buffer stayed full for `reads` status reads.
    bool WaitForFIFO(unsigned int reads);
    void WaitForBusy(unsigned int reads);
    void Delay_uSec(int microseconds);
    // The text's characters up to its end or `max` characters.
    void WriteString(const char* text, int max);

private:
    void send(std::initializer_list<uint8_t> bytes);
    bool refused(const char* operation, uint8_t windowNum) const;
    void writeAligned(const char* text, bool centred);

    int32_t _refCount = 0;
    bool _initialized = false;
    bool _inverseVideo = false;
    bool _moduleAbsent = false;
    std::shared_ptr<zel::hw::RegisterWindow> _window;
    std::function<void(int)> _wait;
};

} // namespace zel::ui::look
