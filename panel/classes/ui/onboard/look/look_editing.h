// Base of the pages that show one parameter for editing: the menu number in the title window (2), the
// display name in the name window (3), and the value windows of the subclass on the line below.
#pragma once

#include "look.h"
#include "paneldisplay.h"

#include <string>

class CParam;

namespace zel::ui::look {

class CLook_Editing : public Look
{
public:
    // Defines the title and name windows for the display's type (VFD, Marl panel or LCD); another type
    // is reported on standard error and defines none.
    explicit CLook_Editing(PanelDisplay& display);
    ~CLook_Editing() override;
    CLook_Editing(const CLook_Editing&) = delete;
    CLook_Editing& operator=(const CLook_Editing&) = delete;

    void SetParamValueChars(const char*) override { }

    // The title: the id's top byte, ".", its second byte ("2.1" for 0x0201000a).
    void SetParamNumChars(unsigned int id);
    // Title and name in one update.
    void Draw();

    const std::string& Title() const { return _title; }
    const std::string& Name() const { return _name; }
    const std::string& ValueText() const { return _value; }

protected:
    void AllocateWindowsTesk();
    void AllocateWindowsMarl();
    void AllocateWindowsTavin();

    // The whole page of `model`: title, name ("No String" without a descriptor), then
    // UpdateLook_ValueOnly(valueArgument).
    void DrawPage(CParam& model, int valueArgument);
    // Title and name of `model` alone.
    void DrawHeading(CParam& model);

    PanelDisplay& _display;
    std::string _title;
    std::string _name;
    std::string _value;
};

} // namespace zel::ui::look
