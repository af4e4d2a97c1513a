// The push buttons: the switch register in the FPGA window, the held keys and their lamp logic.
#include "cbutton.h"

#include "cbuttonleds.h"

#include "zel/hw/memwindow.h"

#include <cstdio>

namespace {

constexpr size_t kWindowLength = 0x8C;
constexpr size_t kSwitchOffset = 4; // the big-endian switch half-word

// One key: its bit in the switch half-word and the lamp that answers it. The lamp is stored and
// not computed, because keys and lamps are numbered in different orders: Delete clip is the last
// key but comes before Adjust up among the lamps.
struct ButtonRow
{
    uint16_t mask;
    eButtonLED_t lamp;
};

// By id - 1.
// clang-format off
constexpr ButtonRow kButtons[] = {
    {STATUSBUTTON_MASK,    eButtonLED_STATUS},
    {CONFIGBUTTON_MASK,    eButtonLED_CONFIG},
    {MEDIABUTTON_MASK,     eButtonLED_MEDIA},
    {REWINDBUTTON_MASK,    eButtonLED_REWIND},
    {PLAYBUTTON_MASK,      eButtonLED_PLAY},
    {FFBUTTON_MASK,        eButtonLED_FF},
    {STOPBUTTON_MASK,      eButtonLED_STOP},
    {RECORDBUTTON_MASK,    eButtonLED_RECORD},
    {PARAMSELECT_INC_MASK, eButtonLED_NEXT},
    {PARAMSELECT_DEC_MASK, eButtonLED_PREV},
    {VALUEADJUST_INC_MASK, eButtonLED_INC},
    {VALUEADJUST_DEC_MASK, eButtonLED_DEC},
    {SLOTBUTTON_MASK,      eButtonLED_SLOT},
    {DELCLIPBUTTON_MASK,   eButtonLED_DELETECLIP},
};
constexpr eButtonID_t kTransportButtons[] = {eButton_REWIND, eButton_PLAY, eButton_FF, eButton_STOP, eButton_RECORD};
// clang-format on

bool bindable(eButtonID_t id)
{
    // Guards the lookups by id - 1; an id outside this range would index outside kButtons.
    return id >= eButton_STATUS && id <= eButton_DELETECLIP;
}

// Has no range check, so callers test bindable first or pass an id of the transport group.
eButtonLED_t lampOf(eButtonID_t id)
{
    return kButtons[id - 1].lamp;
}

// Mapped once, kept for the life of the process.
zel::hw::MemWindow* gWindow = nullptr;

} // namespace

bool CButton::_bInitialized = false;
int CButton::_refCount = 0;
volatile uint8_t* CButton::pFusionResetReg = nullptr;
uint32_t CButton::_currentPort1State = 0;
bool CButton::_bHeld[eButton_LAST] = {};
CButtonLEDs* CButton::_pFrontPanelLED = nullptr;
eButtonID_t CButton::_activeModeButton = eButton_NONE;
// Stop is the starting choice, so ClearModeButtons lights the Stop lamp when no transport key has
// been set yet.
eButtonID_t CButton::_activeTransportButton = eButton_STOP;
uint16_t CButton::_lastSwitches = 0;

CButton::CButton() = default;

CButton::CButton(eButtonID_t id)
    : _id(id)
{
    Init(id);
}

CButton::CButton(const CButton& other)
    : CInputDevice(other)
    , _lampState(other._lampState)
    , _id(other._id)
{
    // _bound is left out of the initializers and starts false; Init sets it and counts the copy's
    // own reference, which the copy's destructor gives back.
    if (other._bound)
        Init(_id);
}

CButton& CButton::operator=(const CButton& other)
{
    if (this == &other)
        return *this;
    // Only a change between bound and unbound moves the reference count. Between two bound buttons
    // it stays, as each already holds one.
    if (!_bound && other._bound)
        Init(other._id);
    else if (_bound && !other._bound) {
        --_refCount;
        _bound = false;
    }
    _id = other._id;
    _lampState = other._lampState;
    return *this;
}

CButton::~CButton()
{
    if (_bound && --_refCount == 0)
        _bInitialized = false; // the window and the lamp driver stay for the next button
}

// Takes one reference per call and does not store the id; the constructors and the assignment set
// _id. The shared set-up runs again after the last bound button is destroyed, but gWindow is kept
// even when the mapping failed, so mapping is tried once per process.
int CButton::Init(eButtonID_t id)
{
    if (!_bInitialized) {
        if (!gWindow) {
            gWindow = new zel::hw::MemWindow(zel::hw::kFpgaWindowBase, kWindowLength);
            if (gWindow->valid()) {
                pFusionResetReg = gWindow->data();
                pFusionResetReg[0] = 0;
                gWindow->readBE16(kSwitchOffset);
                gWindow->readBE16(kSwitchOffset);
            } else {
                std::fprintf(stderr, "CButton: no switch register, the keys read as up: %s\n",
                    gWindow->error().c_str());
            }
        }
        if (id >= 0 && id < eButton_LAST)
            _bHeld[id] = false;
        if (!_pFrontPanelLED)
            _pFrontPanelLED = new CButtonLEDs;
        _bInitialized = true;
    }
    ++_refCount;
    _bound = true;
    return 0;
}

bool CButton::switchesMapped()
{
    return gWindow && gWindow->valid();
}

uint16_t CButton::maskOf(eButtonID_t id)
{
    return bindable(id) ? kButtons[id - 1].mask : 0;
}

// Makes the driver on demand, so the static lamp methods work before a button is bound.
CButtonLEDs& CButton::lamps()
{
    if (!_pFrontPanelLED)
        _pFrontPanelLED = new CButtonLEDs;
    return *_pFrontPanelLED;
}

// Takes the sample that IsDown and the held-key methods test; they do not touch the hardware, so a
// caller polls here first. The lamps go off only on the change to 0: the samples 4, 4, 0, 0 write
// them once, at the first 0, and letting go of one of two held keys writes nothing.
uint16_t CButton::ReadSwitches()
{
    const uint16_t value = switchesMapped() ? gWindow->readBE16(kSwitchOffset) & ALLBUTTON_MASK : 0;
    if (value != _lastSwitches && value == 0)
        lamps().ButtonLEDsSetStateless(0xFF);
    _lastSwitches = value;
    _currentPort1State = value;
    return value;
}

// Saves its answer in _bHeld, shared by the buttons of the same id, as the earlier state for
// WasDown. A second call on the same sample makes the two agree and hides the press or release.
bool CButton::IsDown()
{
    const bool down = bindable(_id) && (_currentPort1State & maskOf(_id));
    if (_id >= 0 && _id < eButton_LAST)
        _bHeld[_id] = down;
    return down;
}

bool CButton::WasDown() const
{
    return _id >= 0 && _id < eButton_LAST && _bHeld[_id];
}

bool CButton::IsStatusHeld()
{
    return _currentPort1State & STATUSBUTTON_MASK;
}

bool CButton::IsParamSelectIncHeld()
{
    return _currentPort1State & PARAMSELECT_INC_MASK;
}

bool CButton::IsParamSelectDecHeld()
{
    return _currentPort1State & PARAMSELECT_DEC_MASK;
}

bool CButton::IsValueAdjustIncHeld()
{
    return _currentPort1State & VALUEADJUST_INC_MASK;
}

bool CButton::IsValueAdjustDecHeld()
{
    return _currentPort1State & VALUEADJUST_DEC_MASK;
}

int CButton::ParamSelectIncrement()
{
    // With both keys held the decrement wins and the result is -1.
    return IsParamSelectDecHeld() ? -1 : IsParamSelectIncHeld() ? 1 : 0;
}

int CButton::ValueAdjustIncrement()
{
    return IsValueAdjustDecHeld() ? -1 : IsValueAdjustIncHeld() ? 1 : 0;
}

void CButton::Illuminate(eButtonID_t id, unsigned char)
{
    if (!bindable(id))
        return;
    // Held over all the calls, so another thread's lamp change cannot fall between them. Status
    // puts out both other mode lamps; Config and Media put out each other and leave Status as it
    // is.
    const auto lock = CFrontPanelLEDs::lockLamps();
    CButtonLEDs& leds = lamps();
    leds.hiTalleyLED(lampOf(id));
    if (id == eButton_STATUS) {
        leds.MediaLEDOff();
        leds.ConfigLEDOff();
    } else if (id == eButton_CONFIG) {
        leds.MediaLEDOff();
    } else if (id == eButton_MEDIA) {
        leds.ConfigLEDOff();
    }
}

void CButton::Extinguish(eButtonID_t id)
{
    if (bindable(id))
        lamps().lightLED(lampOf(id), 0xFF);
}

// Status puts out Config and Media, while Config and Media light their own lamp and leave the
// other two. Other ids change neither the lamps nor _activeModeButton.
void CButton::SetActiveModeButton(eButtonID_t id)
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    CButtonLEDs& leds = lamps();
    switch (id) {
    case eButton_STATUS:
        leds.MediaLEDOff();
        leds.ConfigLEDOff();
        leds.lowTalleyLED(eButtonLED_STATUS);
        break;
    case eButton_CONFIG:
        leds.lowTalleyLED(eButtonLED_CONFIG);
        break;
    case eButton_MEDIA:
        leds.lowTalleyLED(eButtonLED_MEDIA);
        break;
    default:
        return;
    }
    _activeModeButton = id;
}

void CButton::SetActiveTransportButton(eButtonID_t id)
{
    // eButton_NONE passes and puts out all five lamps. A key outside the group returns with the
    // lamps and _activeTransportButton kept, which LampFeedback relies on when it passes its own
    // id, whatever the key.
    const bool transport = id >= eButton_REWIND && id <= eButton_RECORD;
    if (id != eButton_NONE && !transport)
        return;
    const auto lock = CFrontPanelLEDs::lockLamps();
    CButtonLEDs& leds = lamps();
    for (eButtonID_t other : kTransportButtons)
        if (other != id)
            leds.lightLED(lampOf(other), 0xFF);
    if (transport)
        leds.lowTalleyLED(lampOf(id));
    _activeTransportButton = id;
}

// The mode argument is ignored; only the transport lamps change here.
void CButton::SetActiveButtons(eButtonID_t, eButtonID_t transport)
{
    SetActiveTransportButton(transport);
}

void CButton::ClearModeButtons()
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    CButtonLEDs& leds = lamps();
    leds.StatusLEDOff();
    leds.MediaLEDOff();
    leds.ConfigLEDOff();
    _activeModeButton = eButton_NONE;
    // Lights the remembered transport lamp again, at the current brightness.
    SetActiveTransportButton(_activeTransportButton);
}

void CButton::ClearConfigAndMidiaButtons()
{
    const auto lock = CFrontPanelLEDs::lockLamps();
    CButtonLEDs& leds = lamps();
    leds.MediaLEDOff();
    leds.ConfigLEDOff();
    _activeModeButton = eButton_NONE;
    SetActiveTransportButton(_activeTransportButton);
}

void CButton::LampFeedback()
{
    // WasDown must come before IsDown, which overwrites the flag. A key sampled up, down, down,
    // up, up gives nothing, state 0, state 1, state 2 and nothing, so state 2 stays until the next
    // press.
    const bool before = WasDown();
    const bool now = IsDown();
    if (!before && !now)
        return;
    if (now) {
        _lampState = before ? 1 : 0;
        SetActiveButtons(_id, _id);
        Illuminate(_id);
        return;
    }
    _lampState = 2;
    // Puts out the lamps of all momentary keys, not just this one; such a key that is still held
    // lights its own again at its next LampFeedback. The transport lamp is restored after that.
    lamps().ButtonLEDsSetStateless(0xFF);
    SetActiveButtons(_activeModeButton, _activeTransportButton);
}
