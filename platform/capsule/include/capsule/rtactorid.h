// RTActorId: the identity of an incarnated capsule; it stays valid until the capsule is destroyed.
#pragma once

#include <memory>

class RTActor;

namespace rtdetail {
struct ActorHandle;
}

class RTActorId
{
public:
    RTActorId() = default;
    bool isValid() const;
    // The capsule while it lives, else null. Touch it only from its own controller (or from a test while
    // the runtime is idle).
    RTActor* actor() const;
    bool operator==(const RTActorId& other) const { return _handle == other._handle; }

private:
    friend struct rtdetail::ActorHandle;
    std::shared_ptr<rtdetail::ActorHandle> _handle;
};
