// CapPushButton: one button's lamp mode (off, on or flashing) as last requested. No role has this class;
// no transition drives the lamp or arms the flash timer.
#pragma once

#include "cbutton.h"
#include "panelprotocols.h"
#include "paneltypes.h"

#include <memory>

class CapPushButton : public RTActor
{
public:
    static const RTActorClass& rtClass();
    CapPushButton();
    ~CapPushButton() override;

    RTProtocol portButtonLEDControl {this, "portButtonLEDControl", ProtocolButtonLEDControl.base()};
    RTTiming flashTimer {this, "flashTimer"};

    eButtonIndex_t buttonIndex() const { return _buttonIndex; }
    const CButton* button() const { return _pButton.get(); }

private:
    void initialize();

    eButtonIndex_t _buttonIndex = eButtonIndex_None;
    std::unique_ptr<CButton> _pButton;
    RTTimespec _brightTimeoutInterval {0, 500000000};
    RTTimespec _dimTimeoutInterval {1, 0};
    RTTimerId _flashTimerId;
};
