// Roles: declared members of a container, numbered in declaration order, with their occupants.
#include "capsule/rtrole.h"

#include "actorcore.h"
#include "runtime_p.h"
#include "structure.h"

#include <mutex>
#include <shared_mutex>

// A cardinality below 1 becomes 1. make_unique fills the array with null pointers, which mean free
// places.
RTRole::RTRole(RTActor* owner, const char* name, ClassFn declaredClass, Kind kind, int cardinality)
    : _owner(owner)
    , _name(name)
    , _declared(declaredClass)
    , _kind(kind)
    , _cardinality(cardinality < 1 ? 1 : cardinality)
    , _occupants(std::make_unique<RTActor*[]>(std::size_t(_cardinality)))
{
    rtdetail::ActorCore& core = rtdetail::ActorAccess::core(*owner);
    core.roles.push_back(this);
    // Taken after the push, so role ids start at 1, while port ids start at 0.
    _id = int(core.roles.size());
}

RTRole::~RTRole() = default;

int RTRole::count() const
{
    RTRuntime* rt = rtdetail::ActorAccess::core(*_owner).runtime;
    std::shared_lock<std::shared_mutex> lock;
    // Before the runtime is set, as in the capsule's constructor, there is no structure to lock
    // and the count is taken without one.
    if (rt)
        lock = std::shared_lock(rtdetail::RuntimeAccess::structure(*rt).mutex());
    int n = 0;
    for (int i = 0; i < _cardinality; ++i)
        n += _occupants[std::size_t(i)] ? 1 : 0;
    return n;
}

RTActor* RTRole::occupant(int index) const
{
    // An index out of range gives null, the same answer as for a free place.
    if (index < 0 || index >= _cardinality)
        return nullptr;
    RTRuntime* rt = rtdetail::ActorAccess::core(*_owner).runtime;
    std::shared_lock<std::shared_mutex> lock;
    if (rt)
        lock = std::shared_lock(rtdetail::RuntimeAccess::structure(*rt).mutex());
    return _occupants[std::size_t(index)];
}
