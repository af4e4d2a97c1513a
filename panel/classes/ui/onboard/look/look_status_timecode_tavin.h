// The timecode status page: the timecode input source, and the running input timecode that the recorder
// publishes.
#pragma once

#include "look.h"
#include "lookhelper.h"
#include "statusmodeparam.h"

namespace zel::ui::look::tavin {

class CLook_Status_Timecode : public Look
{
public:
    // The model stays the caller's. Defines the page's windows in the drawing area in force.
    explicit CLook_Status_Timecode(CStatusModeParam* model);
    ~CLook_Status_Timecode() override;

    // The label, the source and the timecode.
    void UpdateLook() override;
    void UpdateLook_ValueOnly(int) override { }
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }
    // The timecode line only.
    void UpdateLookTimecode() override;

    void AllocateWindows();
    // Reads the input timecode and rewrites its line in one update.
    void Draw();

private:
    CStatusModeParam* _model;
    LookHelper<CStatusModeParam> _helper;
};

} // namespace zel::ui::look::tavin
