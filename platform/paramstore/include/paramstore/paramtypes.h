// Types shared by the configuration client and its callers: parameter ids, type codes and the
// enumerations of a few parameters' values.
#pragma once

#include <cstdint>

#include "paramstore/paramids.h" // eParam_t with every eParamID_ constant, generated from params.json

// Descriptor and model type codes. 1 status, 2 transport, 3 enumeration, 4 signed, 7 four octets and
// 12 text have models on the panel; 5, 6, 8, 9, 10 and 11 are shown by looks of their own.
enum eParamType_t : uint32_t
{
    eCParam_None = 0,
    eCParam_Status = 1,
    eCParam_Transport = 2,
    eCParam_Enum = 3,
    eCParam_Signed = 4,
    eCParam_Percentage = 5,
    eCParam_Signed_Display = 6,
    eCParam_Octets = 7,
    eCParam_OctetsMask = 8,
    eCParam_32CharString = 9,
    eCParam_IPAddress = 10,
    eCParam_Signed_Double = 11,
    eCParam_String = 12,
};

// Values of eParamID_TransportCommand.
enum eTransportCommand_t : uint32_t
{
    eTransportCommand_None = 0,
    eTransportCommand_Play = 1,
    eTransportCommand_Record = 3,
    eTransportCommand_Stop = 4,
    eTransportCommand_FastForward = 5,
    eTransportCommand_Rewind = 6,
    eTransportCommand_StepForward = 7,
    eTransportCommand_StepReverse = 8,
    eTransportCommand_NextClip = 9,
    eTransportCommand_PreviousClip = 10,
    eTransportCommand_Shutdown = 15,
};

// Values of eParamID_TransportState as the panel reads them.
enum eTransportState_t : int32_t
{
    eTransportState_Idle = 0,
    eTransportState_Stopped = 1,
    eTransportState_Record = 2,
    eTransportState_Play = 3,
    eTransportState_FastForward2x = 4,
    eTransportState_FastForward4x = 5,
    eTransportState_FastForward8x = 6,
    eTransportState_FastForward16x = 7,
    eTransportState_PlaySlow = 8,
    eTransportState_Reverse1x = 9,
    eTransportState_Reverse2x = 10,
    eTransportState_Reverse4x = 11,
    eTransportState_Reverse8x = 12,
    eTransportState_Reverse16x = 13,
    eTransportState_Step = 14,
    eTransportState_Paused = 15,
    eTransportState_FailingIdle = 16,
    eTransportState_FailingRecord = 17,
    eTransportState_FailingPlay = 18,
    eTransportState_FailingPause = 19,
    eTransportState_Shutdown = 20,
};

// Values of eParamID_SystemState.
enum eSystemState_t : uint32_t
{
    eSystemState_Off = 0,
    eSystemState_Booting = 1,
    eSystemState_Starting = 2,
    eSystemState_Initialising = 3,
    eSystemState_Running = 4,
    eSystemState_Busy = 5,
    eSystemState_LowBattery = 6,
    eSystemState_ShutdownRequested = 7,
    eSystemState_ShuttingDown = 8,
    eSystemState_Shutdown = 9,
};

// Values of eParamID_SelectedSlot.
enum eMediaSlot_t : uint32_t
{
    eMediaSlot_None = 0,
    eMediaSlot_S1 = 1,
    eMediaSlot_S2 = 2,
    eMediaSlot_D1 = 3,
    eMediaSlot_D2 = 4,
};

// What a factory reset restores (the values written to eParamID_FactoryReset).
enum eInit_t : uint32_t
{
    eInit_None = 0,
    eInit_Settings = 1,
    eInit_All = 2,
};
