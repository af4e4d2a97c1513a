// Enumerations carried by the panel's messages and the type descriptors of the panel's plain payloads.
#pragma once

#include "capsule/capsule.h"
#include "param_octets.h"
#include "paramstore/paramtypes.h"
#include "tesk_button_leds.h"

#include <cstdint>

// Number of a user message; the user-message look draws the fixed text lines of each number.
enum eUserMessageType : int32_t {
    eUserMessage_None = 0,
    eUserMessage_PressStop = 1,
};

// A button lamp of the LED requests of the earlier panel platform (ProtocolTeskLEDsUpdate).
enum eButtonIndex_t : int32_t {
    eButtonIndex_None = 0,
};

// eParam_t is printed as the parameter's name from its descriptor, or as its number.
extern const RTTypeDescriptor RTType_eParam_t;
// Printed as unsigned integers.
extern const RTTypeDescriptor RTType_eTransportState_t;
extern const RTTypeDescriptor RTType_eActiveZone_t;
// Printed in the runtime's enumeration form.
extern const RTTypeDescriptor RTType_eUserMessageType;
extern const RTTypeDescriptor RTType_eButtonIndex_t;
extern const RTTypeDescriptor RTType_eConfigState_t;

// Attribute types of the key-scan and lamp capsules, for the runtime's copies and prints of attributes:
// a button, the audio lamps (no fields) and the buttons adapter with its Status button and last switches.
extern const RTTypeDescriptor RTType_CButton;
extern const RTTypeDescriptor RTType_CAudioLEDs;
extern const RTTypeDescriptor RTType_CTeskButtonsAdapter;

RT_TYPE_OF(eParam_t, RTType_eParam_t)
RT_TYPE_OF(eTransportState_t, RTType_eTransportState_t)
RT_TYPE_OF(eActiveZone_t, RTType_eActiveZone_t)
RT_TYPE_OF(eUserMessageType, RTType_eUserMessageType)
RT_TYPE_OF(eButtonIndex_t, RTType_eButtonIndex_t)
RT_TYPE_OF(eConfigState_t, RTType_eConfigState_t)
