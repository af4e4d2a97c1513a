// The sixteen protocols of the front-panel program: every message between two of its capsules belongs to
// one of them. The base side receives a protocol's "in" signals and sends its "out" signals; ids start at
// 3 in the order of the tables (1 and 2 are rtBound and rtUnbound), and a protocol that extends another
// keeps the other's ids and appends its own.
#pragma once

#include "capsule/capsule.h"

// Keys of the menu side, and the menu's button-lamp requests back to the key path.
extern const RTProtocolClass ProtocolConfigKeyPressEvent;
// List editor to parameter editor: the menu keys plus the multi-step edit notices.
extern const RTProtocolClass ProtocolParamEditControl;
// Keys of the transport side, and the transport button lamps.
extern const RTProtocolClass ProtocolTransportKeyPressEvent;
// Configuration requests to the configuration proxy, and its answers and change notices.
extern const RTProtocolClass ProtocolConfigMessages;
// The transport control's configuration link: ProtocolConfigMessages plus transport and media notices.
extern const RTProtocolClass ProtocolConfigMessagesTransport;
// System status from the asynchronous configuration handler to the menu controller.
extern const RTProtocolClass ProtocolStatusUpdate;
// Menu side and transport control: locks, aborts and mode notices.
extern const RTProtocolClass ProtocolConfigControl;
// Menu controller to graticule control: screen-saver notices.
extern const RTProtocolClass ProtocolGraticuleControl;
// Display and LED requests.
extern const RTProtocolClass ProtocolDisplayUpdate;
// Display proxy to the video overlay.
extern const RTProtocolClass ProtocolVideoDisplayUpdate;
// Push-button interrupt capsule to key-scan capsule.
extern const RTProtocolClass ProtlPushButtonChange;
// Configuration proxy to the asynchronous handler: the start signal of the event loop with the proxy's
// configuration handle, a pointer-width value.
extern const RTProtocolClass ProtocolAsyncSetup;
// The configuration handle service of the proxy: sigGetConfigPointer is answered with the handle.
extern const RTProtocolClass ProtocolConfigPointer;
// LED requests of an earlier panel platform.
extern const RTProtocolClass ProtocolTeskLEDsUpdate;
// Single-button LED requests.
extern const RTProtocolClass ProtocolButtonLEDControl;
// No signals of its own.
extern const RTProtocolClass ProtocolParamControl;
