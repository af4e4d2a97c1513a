// The warning message.
#include "caplooktavinstringmessage.h"

// Shows a warning whose text arrives with the message that starts the capsule. initialTransition
// hands the text to DoInitUserMessage, which stores the wrapped lines, and DoInitDisplay draws
// them. Without a valid text nothing is stored, drawn or cleared at the end.
const RTActorClass& CapLookTavinStringMessage::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapLookTavinStringMessage>(
        "CapLookTavinStringMessage", &CapDisplayBase::rtClass)
                                         .build();
    return cls;
}

CapLookTavinStringMessage::~CapLookTavinStringMessage()
{
    // A wrapped text reaches above and below the windows of the next look, which clears only its own.
    if (_lines)
        _lines->ClearBand();
    MemoryPointerCleanup();
}

void CapLookTavinStringMessage::DoInitUserMessage(std::string text)
{
    // Cuts at the first line break: "Disk full\nRetry" becomes "Disk full", and a text that begins
    // with a break becomes empty.
    const auto lineBreak = text.find('\n');
    if (lineBreak != std::string::npos)
        text.resize(lineBreak);
    _lines = std::make_unique<CapLookTavinMessageLines>(
        CapLookTavinMessageLines::Wrapped("WARNING", std::move(text)));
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
