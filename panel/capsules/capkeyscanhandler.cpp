// The key-scan handler's base: lamp requests and the polled scan.
#include "capkeyscanhandler.h"

namespace {

// Turns switch events into key signals for the menu and transport ports, and carries lamp requests
// from those ports to the buttons adapter. On each timer tick scanKeys reads four events and
// sendSwitchSignal looks each up in a table of these rows. Lamp requests arrive as messages
// between ticks and go straight to the adapter, with transport lamp states also reported back on
// the transport port. Clearing all lamps ends both paths for good, as PanelShutdownS has no way
// out.
struct SwitchSignal
{
    eSwitchEvent_t event;
    const char* signal;
    // Both flags may be set, and the same signal name then goes out on both ports: event 0 reaches
    // both sides, 23 only the menu, 40 only the transport.
    bool menu;
    bool transport;
};

// The switch events of the polled scan; every one first resets the keypad idle timeout.
// clang-format off
constexpr SwitchSignal kSwitchSignals[] = {
    {eSwitchEvent_t(0),  "sigSelectNextButton",             true,  true},
    {eSwitchEvent_t(4),  "sigSelectNextButtonRelease",      true,  true},
    {eSwitchEvent_t(5),  "sigSelectPreviousButton",         true,  true},
    {eSwitchEvent_t(9),  "sigSelectPreviousButtonRelease",  true,  true},
    {eSwitchEvent_t(10), "sigAdjustIncButton",              true,  true},
    {eSwitchEvent_t(14), "sigAdjustIncButtonRelease",       true,  true},
    {eSwitchEvent_t(15), "sigAdjustDecButton",              true,  true},
    {eSwitchEvent_t(19), "sigAdjustDecButtonRelease",       true,  true},
    {eSwitchEvent_t(23), "sigStatusButton",                 true,  false},
    {eSwitchEvent_t(26), "sigStatusButtonRelease",          true,  false},
    {eSwitchEvent_t(34), "sigConfigButton",                 true,  false},
    {eSwitchEvent_t(36), "sigConfigButtonRelease",          true,  false},
    {eSwitchEvent_t(37), "sigMediaButton",                  true,  false},
    {eSwitchEvent_t(39), "sigMediaButtonRelease",           true,  false},
    {eSwitchEvent_t(40), "sigRewindButton",                 false, true},
    {eSwitchEvent_t(42), "sigRewindButtonRelease",          false, true},
    {eSwitchEvent_t(43), "sigPlayButton",                   false, true},
    {eSwitchEvent_t(45), "sigPlayButtonRelease",            false, true},
    {eSwitchEvent_t(46), "sigFastForwardButton",            false, true},
    {eSwitchEvent_t(48), "sigFastForwardButtonRelease",     false, true},
    {eSwitchEvent_t(49), "sigStopButton",                   false, true},
    {eSwitchEvent_t(51), "sigStopButtonRelease",            false, true},
    {eSwitchEvent_t(52), "sigRecordButton",                 false, true},
    {eSwitchEvent_t(54), "sigRecordButtonRelease",          false, true},
    {eSwitchEvent_t(55), "sigSlotSelectButton",             false, true},
    {eSwitchEvent_t(57), "sigSlotSelectButtonRelease",      false, true},
    {eSwitchEvent_t(58), "sigDeleteClipButton",             false, true},
    {eSwitchEvent_t(60), "sigDeleteClipButtonRelease",      false, true},
};
// clang-format on

} // namespace

// CapKeyScanHandlerGRV4 adds transitions to these states by name and sets its own initial
// transition, so a renamed state must be changed there too. PanelShutdownS accepts the timeout
// because the periodic timer is not cancelled.
const RTActorClass& CapKeyScanHandler::rtClass()
{
    using C = CapKeyScanHandler;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapKeyScanHandler")
        .states({"PollKeyboardS", "PanelShutdownS"})
        .initial("TOP", &C::startScan, "PollKeyboardS")
        .transitions({
            {"PollKeyboardS", "keyScanTimer", "timeout", &C::scanKeys, rtStay},
            {"PollKeyboardS", "portConfigKeyPressEvent", "sigClearModeButtons", &C::clearModeButtons, rtStay},
            {"PollKeyboardS", "portConfigKeyPressEvent", "sigUpdateModeButtons", &C::updateModeButtons, rtStay},
            // All lamps off is the system's shutdown: from then on no key is read and no lamp lit.
            {"PollKeyboardS", "portConfigKeyPressEvent", "sigClearAllButtons", &C::clearAllButtons, "PanelShutdownS"},
            {"PollKeyboardS", "portTransportKeyPressEvent", "sigUpdateTransportButtons", &C::updateTransportButtons, rtStay},
            {"PanelShutdownS", "keyScanTimer", "timeout", nullptr, rtStay},
            {"PanelShutdownS", "portConfigKeyPressEvent", "*", nullptr, rtStay},
            {"PanelShutdownS", "portTransportKeyPressEvent", "*", nullptr, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

// The timer repeats by itself, so scanKeys does not arm it again.
void CapKeyScanHandler::startScan()
{
    keyScanTimer.informEvery(_scanPeriod, _scanPeriod);
}

void CapKeyScanHandler::scanKeys()
{
    // No initial values are given, so this relies on scan writing all four.
    eSwitchEvent_t paramSelect, adjust, mode, transport;
    _frontPanel.scan(paramSelect, adjust, mode, transport);
    // One scan can yield up to four signals, one per key group, in this fixed order.
    for (eSwitchEvent_t event : {paramSelect, adjust, mode, transport})
        sendSwitchSignal(event);
}

// An event without a row, such as 1, sends nothing and leaves the idle timeout alone. Event 23
// sends the timeout reset and then sigStatusButton, both on the menu port.
void CapKeyScanHandler::sendSwitchSignal(eSwitchEvent_t event)
{
    for (const SwitchSignal& row : kSwitchSignals) {
        if (row.event != event)
            continue;
        portConfigKeyPressEvent.send("sigResetKeypadIdleTimeout");
        if (row.menu)
            portConfigKeyPressEvent.send(row.signal);
        if (row.transport)
            portTransportKeyPressEvent.send(row.signal);
        return;
    }
}

void CapKeyScanHandler::clearModeButtons()
{
    _frontPanel.clearModeButtons();
}

// A message without a state leaves the lamps as they are.
void CapKeyScanHandler::updateModeButtons()
{
    if (const auto* state = getMsg()->dataAs<eConfigState_t>())
        _frontPanel.setModeButton(*state);
}

// Idle serves as the lamps-off state for the transport keys. The move to PanelShutdownS follows
// this action, so no later lamp request can replace it.
void CapKeyScanHandler::clearAllButtons()
{
    _frontPanel.clearModeButtons();
    _frontPanel.updateTransportButtons(eTransportState_Idle);
    // Reported as in updateTransportButtons, so the other side of the port learns of the change to
    // Idle although it did not ask for it.
    portTransportKeyPressEvent.send("sigUpdateTransportButtons", eTransportState_Idle);
}

// The signal name is the same in both directions: it comes in as a request and goes out as a
// report once the adapter has been given the state. Without a payload neither happens.
void CapKeyScanHandler::updateTransportButtons()
{
    const auto* state = getMsg()->dataAs<eTransportState_t>();
    if (!state)
        return;
    _frontPanel.updateTransportButtons(*state);
    portTransportKeyPressEvent.send("sigUpdateTransportButtons", *state);
}
