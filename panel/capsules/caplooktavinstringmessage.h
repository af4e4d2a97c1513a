// CapLookTavinStringMessage: "WARNING" over a free text (its first line only, wrapped over two lines when
// it is wider than one), for warnings and the reboot message.
#pragma once

#include "capdisplaybase.h"
#include "caplooktavinmessage.h"

#include <memory>
#include <string>

class CapLookTavinStringMessage : public CapDisplayBase
{
public:
    static const RTActorClass& rtClass();
    ~CapLookTavinStringMessage() override;

    void DoInitUserMessage(std::string text);
    void DoInitDisplay() override;
    virtual void MemoryPointerCleanup() { _lines.reset(); }

    const CapLookTavinMessageLines* lines() const { return _lines.get(); }

protected:
    void initialTransition() override;

private:
    std::unique_ptr<CapLookTavinMessageLines> _lines;
};
