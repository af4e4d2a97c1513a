// CapKeyScanHandlerGRV4: the key-scan handler on KeyScanThread. Each notice of the push-button interrupt
// loop reads the switch register; every bit that changed since the last read becomes a keypad idle reset
// and the key's press or release signal to the menu side, the transport side or both, in bit order. It
// also recognises the hidden four-key combination and carries out the lamp requests of both sides.
#pragma once

#include "capkeyscanhandler.h"
#include "cappushbuttonchangeinterrupthandlergrv4.h"

#include <cstdint>

class CapKeyScanHandlerGRV4 : public CapKeyScanHandler
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portPushButtonChange {
        this, "portPushButtonChange", ProtlPushButtonChange.conjugate(), {.isPublic = false}};
    RTFrame frame {this};
    RTProtocol portTeskLEDsUpdate {
        this, "portTeskLEDsUpdate", ProtocolTeskLEDsUpdate.conjugate(), {.isPublic = false}};
    RTRole capPushButtonChangenterruptHandler {this, "capPushButtonChangenterruptHandler",
        &CapPushButtonChangeInterruptHandlerGRV4::rtClass, RTRole::Optional};

    // Config, Rewind, Select next and Slot select held together, and no other key.
    static constexpr uint32_t kEasterEggSwitches = 0x210A;

private:
    void initialize();
    void pushButtonChange();
    void processSwitchEvents();
    void processEasterEgg();
    void sendButtonPressSignal(int bit, bool pressed);
    void alarmsLamp();
    void clearConfigAndMediaButtons();

    uint32_t _currentSwitchState = 0;
    uint32_t _previousSwitchState = 0;
};
