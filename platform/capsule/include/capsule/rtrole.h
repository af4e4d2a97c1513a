// RTRole: a place for parts in a container capsule, declared as a member.
//
//     RTRole capUIControl{this, "capUIControl", &CapUIControl::rtClass, RTRole::Fixed};
//     RTRole capParamListEditor{this, "capParamListEditor", &CapParamListEditorBase::rtClass,
//     RTRole::Optional, 3}; RTRole capConfigEditor{this, "capConfigEditor", &CapParamListEditorBase::rtClass,
//     RTRole::Plugin};
//
// Fixed roles are filled with the declared class when their container is created; optional roles by
// incarnation (any subclass of the declared class); plug-in roles by importing an existing capsule. Roles
// are numbered from 1 in declaration order; instances of a role from 0.
#pragma once

#include <memory>

class RTActor;
class RTActorClass;

namespace rtdetail {
struct RoleAccess;
}

class RTRole
{
public:
    enum Kind : uint8_t {
        Fixed,
        Optional,
        Plugin,
    };
    using ClassFn = const RTActorClass& (*)();

    RTRole(RTActor* owner, const char* name, ClassFn declaredClass, Kind kind, int cardinality = 1);
    ~RTRole();
    RTRole(const RTRole&) = delete;
    RTRole& operator=(const RTRole&) = delete;

    const char* getName() const { return _name; }
    RTActor* getOwner() const { return _owner; }
    Kind kind() const { return _kind; }
    int cardinality() const { return _cardinality; }
    int id() const { return _id; }
    const RTActorClass& declaredClass() const { return _declared(); }
    // How many instances are filled.
    int count() const;
    // The capsule in an instance, or null. Touch it only from its own controller (or from a test while the
    // runtime is idle).
    RTActor* occupant(int index = 0) const;

private:
    friend struct rtdetail::RoleAccess;
    RTActor* _owner;
    const char* _name;
    ClassFn _declared;
    Kind _kind;
    int _cardinality;
    int _id = 0;
    std::unique_ptr<RTActor*[]> _occupants;
};
