// The play status page: the format and codec of the media being played, and the output conversion.
#pragma once

#include "look.h"
#include "lookhelper.h"
#include "statusmodeparam.h"

#include <string>

namespace zel::ui::look::tavin {

class CLook_Status_Play : public Look
{
public:
    // The model stays the caller's. Nothing is drawn before the first UpdateLook().
    explicit CLook_Status_Play(CStatusModeParam* model);
    ~CLook_Status_Play() override;

    // Reads the texts afresh and draws both lines.
    void UpdateLook() override;
    void UpdateLook_ValueOnly(int) override { }
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }

    void AllocateWindows();
    // Defines the windows again (clearing them) and writes both lines, with no update bracket.
    void Draw();

    const std::string& Line1() const { return _line1; }
    const std::string& Line2() const { return _line2; }

private:
    LookHelper<CStatusModeParam> _helper;
    CStatusModeParam* _model;
    std::string _line1;
    std::string _line2;
};

} // namespace zel::ui::look::tavin
