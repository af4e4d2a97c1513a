// The Frame service: incarnation, destruction, import and deport of the parts of the capsule that owns it.
//
//     RTFrame frame{this};
//     RTActorId id = frame.incarnate(capAsyncMessageHandler, CapAsyncMessageHandler::rtClass(),
//                                    {.thread = "AsyncConfigMessageThread", .index = 0});
//     RTActorId look = frame.incarnate(capDisplayControl, CapLookTavinEnum::rtClass(), {.data = message});
//     if (!id.isValid()) context()->perror("Incarnation failed: ");
//
// incarnate: the new capsule (and its fixed parts) is created, its connectors, its automatic service
// registrations and the container's connectors to the role are bound, then its initial transition runs.
// On the caller's own controller it runs inside incarnate, before it returns (children first, as at
// start-up); on another controller it is that controller's next message, ahead of any other. An invalid id
// and a text for perror() come back when the role is full or not optional, the class is not the role's or
// cannot be created, the index is out of range or taken, or the logical thread is unknown.
// destroy: the capsule and its parts are unbound (rtUnbound to the peers that asked for notices), their
// timers stopped and messages to them dropped; the C++ destructors run at once on the caller's controller,
// else as the next message of the capsule's own controller.
#pragma once

#include "capsule/rtactorid.h"
#include "capsule/rttypedescriptor.h"

class RTActor;
class RTActorClass;
class RTRole;

struct RTIncarnation
{
    RTTypedValue data {}; // the initial message's data
    const char* thread = nullptr; // logical thread; null: the caller's controller
    int index = -1; // role instance; -1: the first free one
};

class RTFrame
{
public:
    explicit RTFrame(RTActor* owner);

    RTActorId incarnate(RTRole& role, const RTActorClass& cls, const RTIncarnation& how = {});
    bool destroy(RTActorId& id);
    // Puts an existing capsule into a plug-in role of this capsule (first free instance for -1) and binds
    // the role's connectors to it; deport unbinds them and frees the instance.
    bool import(const RTActorId& id, RTRole& role, int index = -1);
    bool deport(const RTActorId& id, RTRole& role);
    // The class name of a role instance's occupant, "" when it is empty.
    const char* classNameOf(const RTRole& role, int index = 0) const;
    RTActorId occupantOf(const RTRole& role, int index = 0) const;

private:
    RTActor* _owner;
};
