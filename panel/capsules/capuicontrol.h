// CapUIControl: the pure container of the menu controller, the transport control and the graticule
// control. It wires the three to each other and, through its border relays, to the front-panel control
// (keys), the configuration proxy (requests and notices) and the display proxy (four of its display
// instances). It has no behaviour beyond entering S1.
//
// The class is a template over the classes of its three parts so that a test can put scripted parts in
// their places with the same wiring; the program uses CapUIControl.
#pragma once

#include "capconfigcontrolv3.h"
#include "capgraticulecontrol.h"
#include "captransportcontrol.h"
#include "panelprotocols.h"

template <class Menu, class Transport, class Graticule> class CapUIControlOf : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTRole capConfigControl {this, "capConfigControl", &Menu::rtClass, RTRole::Fixed};
    RTRole capTransportControl {this, "capTransportControl", &Transport::rtClass, RTRole::Fixed};
    RTRole capGraticuleControlR1 {this, "capGraticuleControlR1", &Graticule::rtClass, RTRole::Fixed};

    RTProtocol portConfigServer {
        this, "portConfigServer", ProtocolConfigMessages.conjugate(), {.replication = 2, .relay = true}};
    RTProtocol portKeyPressEvent {
        this, "portKeyPressEvent", ProtocolConfigKeyPressEvent.conjugate(), {.relay = true}};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.replication = 4, .relay = true}};
    RTProtocol portTransportKeyPressEvent {
        this, "portTransportKeyPressEvent", ProtocolTransportKeyPressEvent.conjugate(), {.relay = true}};
    RTProtocol portTransportMessages {
        this, "portTransportMessages", ProtocolConfigMessagesTransport.conjugate(), {.relay = true}};
    RTProtocol portStatusUpdate {this, "portStatusUpdate", ProtocolStatusUpdate.conjugate(), {.relay = true}};
};

using CapUIControl = CapUIControlOf<CapConfigControlV3, CapTransportControl, CapGraticuleControl>;

template <class Menu, class Transport, class Graticule>
const RTActorClass& CapUIControlOf<Menu, Transport, Graticule>::rtClass()
{
    using C = CapUIControlOf;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapUIControl")
        .states({"S1"})
        .initial("TOP", nullptr, "S1")
        .connectors({
            {"portConfigServer[0]", "capConfigControl.portConfigServer"},
            {"portConfigServer[1]", "capGraticuleControlR1.portConfigMessages"},
            {"portKeyPressEvent", "capConfigControl.portKeyPressEvent"},
            {"portDisplayUpdate[0]", "capTransportControl.portDisplayUpdate"},
            {"portDisplayUpdate[1]", "capConfigControl.portDisplayUpdate"},
            {"portDisplayUpdate[2]", "capConfigControl.portStatusMessageUpdate"},
            {"portDisplayUpdate[3]", "capGraticuleControlR1.portDisplayUpdate"},
            {"portTransportKeyPressEvent", "capTransportControl.portKeyPressEvent"},
            {"portTransportMessages", "capTransportControl.portTransportServer"},
            {"portStatusUpdate", "capConfigControl.portStatusUpdate"},
            {"capConfigControl.portConfigControl", "capTransportControl.portConfigControl"},
            {"capConfigControl.portGraticuleControl", "capGraticuleControlR1.portGraticuleControl"},
            {"capConfigControl.portTransportStatusRelay", "capTransportControl.portTransportStatusRelay"},
        })
        .build();
    // clang-format on
    return cls;
}
