// The front-panel control: key relay and button-lamp blinking.
#include "capfrontpanelcontrolbase.h"

namespace {

// Seconds and nanoseconds: blink-all is bright for 0.4 s and dim for 0.8 s, a cycle of 1.2 s.
const RTTimespec kBlinkAllBright {0, 400000000};
const RTTimespec kBlinkAllDim {0, 800000000};

} // namespace

CapFrontPanelControlBase::CapFrontPanelControlBase() = default;
CapFrontPanelControlBase::~CapFrontPanelControlBase() = default;

// Substates are tried before S2_RunPanel, so their rows override its wildcard relays:
// sigUpdateTransportButtons reaches transportStatusChange in LEDsS and is ignored in
// BlinkAllLedsS. Apart from shutdown, whatever changes the set of blinking lamps leads to
// blinkLEDsCP, which decides between blinking and rest. Alarm requests arriving during blink-all
// are deferred and recalled when it ends.
const RTActorClass& CapFrontPanelControlBase::rtClass()
{
    using C = CapFrontPanelControlBase;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapFrontPanelControlBase")
        .states({
            {"S2_RunPanel", {
                {"BlinkAllLedsS", {"LEDOnS", "LEDsDim"}},
                {"LEDsS", {"LEDsOffS", {"BlinkSelectedLEDsS", {"PauseLEDBrightS", "PauseLEDDimS"}}}},
                "PanelShutdownS",
            }},
        })
        .initials({
            {"TOP", &C::initialize, "S2_RunPanel"},
            {"S2_RunPanel", &C::runPanel, "LEDsS/LEDsOffS"},
        })
        .choices({
            // The blink choice: blink the selected lamps while any is selected, else rest with the timer off.
            {"blinkLEDsCP", "LEDsS", {
                {&C::blinking, &C::startBlink, "LEDsS/BlinkSelectedLEDsS/PauseLEDBrightS"},
                {&C::stopBlink, "LEDsS/LEDsOffS"},
            }},
        })
        .transitions({
            {"S2_RunPanel", "portConfigKeyPressEventHandle", "*", &C::forwardConfigKeyPressEventHandle, rtStay},
            {"S2_RunPanel", "portTransportKeyPressEventHandle", "*", &C::forwardTransportKeyPressEventHandle, rtStay},
            {"S2_RunPanel", "portConfigKeyPressEvent", "sigClearModeButtons", &C::forwardClearModeButtons, rtStay},
            {"S2_RunPanel", "portConfigKeyPressEvent", {"sigUpdateModeButtons", "sigSelectNextButton",
                "sigSelectPreviousButton", "sigStatusBrowserFinished", "sigKeyHeld"},
                &C::forwardConfigKeyPressEvent, rtStay},
            // The menu clears all lamps only for the system's shutdown: the panel's keys and lamps end there.
            {"S2_RunPanel", "portConfigKeyPressEvent", "sigClearAllButtons", &C::shutDownPanel, "PanelShutdownS"},
            {"S2_RunPanel", "portConfigKeyPressEvent", "sigFlashButtonsOn", &C::blinkLEDsOn, "BlinkAllLedsS/LEDOnS"},
            {"S2_RunPanel", "portTransportKeyPressEvent", "*", &C::forwardTransportKeyPressEvent, rtStay},
            {"BlinkAllLedsS", "portConfigKeyPressEvent", {"sigAlarmsOn", "sigAlarmsOff"}, &C::deferIt, rtStay},
            // The handler's echo of the lamps is meant for this control. Relayed on, it reached a transport
            // control that answers it with the lamps again (in the menu, after low battery), and the two
            // kept each other busy for as long as blink-all ran; blink-all drives every lamp anyway.
            {"BlinkAllLedsS", "portTransportKeyPressEventHandle", "sigUpdateTransportButtons", nullptr, rtStay},
            // History would bring back a selected blink whose timer is gone; the blink choice restarts it.
            {"BlinkAllLedsS", "portConfigKeyPressEvent", "sigFlashButtonsOff", &C::blinkLEDsOff, "blinkLEDsCP"},
            {"BlinkAllLedsS/LEDOnS", "LEDTimer", "timeout", &C::blinkAllDim, "BlinkAllLedsS/LEDsDim"},
            {"BlinkAllLedsS/LEDsDim", "LEDTimer", "timeout", &C::blinkAllBright, "BlinkAllLedsS/LEDOnS"},
            {"LEDsS", "portTransportKeyPressEventHandle", "sigUpdateTransportButtons", &C::transportStatusChange, "blinkLEDsCP"},
            {"LEDsS", "portConfigKeyPressEvent", "sigAlarmsOn", &C::alarmsOn, "blinkLEDsCP"},
            {"LEDsS/BlinkSelectedLEDsS", "portConfigKeyPressEvent", "sigAlarmsOff", &C::alarmsOff, "blinkLEDsCP"},
            {"LEDsS/BlinkSelectedLEDsS", "portTransportKeyPressEventHandle", {"sigRewindButton", "sigPlayButton",
                "sigFastForwardButton", "sigRecordButton"}, &C::transportKeyPress, "blinkLEDsCP"},
            {"PauseLEDBrightS", "LEDTimer", "timeout", &C::pauseLEDDim, "PauseLEDDimS"},
            {"PauseLEDDimS", "LEDTimer", "timeout", &C::pauseLEDBright, "PauseLEDBrightS"},
            {"PanelShutdownS", "portConfigKeyPressEventHandle", "*", nullptr, rtStay},
            {"PanelShutdownS", "portTransportKeyPressEventHandle", "*", nullptr, rtStay},
            {"PanelShutdownS", "portConfigKeyPressEvent", "*", nullptr, rtStay},
            {"PanelShutdownS", "portTransportKeyPressEvent", "*", nullptr, rtStay},
            {"PanelShutdownS", "LEDTimer", "timeout", nullptr, rtStay},
        })
        .connectors({
            {"portConfigKeyPressEventHandle", "capKeyScanHandler.portConfigKeyPressEvent"},
            {"portTransportKeyPressEventHandle", "capKeyScanHandler.portTransportKeyPressEvent"},
        })
        .build();
    // clang-format on
    return cls;
}

void CapFrontPanelControlBase::initialize()
{
    _configKeyPressEventForwardAdapter.init(portConfigKeyPressEvent, portConfigKeyPressEventHandle);
    _transportKeyPressEventForwardAdapter.init(portTransportKeyPressEvent, portTransportKeyPressEventHandle);
    // Called from the initial transition, when the object is fully constructed, so a derived
    // class's override is reached.
    incarnateKeyScanHandler();
}

void CapFrontPanelControlBase::incarnateKeyScanHandler()
{
    uiWarning("virtual incarnateKeyScanHandle not implemented in derived class");
}

void CapFrontPanelControlBase::runPanel()
{
    // The lamp methods run inside S2_RunPanel, whose initial transition creates the lamp object
    // before one of them can be called.
    _buttonLEDs = std::make_unique<CButtonLEDs>();
    _buttonLEDs->PanelAllOn(kLampOff);
}

void CapFrontPanelControlBase::forwardConfigKeyPressEventHandle()
{
    // Carries messages from the key scan handler outwards; the method's name gives the port a
    // message came from, not the one it goes to.
    relay(_configKeyPressEventForwardAdapter, portConfigKeyPressEvent);
}

void CapFrontPanelControlBase::forwardTransportKeyPressEventHandle()
{
    relay(_transportKeyPressEventForwardAdapter, portTransportKeyPressEvent);
}

void CapFrontPanelControlBase::forwardConfigKeyPressEvent()
{
    relay(_configKeyPressEventForwardAdapter, portConfigKeyPressEventHandle);
}

void CapFrontPanelControlBase::forwardTransportKeyPressEvent()
{
    relay(_transportKeyPressEventForwardAdapter, portTransportKeyPressEventHandle);
}

// Sends a signal of its own choosing instead of using the adapter, since the name may change on
// the way: with kStatusBlink set the handler gets sigClearConfigAndMediaButtons.
void CapFrontPanelControlBase::forwardClearModeButtons()
{
    // The menu must not clear the Status lamp while it blinks for the alarms.
    portConfigKeyPressEventHandle.send(
        (_blinkingLamps & kStatusBlink) ? "sigClearConfigAndMediaButtons" : "sigClearModeButtons");
}

void CapFrontPanelControlBase::shutDownPanel()
{
    // The blink stops first so that no phase change relights a lamp after they are put out. A
    // timeout already queued by then is swallowed in PanelShutdownS. The handler gets the clear
    // request last.
    cancelLEDTimer();
    _blinkingLamps = 0;
    _buttonLEDs->PanelAllOn(kLampOff);
    relay(_configKeyPressEventForwardAdapter, portConfigKeyPressEventHandle);
}

void CapFrontPanelControlBase::blinkLEDsOn()
{
    // Selected blinking and blink-all share one timer id, so a running timer has to go before its
    // id is overwritten. _blinkingLamps is kept for the blink choice afterwards.
    cancelLEDTimer();
    _buttonLEDs->PanelAllOn(kLampBlinkAll);
    startBlinkAllTimer(kBlinkAllBright);
}

void CapFrontPanelControlBase::blinkLEDsOff()
{
    cancelLEDTimer();
    _buttonLEDs->PanelAllOn(kLampOff);
    // Deferred alarm requests come back once this transition has ended, so they are handled in
    // LEDsS. With _blinkingLamps 0 and a deferred sigAlarmsOn, the choice first goes to LEDsOffS;
    // the recalled signal then sets kStatusBlink and the choice starts the blink.
    portConfigKeyPressEvent.recall();
}

void CapFrontPanelControlBase::blinkAllDim()
{
    _buttonLEDs->PanelAllOn(kLampDim);
    startBlinkAllTimer(kBlinkAllDim);
}

void CapFrontPanelControlBase::blinkAllBright()
{
    _buttonLEDs->PanelAllOn(kLampBlinkAll);
    startBlinkAllTimer(kBlinkAllBright);
}

void CapFrontPanelControlBase::startBlinkAllTimer(RTTimespec delay)
{
    // The timer fires once, so each timeout handler arms the next phase. If it cannot be set, the
    // lamps stay in the present phase until another request changes them.
    _LEDTimerId = LEDTimer.informIn(delay);
    if (!_LEDTimerId.isValid())
        uiWarning("Timer ID is INVALID");
}

void CapFrontPanelControlBase::transportStatusChange()
{
    // Any state but paused, or a payload of another type, ends the pause blink. The alarm's bit is
    // untouched: with both bits set, leaving pause clears kPauseBlink and the Status lamp blinks
    // on.
    const auto* state = getMsg()->dataAs<eTransportState_t>();
    if (state && *state == eTransportState_Paused)
        _blinkingLamps |= kPauseBlink;
    else
        _blinkingLamps &= ~kPauseBlink;
    cancelLEDTimer();
}

void CapFrontPanelControlBase::alarmsOn()
{
    _blinkingLamps |= kStatusBlink;
}

void CapFrontPanelControlBase::alarmsOff()
{
    _blinkingLamps &= ~kStatusBlink;
    // The blink phases write only lamps whose bit is set, so without this the lamp would keep the
    // brightness of its last phase.
    setStatusLED(kLampOff);
}

void CapFrontPanelControlBase::transportKeyPress()
{
    // The lamp goes out at the key press, without waiting for the transport's new state. This
    // transition takes the place of S2_RunPanel's relay, so the key has to be forwarded here.
    setPauseLED(kLampOff);
    _blinkingLamps &= ~kPauseBlink;
    cancelLEDTimer();
    relay(_transportKeyPressEventForwardAdapter, portTransportKeyPressEvent);
}

void CapFrontPanelControlBase::setStatusLED(unsigned char value)
{
    _buttonLEDs->lightLED(eButtonLED_STATUS, value, false);
}

void CapFrontPanelControlBase::setPauseLED(unsigned char value)
{
    _buttonLEDs->lightLED(eButtonLED_STOP, value, false);
}

void CapFrontPanelControlBase::setPauseTimer(RTTimespec delay)
{
    // alarmsOn and alarmsOff leave the timer running, so an old one is cancelled here; two timers
    // would make the phases alternate irregularly.
    cancelLEDTimer();
    _LEDTimerId = LEDTimer.informIn(delay);
}

// The selected lamps change together under one timer, so pause and alarm blink in step.
void CapFrontPanelControlBase::setLEDsBright()
{
    if (_blinkingLamps & kPauseBlink)
        setPauseLED(kLampBright);
    if (_blinkingLamps & kStatusBlink)
        setStatusLED(kLampBright);
    setPauseTimer(_brightTimeoutInterval);
}

void CapFrontPanelControlBase::setLEDsDim()
{
    if (_blinkingLamps & kPauseBlink)
        setPauseLED(kLampDim);
    if (_blinkingLamps & kStatusBlink)
        setStatusLED(kLampDim);
    setPauseTimer(_dimTimeoutInterval);
}

void CapFrontPanelControlBase::cancelLEDTimer()
{
    if (_LEDTimerId.isValid())
        LEDTimer.cancelTimer(_LEDTimerId);
}

void CapFrontPanelControlBase::relay(const RTForwardAdapter& adapter, RTProtocol& to)
{
    // Binding notices are the runtime's own; they are not relayed.
    if (getMsg()->getSignal() < RTProtocolDescriptor::firstSignal)
        return;
    // A result of 0 means the target port has no matching signal; the message is then logged and
    // dropped.
    if (adapter.getSignal(getMsg(), to) == 0) {
        log.show("Repeater: error forwarding signal - ");
        log.log(getSignalName());
        return;
    }
    adapter.forward(getMsg(), to);
}
