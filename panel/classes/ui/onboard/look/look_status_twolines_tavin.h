// Base of the two status pages that show two full-width text lines: the play page and the
// interval-record page.
#pragma once

#include "look.h"
#include "lookhelper.h"
#include "statusmodeparam.h"

#include <string>

namespace zel::ui::look::tavin {

class CLook_Status_TwoLines : public Look
{
public:
    ~CLook_Status_TwoLines() override;
    CLook_Status_TwoLines(const CLook_Status_TwoLines&) = delete;
    CLook_Status_TwoLines& operator=(const CLook_Status_TwoLines&) = delete;

    void UpdateLook_ValueOnly(int) override { }
    void BlankZone(int) override { }
    void IlluminateZone(int) override { }

    // The lower band, then line 1 (window 3) and line 2 (window 4) across it; defining them clears them.
    void AllocateWindows();
    // Defines the windows again and writes both lines, with no update bracket.
    void Draw();

    const std::string& Line1() const { return _line1; }
    const std::string& Line2() const { return _line2; }

protected:
    // The model stays the caller's. Nothing is drawn before the first UpdateLook().
    explicit CLook_Status_TwoLines(CStatusModeParam* model);

    LookHelper<CStatusModeParam> _helper;
    CStatusModeParam* _model;
    std::string _line1;
    std::string _line2;
};

} // namespace zel::ui::look::tavin
