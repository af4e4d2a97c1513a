// The warning message.
#include "caplooktavinstringmessage.h"

const RTActorClass& CapLookTavinStringMessage::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapLookTavinStringMessage>(
        "CapLookTavinStringMessage", &CapDisplayBase::rtClass)
                                         .build();
    return cls;
}

CapLookTavinStringMessage::~CapLookTavinStringMessage()
{
    MemoryPointerCleanup();
}

void CapLookTavinStringMessage::DoInitUserMessage(std::string text)
{
    CapLookTavinMessageLines::SetUpWindows();
    const auto lineBreak = text.find('\n');
    if (lineBreak != std::string::npos)
        text.resize(lineBreak);
    _lines
        = std::make_unique<CapLookTavinMessageLines>(CapLookTavinMessageLines {"WARNING", std::move(text)});
}

void CapLookTavinStringMessage::DoInitDisplay()
{
    if (_lines)
        _lines->Draw();
}

void CapLookTavinStringMessage::initialTransition()
{
    const RTMessage* msg = getMsg();
    const auto* text = msg && msg->isValid() ? msg->dataAs<std::string>() : nullptr;
    if (!text)
        return;
    DoInitUserMessage(*text);
    DoInitDisplay();
}
