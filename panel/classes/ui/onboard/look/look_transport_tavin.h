// The transport page in the LCD's lower band: the clip name, the selected medium and its fill level on
// the upper line; "Reel " with the volume name and the running timecode on the lower one.
#pragma once

#include "look.h"
#include "transportmodeparam.h"

#include <string>

namespace zel::ui::look::tavin {

class CLook_Transport : public Look
{
public:
    // The clip name as drawn: at most 16 code page 437 bytes and the terminator.
    static constexpr size_t kClipNameChars = 20;

    // The model stays the caller's. Defines the page's windows (clearing them); nothing is drawn before
    // the first UpdateLook().
    explicit CLook_Transport(CTransportModeParam* model);
    ~CLook_Transport() override;

    // Reads every text afresh, draws the page in one update, then the timecode when it changed.
    void UpdateLook() override;
    void UpdateLook_ValueOnly(int) override { }
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }
    // Redraws the timecode window only when the recorder's timecode text changed since the last draw.
    void UpdateLookTimecode() override;
    void DrawValue() override;

    void AllocateWindows();
    void Draw();
    void DrawTimecode();
    // The clip name without a ".mov" or ".mxf" extension (case-sensitive), at most 16 bytes.
    void SetClipNameChars(std::string name);
    // A state word ("Loading", "Unformatted", "N/A"), at most 15 bytes.
    void SetAllClipNameChars(std::string text);

    const char* ClipNameChars() const { return _clipNameChars; }
    const std::string& MediaName() const { return _mediaName; }
    const std::string& MediaUsage() const { return _mediaUsage; }
    const std::string& ReelText() const { return _reelText; }
    const std::string& TimecodeText() const { return _timecodeText; }

private:
    CTransportModeParam* _model;
    char _clipNameChars[kClipNameChars] = {};
    std::string _clipText;
    std::string _mediaName;
    std::string _mediaUsage;
    std::string _reelText;
    std::string _timecodeText;
};

} // namespace zel::ui::look::tavin
