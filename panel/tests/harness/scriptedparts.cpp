// Scripted parts of a panel tree.
#include "scriptedparts.h"

namespace panelharness {

namespace {

// A class in state S1 that consumes every signal on the named ports.
template <class C> const RTActorClass& consumer(const char* name, std::initializer_list<const char*> ports)
{
    // Each named port gets one wildcard transition that runs the class's consume() and stays in
    // S1, so no message changes the state. The names must be those given to the class's RTProtocol
    // members.
    auto builder = RTActorClass::define<C>(name);
    builder.states({"S1"}).initial("TOP", nullptr, "S1");
    for (const char* port : ports)
        builder.transitions({{"S1", port, "*", &C::consume, rtStay}});
    return builder.build();
}

} // namespace

const RTActorClass& RecordingHardwareInterface::rtClass()
{
    // The static reference has the class built once, on the first call; later calls return the
    // same one.
    static const RTActorClass& cls = consumer<RecordingHardwareInterface>("RecordingHardwareInterface",
        {"portKeyPressEvent", "portDisplayUpdate", "portTransportKeyPressEvent"});
    return cls;
}

void RecordingHardwareInterface::pressMenuKey(const char* signal)
{
    portKeyPressEvent.send("sigResetKeypadIdleTimeout");
    portKeyPressEvent.send(signal);
}

// Unlike a menu key, this sends no idle-timeout reset, and it leaves by its own port.
void RecordingHardwareInterface::pressTransportKey(const char* signal)
{
    portTransportKeyPressEvent.send(signal);
}

const RTActorClass& ScriptedMenu::rtClass()
{
    // The list covers the ports ScriptedMenu declares; one added to the class needs its name here
    // too for its signals to be consumed.
    static const RTActorClass& cls = consumer<ScriptedMenu>("ScriptedMenu",
        {"portDisplayUpdate", "portKeyPressEvent", "portConfigServer", "portConfigControl",
            "portGraticuleControl", "portStatusUpdate", "portStatusMessageUpdate",
            "portTransportStatusRelay"});
    return cls;
}

const RTActorClass& ScriptedTransport::rtClass()
{
    // portKeyPressEvent carries transport keys here, while the port of that name in ScriptedMenu
    // carries configuration keys.
    static const RTActorClass& cls = consumer<ScriptedTransport>("ScriptedTransport",
        {"portDisplayUpdate", "portKeyPressEvent", "portTransportServer", "portConfigControl",
            "portTransportStatusRelay"});
    return cls;
}

const RTActorClass& ScriptedGraticule::rtClass()
{
    static const RTActorClass& cls = consumer<ScriptedGraticule>(
        "ScriptedGraticule", {"portConfigMessages", "portDisplayUpdate", "portGraticuleControl"});
    return cls;
}

} // namespace panelharness
