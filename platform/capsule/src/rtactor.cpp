// The capsule base class: identity, introspection, deferral and the panel's diagnostic lines.
#include "capsule/rtactor.h"

#include "actorclass_p.h"
#include "actorcore.h"
#include "capsule/rtactorclass.h"
#include "capsule/rtdiagnostics.h"
#include "message_p.h"

using rtdetail::MessageAccess;

// Gives a capsule its identity and lets its code ask about the running transition. All state sits
// in a separately allocated core that lives as long as the capsule; the state machine sets the
// current message and reported state there, and the getters and diagnostic lines read them back.
// Deferral works on that same current message, handing it to a list kept by its port.
RTActor::RTActor()
    : _core(new rtdetail::ActorCore)
{
    _core->self = this;
}

RTActor::~RTActor()
{
    delete _core;
}

const std::string& RTActor::getName() const
{
    return _core->name;
}

const RTActorClass& RTActor::getClass() const
{
    return *_core->cls;
}

const char* RTActor::getClassName() const
{
    return _core->cls ? _core->cls->name() : "";
}

RTController* RTActor::context() const
{
    return _core->controller;
}

const RTMessage* RTActor::getMsg() const
{
    return _core->message;
}

const char* RTActor::getSignalName() const
{
    return _core->message ? _core->message->getSignalName() : "";
}

int RTActor::getCurrentState() const
{
    // The reported index counts from 0 for TOP, so callers see TOP as 1.
    return _core->report + 1;
}

const char* RTActor::getCurrentStateString() const
{
    if (!_core->compiled)
        return "TOP";
    return _core->compiled->states[std::size_t(_core->report)].name.c_str();
}

bool RTActor::defer()
{
    auto* m = const_cast<RTMessage*>(_core->message);
    // The deferred list belongs to a port, so a message without one has nowhere to wait.
    if (!m || MessageAccess::kind(*m) != MessageAccess::Kind::Signal || !m->getPort())
        return false;
    RTProtocol& port = *m->getPort();
    if (m->isInvoked()) {
        // Adding the signal gives each one its own key: signal 3 uses 900003.
        rtdetail::PortAccess::reportOnce(port, rtdetail::kDeferFaultKey + m->getSignal(),
            _core->name + "." + port.getName() + ": invoked " + m->getSignalName()
                + " cannot be deferred; the invoker gets no reply\n");
        return false;
    }
    // A second call for the same message must not append again: as the tail, it would be linked to
    // itself.
    if (MessageAccess::taken(*m))
        return true;
    MessageAccess::setTaken(*m, true);
    MessageAccess::next(*m) = nullptr;
    RTMessage*& head = rtdetail::PortAccess::deferredHead(port);
    RTMessage*& tail = rtdetail::PortAccess::deferredTail(port);
    if (tail)
        MessageAccess::next(*tail) = m;
    else
        head = m;
    tail = m;
    return true;
}

void RTActor::uiError(std::string_view text) const
{
    RTDiagnostics::write("[UI] ERROR: " + _core->name + "::" + getCurrentStateString()
        + "::" + getSignalName() + ":" + std::string(text) + "\n");
}

void RTActor::uiWarning(std::string_view text) const
{
    RTDiagnostics::write("[UI] Warning: " + _core->name + "::" + getCurrentStateString()
        + "::" + getSignalName() + ":" + std::string(text) + "\n");
}

void RTActor::unexpectedMessage()
{
    const RTMessage* m = _core->message;
    std::string where;
    if (m && m->getPort())
        where = std::string(" on ") + m->getPort()->getName() + "[" + std::to_string(m->getIndex()) + "]";
    RTDiagnostics::write(_core->name + ": unexpected message " + getSignalName() + where + " in state "
        + getCurrentStateString() + "\n");
}
