// The buttons adapter of the key-scan capsules.
#include "cteskbuttonsadapter.h"

#include <cstdio>
#include <initializer_list>
#include <iterator>

namespace {

// Which result of a scan an event goes to.
enum Slot { ParamSelect, Adjust, Mode, Transport };

// One key bit and the event it reports; the slot number picks one of the four results of scan.
struct EventRow
{
    uint16_t mask;
    Slot slot;
    eSwitchEvent_t event;
};

// The first row that applies wins; releases and presses are looked up in different orders.
// clang-format off
constexpr EventRow kReleases[] = {
    {VALUEADJUST_DEC_MASK, Adjust,      eSwitch_DecReleased},
    {VALUEADJUST_INC_MASK, Adjust,      eSwitch_IncReleased},
    {PARAMSELECT_INC_MASK, ParamSelect, eSwitch_NextReleased},
    {PARAMSELECT_DEC_MASK, ParamSelect, eSwitch_PrevReleased},
    {STATUSBUTTON_MASK,    Mode,        eSwitch_StatusReleased},
    {CONFIGBUTTON_MASK,    Mode,        eSwitch_ConfigReleased},
    {MEDIABUTTON_MASK,     Mode,        eSwitch_MediaReleased},
    {DELCLIPBUTTON_MASK,   Mode,        eSwitch_DeleteClipReleased},
    {SLOTBUTTON_MASK,      Mode,        eSwitch_SlotReleased},
    {REWINDBUTTON_MASK,    Transport,   eSwitch_RewindReleased},
    {PLAYBUTTON_MASK,      Transport,   eSwitch_PlayReleased},
    {FFBUTTON_MASK,        Transport,   eSwitch_FFReleased},
    {STOPBUTTON_MASK,      Transport,   eSwitch_StopReleased},
    {RECORDBUTTON_MASK,    Transport,   eSwitch_RecordReleased},
};
// Inc comes before Dec here, while kReleases has Dec first: both adjust keys let go in one scan
// report eSwitch_DecReleased.
constexpr EventRow kPresses[] = {
    {VALUEADJUST_INC_MASK, Adjust,      eSwitch_IncPressed},
    {VALUEADJUST_DEC_MASK, Adjust,      eSwitch_DecPressed},
    {PARAMSELECT_INC_MASK, ParamSelect, eSwitch_NextPressed},
    {PARAMSELECT_DEC_MASK, ParamSelect, eSwitch_PrevPressed},
    {STATUSBUTTON_MASK,    Mode,        eSwitch_StatusPressed},
    {CONFIGBUTTON_MASK,    Mode,        eSwitch_ConfigPressed},
    {MEDIABUTTON_MASK,     Mode,        eSwitch_MediaPressed},
    {DELCLIPBUTTON_MASK,   Mode,        eSwitch_DeleteClipPressed},
    {SLOTBUTTON_MASK,      Mode,        eSwitch_SlotPressed},
    {REWINDBUTTON_MASK,    Transport,   eSwitch_RewindPressed},
    {PLAYBUTTON_MASK,      Transport,   eSwitch_PlayPressed},
    {FFBUTTON_MASK,        Transport,   eSwitch_FFPressed},
    {STOPBUTTON_MASK,      Transport,   eSwitch_StopPressed},
    {RECORDBUTTON_MASK,    Transport,   eSwitch_RecordPressed},
};

// Transport state to the transport key whose lamp shows it: 0 none, 1, 8 and 14 to 20 Stop, 2 Record,
// 3 Play, 4 to 7 Fast forward, 9 to 13 Rewind; above 20 no change.
constexpr eButtonID_t kTransportLamp[] = {
    eButton_NONE, eButton_STOP, eButton_RECORD, eButton_PLAY, eButton_FF, eButton_FF, eButton_FF,
    eButton_FF, eButton_STOP, eButton_REWIND, eButton_REWIND, eButton_REWIND, eButton_REWIND,
    eButton_REWIND, eButton_STOP, eButton_STOP, eButton_STOP, eButton_STOP, eButton_STOP, eButton_STOP,
    eButton_STOP,
};
// clang-format on

bool pick(const EventRow (&rows)[14], uint16_t keys, eSwitchEvent_t* slots[4])
{
    // Gives one event per call. Further keys in the same set are dropped for good, because scan
    // has already stored the new switch value: Play and Stop pressed together give
    // eSwitch_PlayPressed alone. Only the result of the matching row is written.
    for (const EventRow& row : rows) {
        if (keys & row.mask) {
            *slots[row.slot] = row.event;
            return true;
        }
    }
    std::fprintf(stderr, "Unknown button pressed.\n");
    return false;
}

} // namespace

// Binds all 14 buttons, so an adapter holds 14 references; a copy of it takes 14 more through the
// copy constructor of CButton.
CTeskButtonsAdapter::CTeskButtonsAdapter()
    : _statusButton(eButton_STATUS)
    , _nextButton(eButton_NEXT)
    , _prevButton(eButton_PREV)
    , _incButton(eButton_INC)
    , _decButton(eButton_DEC)
    , _configButton(eButton_CONFIG)
    , _mediaButton(eButton_MEDIA)
    , _rewindButton(eButton_REWIND)
    , _playButton(eButton_PLAY)
    , _ffButton(eButton_FF)
    , _stopButton(eButton_STOP)
    , _recordButton(eButton_RECORD)
    , _slotButton(eButton_SLOT)
    , _deleteClipButton(eButton_DELETECLIP)
{
}

uint16_t CTeskButtonsAdapter::readSwitches()
{
    return CButton::ReadSwitches();
}

// Works on the sample of the last ReadSwitches call, so that must come first. Status, Config and
// Media are left out here, unlike in scan.
void CTeskButtonsAdapter::updateDisplayLEDs()
{
    for (CButton* b : {&_nextButton, &_prevButton, &_incButton, &_decButton, &_rewindButton, &_playButton,
             &_ffButton, &_stopButton, &_recordButton, &_slotButton, &_deleteClipButton})
        b->LampFeedback();
}

// A state outside the table leaves the lamps as they are, whereas state 0 puts all five transport
// lamps out.
void CTeskButtonsAdapter::updateTransportButtons(eTransportState_t state)
{
    if (state >= 0 && size_t(state) < std::size(kTransportLamp))
        CButton::SetActiveTransportButton(kTransportLamp[state]);
}

void CTeskButtonsAdapter::setModeButton(eConfigState_t state)
{
    switch (state) {
    case eConfigState_Config:
        CButton::SetActiveModeButton(eButton_CONFIG);
        break;
    case eConfigState_Status:
        CButton::SetActiveModeButton(eButton_STATUS);
        break;
    case eConfigState_Media:
        CButton::SetActiveModeButton(eButton_MEDIA);
        break;
    // Another state leaves no mode lamp lit and lights the remembered transport lamp again.
    default:
        CButton::ClearModeButtons();
        break;
    }
}

void CTeskButtonsAdapter::clearModeButtons()
{
    CButton::ClearModeButtons();
}

void CTeskButtonsAdapter::clearConfigAndMidiaButtons()
{
    CButton::ClearConfigAndMidiaButtons();
}

void CTeskButtonsAdapter::scan(
    eSwitchEvent_t& paramSelect, eSwitchEvent_t& adjust, eSwitchEvent_t& mode, eSwitchEvent_t& transport)
{
    // Static, so shared by all adapters, while _previous_closed_switches belongs to each object.
    static eSwitchEvent_t _S_previousAdjSwitchEvent = eSwitch_None;
    paramSelect = adjust = mode = transport = eSwitch_None;
    const uint16_t current = CButton::ReadSwitches();
    // Without a change the four results stay at none and the lamp feedback is not run, so a key
    // held alone does not advance to lamp state 1 here.
    if (current == _previous_closed_switches)
        return;
    // With 0110 before and 0011 now, the changed bits are 0101; of these 0100 is released and 0001
    // pressed. The bit that is set in both values gives no event.
    const uint16_t changed = current ^ _previous_closed_switches;
    _previous_closed_switches = current;
    const uint16_t released = changed & ~current;
    const uint16_t pressed = changed & current;

    // ReadSwitches above has stored the sample that these calls test. Keys that were up and still
    // are return at once.
    for (CButton* b : {&_statusButton, &_nextButton, &_prevButton, &_incButton, &_decButton, &_configButton,
             &_mediaButton, &_rewindButton, &_playButton, &_ffButton, &_stopButton, &_recordButton,
             &_slotButton, &_deleteClipButton})
        b->LampFeedback();

    // In the order of the Slot enum, since pick indexes this array by the slot of the row.
    eSwitchEvent_t* slots[4] = {&paramSelect, &adjust, &mode, &transport};
    // Releases go first, so a press for the same result replaces the release. Play let go and Stop
    // pressed in one scan end as eSwitch_StopPressed, while Play let go and Next pressed fill both
    // transport and paramSelect.
    if (released)
        pick(kReleases, released, slots);
    if (!pressed) {
        _S_previousAdjSwitchEvent = adjust;
        return;
    }
    constexpr uint16_t bothAdjust = VALUEADJUST_INC_MASK | VALUEADJUST_DEC_MASK;
    // Both keys must go down between the same two scans; Inc in one scan and Dec in the next give
    // two single events. Without this test pick would report Inc alone. Other keys pressed in the
    // same scan give no event.
    if ((pressed & bothAdjust) == bothAdjust) {
        adjust
            = _S_previousAdjSwitchEvent == eSwitch_BothAdjust ? eSwitch_BothAdjustAgain : eSwitch_BothAdjust;
        _S_previousAdjSwitchEvent = adjust;
        return;
    }
    pick(kPresses, pressed, slots);
    _S_previousAdjSwitchEvent = adjust;
}
