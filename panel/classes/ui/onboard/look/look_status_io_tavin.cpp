// The input/output status page.
#include "look_status_io_tavin.h"

#include "display_tavin.h"
#include "look_p.h"

#include "ramtex/ramtex.h"

namespace zel::ui::look::tavin {

namespace {

constexpr uint8_t kInputWindow = 3;
constexpr uint8_t kRecordWindow = 4;
constexpr uint8_t kVideoSourceWindow = 5;
constexpr uint8_t kAudioSourceWindow = 6;

} // namespace

CLook_Status_IO::CLook_Status_IO(CStatusModeParam* model)
    : _model(model)
    , _helper(model)
{
    detail::SetStatusDrawingArea(_rPanelDisplay);
    AllocateWindows();
}

CLook_Status_IO::~CLook_Status_IO() = default;

void CLook_Status_IO::AllocateWindows()
{
    PanelDisplay& d = _rPanelDisplay;
    // The source windows take the right of each line: room for 12 characters of the current font on
    // the first line, 4 of the status font on the second.
    int w = d.FontWidth();
    d.ViewportDefine(kInputWindow, 0, 10, 305 - 12 * w, 30, &Arial_Narrow_14x18, 0x280);
    d.ViewportDefine(kVideoSourceWindow, 306 - 12 * w, 10, 306, 30, &Arial_Narrow_14x18, 0x288);
    w = d.FontWidth();
    d.ViewportDefine(kRecordWindow, 0, 31, 305 - 4 * w, 51, &Arial_Narrow_14x18, 0x280);
    d.ViewportDefine(kAudioSourceWindow, 306 - 4 * w, 31, 306, 51, &Arial_Narrow_14x18, 0x288);
}

void CLook_Status_IO::UpdateLook()
{
    _rPanelDisplay.FontStyle(eFontStyle_Name);
    // The lines are built from the current texts every time: a text that stayed empty from the start
    // still gets its label. The caches' answers are the helper's; the page is redrawn whole anyway.
    std::string input, record, encode;
    _helper.GetInputFormatString(input);
    _inputLine = "IN  " + input;
    _helper.GetRecordFormatString(record);
    _helper.GetEncodeTypeSuffixString(encode);
    _recordLine = "REC " + record + " " + encode;
    _helper.GetVideoSourceString(int(_model->GetVideoSourceFromConfig()), _videoSource);
    _helper.GetAudioSourceString(int(_model->GetAudioSourceFromConfig()), _audioSource);
    Draw();
}

void CLook_Status_IO::Draw()
{
    PanelDisplay& d = _rPanelDisplay;
    d.DelayedUpdateON();
    const std::pair<uint8_t, const std::string*> windows[]
        = {{kInputWindow, &_inputLine}, {kVideoSourceWindow, &_videoSource}, {kRecordWindow, &_recordLine},
            {kAudioSourceWindow, &_audioSource}};
    for (const auto& [window, text] : windows) {
        d.CurrentWindowSelect(window);
        d.ClearViewPort(window);
        d.WriteStr(text->c_str());
    }
    d.DelayedUpdateOffandFlush();
}

} // namespace zel::ui::look::tavin
