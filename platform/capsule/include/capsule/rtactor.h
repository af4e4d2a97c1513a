// RTActor: the base class of every capsule.
//
// A capsule is a C++ class derived from RTActor (or from another capsule class) that declares its ports,
// timers, roles, `frame` and `log` as members and its state machine as data in its RTActorClass (see
// rtactorclass.h and the example in capsule.h). The runtime creates it with its default constructor,
// calls its transition actions (member functions) one message at a time on its controller, and deletes
// it when it is destroyed.
#pragma once

#include "capsule/rtmessage.h"

#include <string>
#include <string_view>

class RTActorClass;
class RTController;
class RTProtocol;
class RTRole;

namespace rtdetail {
struct ActorCore;
struct ActorAccess;
} // namespace rtdetail

class RTActor
{
public:
    RTActor();
    virtual ~RTActor();
    RTActor(const RTActor&) = delete;
    RTActor& operator=(const RTActor&) = delete;

    // The instance name: the role path from the top capsule, "Top/roleA/roleB", with "[i]" after a role
    // of several instances; the top capsule is named after its class.
    const std::string& getName() const;
    const RTActorClass& getClass() const;
    const char* getClassName() const;
    // The controller (logical thread) the capsule runs on: context()->perror(...) reports a failed
    // runtime call.
    RTController* context() const;

    // The message being handled (the initial message during the initial transition); null outside a
    // transition.
    const RTMessage* getMsg() const;
    // The current message's signal name: "timeout" for a timer, "initialize" in the initial transition.
    const char* getSignalName() const;
    // The state whose code runs: the transition's source state during its action, the state entered or
    // left during entry and exit actions, the innermost current state otherwise. TOP is number 1.
    int getCurrentState() const;
    const char* getCurrentStateString() const;

    // Puts the current message into its port's deferred queue. Refused (false, reported once per port and
    // signal) for an invoked message, whose invoker then gets no reply.
    bool defer();

    // The panel's diagnostic line on standard error:
    // "[UI] ERROR: " (or "[UI] Warning: ") name "::" state "::" signal ":" text.
    void uiError(std::string_view text) const;
    void uiWarning(std::string_view text) const;

protected:
    // A message no state takes. The default drops it with a line on the diagnostic output; a capsule class
    // may override it (and call its base's handling).
    virtual void unexpectedMessage();

private:
    friend struct rtdetail::ActorAccess;
    rtdetail::ActorCore* _core;
};
