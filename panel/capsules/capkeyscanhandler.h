// CapKeyScanHandler: the key-scan handler's ports, its buttons adapter and the button-lamp requests of the
// menu and transport sides. Its own polled way of scanning (a 50 ms timer and the adapter's switch events)
// is kept for completeness; the program always fills the role with CapKeyScanHandlerGRV4, which scans on
// the push-button interrupt instead.
#pragma once

#include "cteskbuttonsadapter.h"
#include "panelprotocols.h"
#include "paneltypes.h"

class CapKeyScanHandler : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigKeyPressEvent {this, "portConfigKeyPressEvent", ProtocolConfigKeyPressEvent.base()};
    RTTiming keyScanTimer {this, "keyScanTimer"};
    RTLog log {this};
    RTProtocol portTransportKeyPressEvent {
        this, "portTransportKeyPressEvent", ProtocolTransportKeyPressEvent.base()};

protected:
    void clearModeButtons();
    void updateModeButtons();
    void clearAllButtons();
    void updateTransportButtons();
    // Sends what one switch event of the polled scan stands for.
    void sendSwitchSignal(eSwitchEvent_t event);

    CTeskButtonsAdapter _frontPanel;

private:
    void startScan();
    void scanKeys();

    RTTimespec _scanPeriod {0, 50000000};
};
