// One front-panel push button. The switch window, the last switch value, the held flags and the lamp
// driver are process-wide: the first button bound to an id maps the window (the board's FPGA window,
// through zel::hw::MemWindow) and makes the lamp driver, both kept for the life of the process. When the
// window cannot be mapped this is reported once and every key reads as up; the lamps still work.
#pragma once

#include "cinputdevice.h"
#include "tesk_button_leds.h"

#include <cstdint>

class CButtonLEDs;

class CButton : public CInputDevice
{
public:
    CButton(); // unbound: no hardware, no reference
    explicit CButton(eButtonID_t id);
    CButton(const CButton& other);
    CButton& operator=(const CButton& other);
    ~CButton() override;

    int Init(eButtonID_t id);

    // The 14 switch bits (bits 14 and 15 read as clear); when they have just become 0 the momentary lamps
    // go off.
    static uint16_t ReadSwitches();

    bool IsDown();
    bool WasDown() const;
    static bool IsStatusHeld();
    static bool IsRemoteHeld() { return false; }
    bool IsParamSelectIncHeld() override;
    bool IsParamSelectDecHeld() override;
    bool IsValueAdjustIncHeld() override;
    bool IsValueAdjustDecHeld() override;
    int ParamSelectIncrement() override;
    int ValueAdjustIncrement() override;

    static void Illuminate(eButtonID_t id, unsigned char unused = 0);
    static void Extinguish(eButtonID_t id);
    static void SetActiveModeButton(eButtonID_t id);
    static void SetActiveTransportButton(eButtonID_t id);
    static void SetActiveButtons(eButtonID_t mode, eButtonID_t transport);
    static void ClearModeButtons();
    static void ClearConfigAndMidiaButtons();
    void LampFeedback();

    eButtonID_t id() const { return _id; }
    uint32_t lampState() const { return _lampState; } // 0 just pressed, 1 held, 2 just released
    static eButtonID_t activeModeButton() { return _activeModeButton; }
    static eButtonID_t activeTransportButton() { return _activeTransportButton; }
    static bool switchesMapped();
    static uint16_t maskOf(eButtonID_t id);
    static int refCount() { return _refCount; }

private:
    static CButtonLEDs& lamps();

    uint32_t _lampState = 0;
    eButtonID_t _id = eButton_NONE;
    bool _bound = false;

    static bool _bInitialized;
    static int _refCount;
    static volatile uint8_t* pFusionResetReg;
    static uint32_t _currentPort1State;
    static bool _bHeld[eButton_LAST];
    static CButtonLEDs* _pFrontPanelLED;
    static eButtonID_t _activeModeButton;
    static eButtonID_t _activeTransportButton;
    static uint16_t _lastSwitches;
};
