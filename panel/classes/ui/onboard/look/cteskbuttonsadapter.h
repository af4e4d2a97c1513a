// The panel's 14 buttons as the key-scan capsules use them: the switch value, the lamp feedback of pressed
// keys, the mode and transport lamp groups, and the switch events of the polled scan.
#pragma once

#include "cbutton.h"
#include "tesk_button_leds.h"

#include "paramstore/paramtypes.h"

#include <cstdint>

class CTeskButtonsAdapter
{
public:
    CTeskButtonsAdapter();
    CTeskButtonsAdapter(const CTeskButtonsAdapter&) = default;
    CTeskButtonsAdapter& operator=(const CTeskButtonsAdapter&) = default;
    virtual ~CTeskButtonsAdapter() = default;

    uint16_t readSwitches();
    void updateDisplayLEDs();
    void updateTransportButtons(eTransportState_t state);
    void setModeButton(eConfigState_t state);
    void clearModeButtons();
    void clearConfigAndMidiaButtons();
    // At most one release and one press event from the keys changed since the last scan (61: none).
    void scan(
        eSwitchEvent_t& paramSelect, eSwitchEvent_t& adjust, eSwitchEvent_t& mode, eSwitchEvent_t& transport);

    const uint16_t& previousClosedSwitches() const { return _previous_closed_switches; }
    const CButton& statusButton() const { return _statusButton; }

private:
    CButton _statusButton;
    CButton _nextButton;
    CButton _prevButton;
    CButton _incButton;
    CButton _decButton;
    CButton _configButton;
    CButton _mediaButton;
    CButton _rewindButton;
    CButton _playButton;
    CButton _ffButton;
    CButton _stopButton;
    CButton _recordButton;
    CButton _slotButton;
    CButton _deleteClipButton;
    uint16_t _previous_closed_switches = 0;
};
