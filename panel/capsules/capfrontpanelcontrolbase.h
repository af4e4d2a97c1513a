// CapFrontPanelControlBase: between the key-scan handler and the two consumers of keys. It relays the
// handler's menu keys to the menu controller and its transport keys to the transport control, and their
// lamp requests back, with two forward adapters. Beside the relay it blinks all button lamps on the menu's
// request, blinks the Status lamp while alarms are present and the Stop (pause) lamp while the transport is
// still, and switches the pause lamp off when a transport key is pressed during such a blink. Once the menu
// clears all lamps for the system's shutdown, it relays nothing more and lights no lamp.
#pragma once

#include "cbuttonleds.h"
#include "capkeyscanhandler.h"
#include "panelprotocols.h"
#include "paneltypes.h"
#include "rtforwardadapter.h"

#include <cstdint>
#include <memory>

class CapFrontPanelControlBase : public RTActor
{
public:
    static const RTActorClass& rtClass();
    CapFrontPanelControlBase();
    ~CapFrontPanelControlBase() override;

    RTFrame frame {this};
    RTTiming LEDTimer {this, "LEDTimer"};
    RTLog log {this};
    RTProtocol portConfigKeyPressEventHandle {
        this, "portConfigKeyPressEventHandle", ProtocolConfigKeyPressEvent.conjugate(), {.isPublic = false}};
    RTProtocol portTransportKeyPressEventHandle {this, "portTransportKeyPressEventHandle",
        ProtocolTransportKeyPressEvent.conjugate(), {.isPublic = false}};
    RTProtocol portConfigKeyPressEvent {this, "portConfigKeyPressEvent", ProtocolConfigKeyPressEvent.base()};
    RTProtocol portTransportKeyPressEvent {
        this, "portTransportKeyPressEvent", ProtocolTransportKeyPressEvent.base()};
    RTRole capKeyScanHandler {this, "capKeyScanHandler", &CapKeyScanHandler::rtClass, RTRole::Optional};

    // The blinking set, by the keys' switch masks.
    static constexpr uint32_t kStatusBlink = 0x01;
    static constexpr uint32_t kPauseBlink = 0x40;
    // Intensity bytes of the button lamps.
    static constexpr unsigned char kLampOff = 0xFF;
    static constexpr unsigned char kLampDim = 0xEE;
    static constexpr unsigned char kLampBright = 0xBB;
    static constexpr unsigned char kLampBlinkAll = 0x33;

    uint32_t blinkingLamps() const { return _blinkingLamps; }

protected:
    virtual void incarnateKeyScanHandler();

private:
    void initialize();
    void runPanel();
    void forwardConfigKeyPressEventHandle();
    void forwardTransportKeyPressEventHandle();
    void forwardConfigKeyPressEvent();
    void forwardTransportKeyPressEvent();
    void forwardClearModeButtons();
    void shutDownPanel();
    void blinkLEDsOn();
    void blinkLEDsOff();
    void blinkAllDim();
    void blinkAllBright();
    void deferIt() { defer(); }
    void transportStatusChange();
    void alarmsOn();
    void alarmsOff();
    void transportKeyPress();
    void pauseLEDDim() { setLEDsDim(); }
    void pauseLEDBright() { setLEDsBright(); }
    bool blinking() const { return _blinkingLamps != 0; }
    void startBlink() { setLEDsBright(); }
    void stopBlink() { cancelLEDTimer(); }

    void setStatusLED(unsigned char value);
    void setPauseLED(unsigned char value);
    void setPauseTimer(RTTimespec delay);
    void setLEDsBright();
    void setLEDsDim();
    void cancelLEDTimer();
    void startBlinkAllTimer(RTTimespec delay);
    void relay(const RTForwardAdapter& adapter, RTProtocol& to);

    RTForwardAdapter _configKeyPressEventForwardAdapter;
    RTForwardAdapter _transportKeyPressEventForwardAdapter;
    RTTimespec _dimTimeoutInterval {1, 0};
    RTTimespec _brightTimeoutInterval {0, 500000000};
    RTTimerId _LEDTimerId;
    std::unique_ptr<CButtonLEDs> _buttonLEDs;
    uint32_t _blinkingLamps = 0;
};
