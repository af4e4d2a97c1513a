// CapLookTavinUserMessage: one of the panel's fixed user messages (confirmations, prompts, results), chosen
// by its number; a number without a message shows "NO MESSAGE DEFINED" over the number.
#pragma once

#include "capdisplaybase.h"
#include "caplooktavinmessage.h"
#include "paneltypes.h"

#include <memory>

class CapLookTavinUserMessage : public CapDisplayBase
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinUserMessage() override;

    void DoInitUserMessage(eUserMessageType type);
    void DoInitDisplay() override;
    virtual void MemoryPointerCleanup() { _lines.reset(); }

    // The two lines of a message number.
    static CapLookTavinMessageLines linesOf(eUserMessageType type);
    const CapLookTavinMessageLines* lines() const { return _lines.get(); }

protected:
    void initialTransition() override;

private:
    std::unique_ptr<CapLookTavinMessageLines> _lines;
};
