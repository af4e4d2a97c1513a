// The front panel's buttons and lamps: button ids with their switch masks and lamps, the lamp numbers of
// the two LED expanders, and the key events of the polled scan.
#pragma once

#include <cstdint>

// Panel buttons. The masks follow the ids up to 10; ids 11 to 14 take 0x0800, 0x1000, 0x2000 and 0x0400.
enum eButtonID_t : int32_t {
    eButton_NONE = 0,
    eButton_STATUS = 1,
    eButton_CONFIG = 2,
    eButton_MEDIA = 3,
    eButton_REWIND = 4,
    eButton_PLAY = 5,
    eButton_FF = 6,
    eButton_STOP = 7,
    eButton_RECORD = 8,
    eButton_NEXT = 9,
    eButton_PREV = 10,
    eButton_INC = 11,
    eButton_DEC = 12,
    eButton_SLOT = 13,
    eButton_DELETECLIP = 14,
    eButton_LAST = 15,
};

constexpr uint16_t STATUSBUTTON_MASK = 0x0001;
constexpr uint16_t CONFIGBUTTON_MASK = 0x0002;
constexpr uint16_t MEDIABUTTON_MASK = 0x0004;
constexpr uint16_t REWINDBUTTON_MASK = 0x0008;
constexpr uint16_t PLAYBUTTON_MASK = 0x0010;
constexpr uint16_t FFBUTTON_MASK = 0x0020;
constexpr uint16_t STOPBUTTON_MASK = 0x0040;
constexpr uint16_t RECORDBUTTON_MASK = 0x0080;
constexpr uint16_t PARAMSELECT_INC_MASK = 0x0100;
constexpr uint16_t PARAMSELECT_DEC_MASK = 0x0200;
constexpr uint16_t DELCLIPBUTTON_MASK = 0x0400;
constexpr uint16_t VALUEADJUST_INC_MASK = 0x0800;
constexpr uint16_t VALUEADJUST_DEC_MASK = 0x1000;
constexpr uint16_t SLOTBUTTON_MASK = 0x2000;
constexpr uint16_t ALLBUTTON_MASK = 0x3FFF;

// Lamps of the button expander, one per key.
enum eButtonLED_t : int32_t {
    eButtonLED_STATUS = 0,
    eButtonLED_CONFIG = 1,
    eButtonLED_MEDIA = 2,
    eButtonLED_REWIND = 3,
    eButtonLED_PLAY = 4,
    eButtonLED_FF = 5,
    eButtonLED_STOP = 6,
    eButtonLED_RECORD = 7,
    eButtonLED_NEXT = 8,
    eButtonLED_PREV = 9,
    eButtonLED_DELETECLIP = 10,
    eButtonLED_INC = 11,
    eButtonLED_DEC = 12,
    eButtonLED_SLOT = 13,
};

// Lamps of the audio expander: a meter level 0 to 7 (7 lights the red lamp too), the red lamps, D1, D2.
enum eAudioLED_t : int32_t {
    eAudioLED_Level0 = 0,
    eAudioLED_Level7 = 7,
    eAudioLED_Red = 7,
    eAudioLED_D1 = 8,
    eAudioLED_D2 = 9,
};

// The menu mode whose lamp shows.
enum eConfigState_t : int32_t {
    eConfigState_Config = 0,
    eConfigState_Status = 1,
    eConfigState_Media = 2,
};

// Key events of the polled scan: press and release of each key, both adjust keys together, none.
enum eSwitchEvent_t : int32_t {
    eSwitch_NextPressed = 0,
    eSwitch_NextReleased = 4,
    eSwitch_PrevPressed = 5,
    eSwitch_PrevReleased = 9,
    eSwitch_IncPressed = 10,
    eSwitch_IncReleased = 14,
    eSwitch_DecPressed = 15,
    eSwitch_DecReleased = 19,
    eSwitch_BothAdjust = 20,
    eSwitch_BothAdjustAgain = 21,
    eSwitch_StatusPressed = 23,
    eSwitch_StatusReleased = 26,
    eSwitch_ConfigPressed = 34,
    eSwitch_ConfigReleased = 36,
    eSwitch_MediaPressed = 37,
    eSwitch_MediaReleased = 39,
    eSwitch_RewindPressed = 40,
    eSwitch_RewindReleased = 42,
    eSwitch_PlayPressed = 43,
    eSwitch_PlayReleased = 45,
    eSwitch_FFPressed = 46,
    eSwitch_FFReleased = 48,
    eSwitch_StopPressed = 49,
    eSwitch_StopReleased = 51,
    eSwitch_RecordPressed = 52,
    eSwitch_RecordReleased = 54,
    eSwitch_SlotPressed = 55,
    eSwitch_SlotReleased = 57,
    eSwitch_DeleteClipPressed = 58,
    eSwitch_DeleteClipReleased = 60,
    eSwitch_None = 61,
};
