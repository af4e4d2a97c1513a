// The Frame service and actor ids.
#include "capsule/rtframe.h"

#include "actorcore.h"
#include "capsule/rtactorclass.h"
#include "runtime_p.h"
#include "structure.h"

#include <mutex>
#include <shared_mutex>

// Lets a capsule manage and inspect the actors in its roles. Calls that change the structure are
// passed to RuntimeAccess together with the owner, while the two queries read a role's slot
// themselves under a shared lock on the structure mutex. An actor id reaches its actor through a
// handle, so an id without a handle and one whose handle holds null both read as invalid.
bool RTActorId::isValid() const
{
    return _handle && _handle->actor.load() != nullptr;
}

RTActor* RTActorId::actor() const
{
    return _handle ? _handle->actor.load() : nullptr;
}

RTFrame::RTFrame(RTActor* owner)
    : _owner(owner)
{
}

RTActorId RTFrame::incarnate(RTRole& role, const RTActorClass& cls, const RTIncarnation& how)
{
    return rtdetail::RuntimeAccess::incarnate(*_owner, role, cls, how);
}

bool RTFrame::destroy(RTActorId& id)
{
    return rtdetail::RuntimeAccess::destroy(*_owner, id);
}

bool RTFrame::import(const RTActorId& id, RTRole& role, int index)
{
    return rtdetail::RuntimeAccess::importActor(*_owner, id, role, index);
}

bool RTFrame::deport(const RTActorId& id, RTRole& role)
{
    return rtdetail::RuntimeAccess::deport(*_owner, id, role);
}

RTActorId RTFrame::occupantOf(const RTRole& role, int index) const
{
    RTActorId id;
    // An index out of range, an owner without a runtime and an empty slot all give the same empty
    // id.
    if (index < 0 || index >= role.cardinality())
        return id;
    RTRuntime* rt = rtdetail::ActorAccess::core(*_owner).runtime;
    if (!rt)
        return id;
    std::shared_lock lock(rtdetail::RuntimeAccess::structure(*rt).mutex());
    // The slot and the handle are read under one lock, so they belong together.
    if (RTActor* a = rtdetail::RoleAccess::occupant(role, index))
        rtdetail::ActorHandle::of(id) = rtdetail::ActorAccess::core(*a).handle;
    return id;
}

const char* RTFrame::classNameOf(const RTRole& role, int index) const
{
    RTRuntime* rt = rtdetail::ActorAccess::core(*_owner).runtime;
    if (!rt || index < 0 || index >= role.cardinality())
        return "";
    std::shared_lock lock(rtdetail::RuntimeAccess::structure(*rt).mutex());
    const RTActor* a = rtdetail::RoleAccess::occupant(role, index);
    return a ? rtdetail::ActorAccess::core(*a).cls->name() : ""; // class names live for the whole process
}
