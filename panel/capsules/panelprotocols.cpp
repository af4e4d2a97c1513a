// The panel protocols as data, one signal a line in id order.
#include "panelprotocols.h"

#include "alarmvector.h"
#include "calarmdisplaymessage.h"
#include "ccliplist.h"
#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "cparamdisplaymessageoctets.h"
#include "cparamdisplaymessagestring.h"
#include "csetparaminteger.h"
#include "csetparamstring.h"

// clang-format off
const RTProtocolClass ProtocolConfigKeyPressEvent {"ProtocolConfigKeyPressEvent",
    /* in */ {
        "sigClearModeButtons",                          //  3
        {"sigUpdateModeButtons", RTType_eConfigState_t}, // 4
        "sigSelectNextButton",                          //  5 untyped
        "sigSelectPreviousButton",                      //  6 untyped
        "sigStatusBrowserFinished",                     //  7
        "sigFlashButtonsOn",                            //  8
        "sigFlashButtonsOff",                           //  9
        "sigKeyHeld",                                   // 10
        "sigClearAllButtons",                           // 11
        "sigAlarmsOn",                                  // 12
        "sigAlarmsOff",                                 // 13
        "sigClearConfigAndMediaButtons",                // 14
    },
    /* out */ {
        "sigResetKeypadIdleTimeout",      //  3
        "sigStatusButton",                //  4
        "sigConfigButton",                //  5
        "sigMediaButton",                 //  6
        "sigRewindButton",                //  7
        "sigPlayButton",                  //  8
        "sigFastForwardButton",           //  9
        "sigRecordButton",                // 10
        "sigSelectNextButton",            // 11
        "sigSelectPreviousButton",        // 12
        "sigAdjustIncButton",             // 13
        "sigAdjustDecButton",             // 14
        "sigDeleteClipButton",            // 15
        "sigSlotSelectButton",            // 16
        "sigStopButton",                  // 17
        "sigStatusButtonRelease",         // 18
        "sigConfigButtonRelease",         // 19
        "sigMediaButtonRelease",          // 20
        "sigRewindButtonRelease",         // 21
        "sigPlayButtonRelease",           // 22
        "sigFastForwardButtonRelease",    // 23
        "sigRecordButtonRelease",         // 24
        "sigSelectNextButtonRelease",     // 25
        "sigSelectPreviousButtonRelease", // 26
        "sigAdjustIncButtonRelease",      // 27
        "sigAdjustDecButtonRelease",      // 28
        "sigDeleteClipButtonRelease",     // 29
        "sigSlotSelectButtonRelease",     // 30
        "sigStopButtonRelease",           // 31
    }};

// Extends ProtocolConfigKeyPressEvent, so its ids go on where the base stops: 14 in and 31 out
// there give 15 and 32 here. No id is written in the code, only the order of the names, so a
// signal added to the base moves the ids of this protocol too. The base stands earlier in the file
// because objects in one file are initialised in the order of their definitions.
const RTProtocolClass ProtocolParamEditControl {"ProtocolParamEditControl", ProtocolConfigKeyPressEvent,
    /* in */ {
        "sigMultiModeEditInProgress", // 15
        "sigMultiModeEditComplete",   // 16
        "sigSysTimeAdjust",           // 17
    },
    /* out */ {
        "sigInitializeParamDisplay",  // 32
    }};

// The out list has no sigResetKeypadIdleTimeout, so the signals up to sigRewindButtonRelease sit
// one id lower than in ProtocolConfigKeyPressEvent: sigStatusButton is 3 here and 4 there.
// sigUpdateTransportButtons at 21 closes that gap, and from sigPlayButtonRelease (22) to
// sigStopButtonRelease (31) the two protocols agree. Code that passes button signals from one to
// the other has to map the lower ids. sigUpdateTransportButtons stands in both directions with the
// same data type, as 3 in and 21 out.
const RTProtocolClass ProtocolTransportKeyPressEvent {"ProtocolTransportKeyPressEvent",
    /* in */ {
        {"sigUpdateTransportButtons", RTType_eTransportState_t}, // 3
    },
    /* out */ {
        "sigStatusButton",                // 3
        "sigConfigButton",                // 4
        "sigMediaButton",                 // 5
        "sigRewindButton",                // 6
        "sigPlayButton",                  // 7
        "sigFastForwardButton",           // 8
        "sigRecordButton",                // 9
        "sigSelectNextButton",            // 10
        "sigSelectPreviousButton",        // 11
        "sigAdjustIncButton",             // 12
        "sigAdjustDecButton",             // 13
        "sigDeleteClipButton",            // 14
        "sigSlotSelectButton",            // 15
        "sigStopButton",                  // 16
        "sigStatusButtonRelease",         // 17
        "sigConfigButtonRelease",         // 18
        "sigMediaButtonRelease",          // 19
        "sigRewindButtonRelease",         // 20
        {"sigUpdateTransportButtons", RTType_eTransportState_t}, // 21
        "sigPlayButtonRelease",           // 22
        "sigFastForwardButtonRelease",    // 23
        "sigRecordButtonRelease",         // 24
        "sigSelectNextButtonRelease",     // 25
        "sigSelectPreviousButtonRelease", // 26
        "sigAdjustIncButtonRelease",      // 27
        "sigAdjustDecButtonRelease",      // 28
        "sigDeleteClipButtonRelease",     // 29
        "sigSlotSelectButtonRelease",     // 30
        "sigStopButtonRelease",           // 31
        "sigSetEasterEgg",                // 32
    }};

// The data type tells what a sender must supply: sigGet and sigGetString take a bare eParam_t,
// while sigGetParamString and sigGetParamStringData take a whole CGetParamString, the class that
// sigParamString and sigParamStringData carry the other way. In the same manner sigGetParamState
// takes the CParamChanged that sigParamChanged carries. ProtocolConfigMessagesTransport builds on
// both lists, so a signal added here shifts the ids there.
const RTProtocolClass ProtocolConfigMessages {"ProtocolConfigMessages",
    /* in */ {
        {"sigSetString", RTType_CSetParamString},             //  3
        {"sigSetInteger", RTType_CSetParamInteger},           //  4
        {"sigGet", RTType_eParam_t},                          //  5
        {"sigGetString", RTType_eParam_t},                    //  6
        {"sigGetParamString", RTType_CGetParamString},        //  7
        {"sigGetMappedParamID", RTType_eParam_t},             //  8
        "sigGetAlarmVector",                                  //  9
        {"sigGetParamState", RTType_CParamChanged},           // 10
        {"sigGetParamStringData", RTType_CGetParamString},    // 11
    },
    /* out */ {
        {"sigGetResponse", RTType_uint32_t},                  // 3
        "sigAlarm",                                           // 4
        {"sigParamChanged", RTType_CParamChanged},            // 5
        {"sigParamString", RTType_CGetParamString},           // 6
        {"sigMappedParamIDResponse", RTType_eParam_t},        // 7
        {"sigAlarmVector", RTType_AlarmVector},               // 8
        {"sigParamStringData", RTType_CGetParamString},       // 9
    }};

// Keeps the configuration signals of its base and numbers its own after them, from 12 in and 10
// out. sigClip carries one CClip and sigClipList a CClipList, so the two need separate handling.
// sigMediaLoading is 15 here but 16 in ProtocolStatusUpdate: an id has a meaning only together
// with the protocol of its port.
const RTProtocolClass ProtocolConfigMessagesTransport {"ProtocolConfigMessagesTransport", ProtocolConfigMessages,
    /* in */ {
        "sigGetClipList",                                     // 12
    },
    /* out */ {
        {"sigTransportModeChange", RTType_eTransportState_t}, // 10
        {"sigClip", RTType_CClip},                            // 11
        {"sigClipList", RTType_CClipList},                    // 12
        "sigSlotUnassigned",                                  // 13
        "sigSlotAssigned",                                    // 14
        "sigMediaLoading",                                    // 15
        "sigMediaLoadingComplete",                            // 16
    }};

// The in list is empty, so a receiver has no signal here to answer with. Alarms come with
// different data: a string for sigMediaAlarm, a CAlarmDisplayMessage for sigPowertrainAlarm and
// sigLowBattery, an AlarmVector for sigSystemAlarm and a bool for sigAlarmPresent. One handler
// can't read them all alike.
const RTProtocolClass ProtocolStatusUpdate {"ProtocolStatusUpdate",
    /* in */ {},
    /* out */ {
        "sigShutdownRequested",                               //  3
        "sigSystemRunning",                                   //  4
        "sigSystemShutdown",                                  //  5
        {"sigMediaAlarm", RTType_string},                     //  6
        {"sigShutdownMessage", RTType_string},                //  7
        {"sigPowertrainAlarm", RTType_CAlarmDisplayMessage},  //  8
        {"sigSystemAlarm", RTType_AlarmVector},               //  9
        {"sigScreenSaverEnable", RTType_bool},                // 10
        {"sigProgressBarStart", RTType_string},               // 11
        "sigProgressBarComplete",                             // 12
        {"sigLowBattery", RTType_CAlarmDisplayMessage},       // 13
        {"sigVolumeName", RTType_string},                     // 14
        {"sigAlarmPresent", RTType_bool},                     // 15
        "sigMediaLoading",                                    // 16
        "sigMediaUnloading",                                  // 17
        "sigMediaLoadingComplete",                            // 18
        {"sigSysNameChange", RTType_string},                  // 19
        {"sigMediaStateRecordPlay", RTType_bool},             // 20
        "sigInputFormatChange",                               // 21
    }};

// No signal here declares a data type, so all a receiver learns is which one arrived. Config,
// status, alarm and screensaver each have an in-progress signal and a complete signal. The
// transport has two lock pairs with ids of their own, 10 and 11 and then 14 and 15, which lets a
// receiver tell a data mode lock from the other kind.
const RTProtocolClass ProtocolConfigControl {"ProtocolConfigControl",
    /* in */ {
        "sigLockConfig",              //  3
        "sigUnlockConfig",            //  4
        "sigAbortConfig",             //  5
        "sigAbortStatus",             //  6
        "sigAbortAlarm",              //  7
        "sigMediaLoading",            //  8
        "sigMediaLoadingComplete",    //  9
        "sigAbortScreensaver",        // 10
    },
    /* out */ {
        "sigConfigInProgress",        //  3
        "sigConfigComplete",          //  4
        "sigStatusInProgress",        //  5
        "sigStatusComplete",          //  6
        "sigRefreshTransportDisplay", //  7
        "sigAlarmInProgress",         //  8
        "sigAlarmComplete",           //  9
        "sigLockTransport",           // 10
        "sigUnlockTransport",         // 11
        "sigScreensaverInProgress",   // 12
        "sigScreensaverComplete",     // 13
        "sigDataModeLockTransport",   // 14
        "sigDataModeUnlockTransport", // 15
    }};

// Has the same two screensaver signals as ProtocolConfigControl, but as 3 and 4 where that one has
// 12 and 13. A relay between the two must send by this protocol's ids and not pass on the number
// it received.
const RTProtocolClass ProtocolGraticuleControl {"ProtocolGraticuleControl",
    /* in */ {},
    /* out */ {
        "sigScreensaverInProgress", // 3
        "sigScreensaverComplete",   // 4
    }};

// sigUpdateDisplayOctets and sigUpdateDisplayString ask for the derived classes, because the
// active zone, the text and the cursor position have no field in CParamDisplayMessage.
// sigUpdateDisplayIntensity takes a bare int32_t, with no parameter beside it. sigVolumeName is 17
// here and 14 in ProtocolStatusUpdate, with a string in both, so a relay can keep the data but not
// the id.
const RTProtocolClass ProtocolDisplayUpdate {"ProtocolDisplayUpdate",
    /* in */ {
        {"sigInitDisplay", RTType_CParamDisplayMessage},                //  3
        {"sigUpdateDisplay", RTType_CParamDisplayMessage},              //  4
        {"sigUpdateDisplayOctets", RTType_CParamDisplayMessageOctets},  //  5
        {"sigUpdateDisplayString", RTType_CParamDisplayMessageString},  //  6
        {"sigDisplayWarningMessage", RTType_string},                    //  7
        {"sigInitUserStringMessage", RTType_eUserMessageType},          //  8
        "sigInitStatusDisplay",                                         //  9
        {"sigUpdateD1LED", RTType_CParamDisplayMessage},                // 10
        {"sigUpdateDisplayIntensity", RTType_int32_t},                  // 11
        {"sigUpdateDiskUsage", RTType_CParamDisplayMessage},            // 12
        {"sigUpdateClipName", RTType_CParamDisplayMessage},             // 13
        "sigInitScreensaver",                                           // 14
        {"sigInitProgressScreen", RTType_string},                       // 15
        "sigShutdownLEDs",                                              // 16
        {"sigVolumeName", RTType_string},                               // 17
        {"sigInitDisplayHidden", RTType_CParamDisplayMessage},          // 18
        {"sigUpdateMediaLED", RTType_CParamDisplayMessage},             // 19
        {"sigDisplayRebootMessage", RTType_string},                     // 20
        {"sigUpdateTimecodeIn", RTType_CParamDisplayMessage},           // 21
        "sigInitStatusDisplayTimecode",                                 // 22
        "sigGraticuleOn",                                               // 23
        "sigGraticuleOff",                                              // 24
        "sigInitStatusDisplayIntervalRecord",                           // 25
        "sigScreenRefresh",                                             // 26
    },
    /* out */ {}};

// Switches a graticule by names and ids that differ from those in ProtocolDisplayUpdate, where
// sigGraticuleOn and sigGraticuleOff are 23 and 24; a sender has to pick the pair that belongs to
// its port.
const RTProtocolClass ProtocolVideoDisplayUpdate {"ProtocolVideoDisplayUpdate",
    /* in */ {
        "sigGraticuleEnable",  // 3
        "sigGraticuleDisable", // 4
    },
    /* out */ {}};

// The one signal declares no data type, so it doesn't say which button changed or in which
// direction; a receiver has to learn that by other means.
const RTProtocolClass ProtlPushButtonChange {"ProtlPushButtonChange",
    /* in */ {},
    /* out */ {
        "sigPushButtonChange", // 3
    }};

// There is no request signal, so the receiver has to wait until the pointer is sent.
// RTType_pointer doesn't name the class pointed to: both ends must agree on it, as the type given
// here can't show a mismatch.
const RTProtocolClass ProtocolAsyncSetup {"ProtocolAsyncSetup",
    /* in */ {},
    /* out */ {
        {"sigConfigPointer", RTType_pointer}, // 3
    }};

// Unlike ProtocolAsyncSetup, this one lets the receiver ask for the pointer. The request and the
// answer both have the id 3 without a clash, as each direction is numbered on its own.
const RTProtocolClass ProtocolConfigPointer {"ProtocolConfigPointer",
    /* in */ {
        "sigGetConfigPointer",                // 3
    },
    /* out */ {
        {"sigConfigPointer", RTType_pointer}, // 3
    }};

// The eButtonIndex_t in signals 4 to 6 names the LED, so one port can serve many of them;
// sigFlashAllLEDs needs no index.
const RTProtocolClass ProtocolTeskLEDsUpdate {"ProtocolTeskLEDsUpdate",
    /* in */ {
        "sigFlashAllLEDs",                     // 3
        {"sigLEDOn", RTType_eButtonIndex_t},   // 4
        {"sigLEDOff", RTType_eButtonIndex_t},  // 5
        {"sigLEDFlash", RTType_eButtonIndex_t}, // 6
    },
    /* out */ {}};

// Carries no button index, so the message alone doesn't tell which LED is meant. The order also
// differs from ProtocolTeskLEDsUpdate: 5 means on here and off there, so the ids of the two can't
// be mixed.
const RTProtocolClass ProtocolButtonLEDControl {"ProtocolButtonLEDControl",
    /* in */ {
        "sigButtonFlash", // 3
        "sigButtonOff",   // 4
        "sigButtonOn",    // 5
    },
    /* out */ {}};

// Declares no signal in either direction, so a port of this protocol has none of its own to send
// or receive. By the numbering of the other protocols, the first one added to either list would
// get the id 3.
const RTProtocolClass ProtocolParamControl {"ProtocolParamControl", {}, {}};
// clang-format on
