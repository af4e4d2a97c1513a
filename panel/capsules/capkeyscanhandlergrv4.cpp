// The key-scan handler on the push-button interrupt.
#include "capkeyscanhandlergrv4.h"

namespace {

struct KeyBit
{
    const char* press;
    const char* release;
    bool menu;
    bool transport;
};

// By switch bit; the menu port is sent first where a key reaches both sides.
// clang-format off
constexpr KeyBit kKeyBits[] = {
    {"sigStatusButton",         "sigStatusButtonRelease",         true,  false},
    {"sigConfigButton",         "sigConfigButtonRelease",         true,  false},
    {"sigMediaButton",          "sigMediaButtonRelease",          true,  false},
    {"sigRewindButton",         "sigRewindButtonRelease",         false, true},
    {"sigPlayButton",           "sigPlayButtonRelease",           false, true},
    {"sigFastForwardButton",    "sigFastForwardButtonRelease",    false, true},
    {"sigStopButton",           "sigStopButtonRelease",           false, true},
    {"sigRecordButton",         "sigRecordButtonRelease",         false, true},
    {"sigSelectNextButton",     "sigSelectNextButtonRelease",     true,  true},
    {"sigSelectPreviousButton", "sigSelectPreviousButtonRelease", true,  true},
    {"sigDeleteClipButton",     "sigDeleteClipButtonRelease",     false, true},
    {"sigAdjustIncButton",      "sigAdjustIncButtonRelease",      true,  true},
    {"sigAdjustDecButton",      "sigAdjustDecButtonRelease",      true,  true},
    {"sigSlotSelectButton",     "sigSlotSelectButtonRelease",     false, true},
};
// clang-format on
constexpr int kKeyCount = int(std::size(kKeyBits));

} // namespace

const RTActorClass& CapKeyScanHandlerGRV4::rtClass()
{
    using C = CapKeyScanHandlerGRV4;
    // clang-format off
    static const RTActorClass& cls
        = RTActorClass::define<C>("CapKeyScanHandlerGRV4", &CapKeyScanHandler::rtClass)
        .initial("TOP", &C::initialize, "PollKeyboardS")
        .transitions({
            {"PollKeyboardS", "portPushButtonChange", "sigPushButtonChange", &C::pushButtonChange, rtStay},
            {"PollKeyboardS", "portConfigKeyPressEvent", {"sigAlarmsOn", "sigAlarmsOff"}, &C::alarmsLamp, rtStay},
            {"PollKeyboardS", "portConfigKeyPressEvent", "sigClearConfigAndMediaButtons", &C::clearConfigAndMediaButtons, rtStay},
            {"PanelShutdownS", "portPushButtonChange", "sigPushButtonChange", nullptr, rtStay},
        })
        .connectors({
            {"portPushButtonChange", "capPushButtonChangenterruptHandler.portPushButtonChange"},
        })
        .build();
    // clang-format on
    return cls;
}

void CapKeyScanHandlerGRV4::initialize()
{
    frame.incarnate(capPushButtonChangenterruptHandler, CapPushButtonChangeInterruptHandlerGRV4::rtClass(),
        {.thread = "PushButtonInterruptThread", .index = 0});
}

void CapKeyScanHandlerGRV4::pushButtonChange()
{
    processSwitchEvents();
    processEasterEgg();
}

void CapKeyScanHandlerGRV4::processSwitchEvents()
{
    _currentSwitchState = _frontPanel.readSwitches();
    if (_currentSwitchState == _previousSwitchState)
        return;
    _frontPanel.updateDisplayLEDs();
    const uint32_t changed = _currentSwitchState ^ _previousSwitchState;
    for (int bit = 0; bit < kKeyCount; ++bit)
        if (changed & (1u << bit))
            sendButtonPressSignal(bit, (_currentSwitchState & (1u << bit)) != 0);
    _previousSwitchState = _currentSwitchState;
}

void CapKeyScanHandlerGRV4::processEasterEgg()
{
    // Sent at every wake while the combination is held, changed or not. Tested on the value this wake
    // read: a second read that saw a release would put the key's lamp out (readSwitches does) before the
    // release is taken, and the same key pressed again before the next wake would be no change.
    if (_currentSwitchState == kEasterEggSwitches)
        portTransportKeyPressEvent.send("sigSetEasterEgg");
}

void CapKeyScanHandlerGRV4::sendButtonPressSignal(int bit, bool pressed)
{
    portConfigKeyPressEvent.send("sigResetKeypadIdleTimeout");
    if (bit < 0 || bit >= kKeyCount)
        return;
    const KeyBit& key = kKeyBits[bit];
    const char* signal = pressed ? key.press : key.release;
    if (key.menu)
        portConfigKeyPressEvent.send(signal);
    if (key.transport)
        portTransportKeyPressEvent.send(signal);
}

void CapKeyScanHandlerGRV4::alarmsLamp()
{
    // The earlier panel's LED requests: nothing is wired to this port.
    portTeskLEDsUpdate.send("sigLEDFlash", eButtonIndex_None);
}

void CapKeyScanHandlerGRV4::clearConfigAndMediaButtons()
{
    _frontPanel.clearConfigAndMidiaButtons();
}
