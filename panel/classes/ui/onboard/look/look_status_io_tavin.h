// The input/output status page (record and standby): the input format with the video source at the
// right, and the record format and codec with the audio source at the right.
#pragma once

#include "look.h"
#include "lookhelper.h"
#include "statusmodeparam.h"

#include <string>

namespace zel::ui::look::tavin {

class CLook_Status_IO : public Look
{
public:
    // The model stays the caller's. Defines the page's windows in the lower band (clearing them).
    explicit CLook_Status_IO(CStatusModeParam* model);
    ~CLook_Status_IO() override;

    // Reads the texts afresh, builds both lines from them and draws the four windows in one update.
    void UpdateLook() override;
    void UpdateLook_ValueOnly(int) override { }
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }

    void AllocateWindows();
    // The four windows in one update, changed or not.
    void Draw();

    const std::string& InputLine() const { return _inputLine; }
    const std::string& RecordLine() const { return _recordLine; }
    const std::string& VideoSource() const { return _videoSource; }
    const std::string& AudioSource() const { return _audioSource; }

private:
    CStatusModeParam* _model;
    LookHelper<CStatusModeParam> _helper;
    std::string _videoSource;
    std::string _audioSource;
    std::string _inputLine;
    std::string _recordLine;
};

} // namespace zel::ui::look::tavin
