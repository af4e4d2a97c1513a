// Capsule lifecycle: creation with fixed parts, the children-first start-up, incarnation on this or
// another controller, destruction, import and deport.
#include "actorclass_p.h"
#include "actorcore.h"
#include "capsule/rtactorclass.h"
#include "capsule/rtcontroller.h"
#include "controller_p.h"
#include "diagnostics_p.h"
#include "message_p.h"
#include "runtime_p.h"
#include "structure.h"
#include "timerservice.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace rtdetail {

namespace {

// Builds a path from the container's name: place 2 of a role "worker" in "Top" is "Top/worker[2]",
// and with cardinality 1 just "Top/worker". The top capsule is named after its class.
std::string instanceName(RTActor* container, RTRole* role, int index, const RTActorClass& cls)
{
    if (!container)
        return cls.name();
    std::string name = ActorAccess::core(*container).name + "/" + role->getName();
    if (role->cardinality() > 1)
        name += "[" + std::to_string(index) + "]";
    return name;
}

// Runs the constructors of a capsule and, recursively, of its fixed parts. Nothing is bound yet.
RTActor* construct(RTRuntime& rt, const RTActorClass& cls, RTController& controller, RTActor* container,
    RTRole* role, int index)
{
    RTActor* a = cls.create();
    if (!a)
        return nullptr;
    // The core is filled in after the constructor has returned, which is why ports and roles must
    // cope with a missing runtime while capsules are being constructed.
    ActorCore& c = ActorAccess::core(*a);
    c.cls = &cls;
    c.compiled = &cls.compiled();
    c.linked = &cls.linked(*a);
    c.runtime = &rt;
    c.controller = &controller;
    // Ids share this handle. Clearing the pointer in it makes all ids of the capsule invalid at
    // once.
    c.handle = std::make_shared<ActorHandle>();
    c.handle->actor.store(a);
    c.name = instanceName(container, role, index, cls);
    c.container = container;
    c.role = role;
    c.roleIndex = index;
    // The roles entered themselves in this list while the capsule's constructor ran. Optional and
    // plug-in roles start out empty.
    for (RTRole* r : c.roles) {
        if (r->kind() != RTRole::Fixed)
            continue;
        for (int i = 0; i < r->cardinality(); ++i) {
            RTActor* part = construct(rt, r->declaredClass(), controller, a, r, i);
            if (!part)
                fatal(std::string("capsule class ") + cls.name() + ": fixed role " + r->getName()
                    + " has class " + r->declaredClass().name() + ", which cannot be created");
            // Written without the lock, since the new capsule is not yet in any role that others
            // can reach.
            RoleAccess::occupant(*r, i) = part;
        }
    }
    return a;
}

// The capsule's parts in every role it owns (imported capsules are not its parts), children first.
void collect(RTActor& a, std::vector<RTActor*>& out)
{
    const ActorCore& c = ActorAccess::core(a);
    for (RTRole* r : c.roles) {
        if (r->kind() == RTRole::Plugin)
            continue;
        for (int i = 0; i < r->cardinality(); ++i)
            if (RTActor* part = RoleAccess::occupant(*r, i))
                collect(*part, out);
    }
    // The capsule follows its parts: A with parts B and C gives B, C, A. Deleting in this order
    // keeps a container until its parts are gone.
    out.push_back(&a);
}

// Gives the direct parts only; the start-up functions reach deeper ones by calling themselves.
std::vector<RTActor*> fixedParts(RTActor& a)
{
    std::vector<RTActor*> parts;
    for (RTRole* r : ActorAccess::core(a).roles)
        if (r->kind() == RTRole::Fixed)
            for (int i = 0; i < r->cardinality(); ++i)
                if (RTActor* part = RoleAccess::occupant(*r, i))
                    parts.push_back(part);
    return parts;
}

// The message has no port to lead to its receiver, so the target is set explicitly.
RTMessage* initialMessage(RTActor& a, RTTypedValue data)
{
    RTMessage* m = MessageAccess::make(
        MessageAccess::Kind::Initial, RTMessage::initialSignal, RTPriority::General, nullptr, 0);
    MessageAccess::setTarget(*m, &a);
    MessageAccess::setData(*m, data.type, data.data);
    return m;
}

void runInitial(RTRuntime& rt, RTActor& a, RTMessage& initial)
{
    runInitialTransition(a, initial);
    // Deletes the capsule if it was destroyed during its initial transition, so a must not be used
    // after this.
    RuntimeAccess::afterTransition(rt, a);
}

// The start-up order on the caller's controller: fixed parts first (each with its own parts), then the
// capsule's connectors and automatic registrations (and, for an incarnation, its container's connectors
// to it), rtBound notices queued, and only then its own initial transition.
void startHere(RTRuntime& rt, RTActor& a, RTTypedValue data, bool bindContainer)
{
    // Done before the lock is taken, because the parts' initial transitions may need it and it
    // cannot be taken twice by one thread.
    for (RTActor* part : fixedParts(a))
        startHere(rt, *part, {}, false);
    Structure& structure = RuntimeAccess::structure(rt);
    {
        std::unique_lock lock(structure.mutex());
        std::vector<Notice> notices;
        structure.bindConnectors(a, nullptr, 0, notices);
        structure.registerAutomatic(a, notices);
        const ActorCore& c = ActorAccess::core(a);
        // Needed for an incarnation only. A fixed part is connected when its container binds its
        // own connectors, after all parts have started.
        if (bindContainer && c.container)
            structure.bindConnectors(*c.container, c.role, c.roleIndex, notices);
        structure.post(notices);
    }
    // Created and run after the lock is released, since the transition may send or incarnate, and
    // both take the lock.
    RTMessage* initial = initialMessage(a, data);
    runInitial(rt, a, *initial);
    MessageAccess::release(initial);
}

// Must run on the capsule's own controller and with no transition of it on the stack; destroy and
// afterTransition see to both.
void deleteNow(RTActor& a)
{
    ActorCore& c = ActorAccess::core(a);
    // Messages still queued for the capsule go first, or the controller would later deliver to
    // freed memory.
    ControllerAccess::discard(
        *c.controller, [&a](const RTMessage& m) { return MessageAccess::receiver(m) == &a; });
    delete &a;
}

// The text becomes the last error of the caller's controller; the calling function then returns
// false or an empty id.
void fail(RTActor& caller, const std::string& text)
{
    ActorAccess::core(caller).controller->setLastError(text);
}

} // namespace

// The top capsule runs on the main controller and has neither container nor role, so there are no
// connectors above it to bind.
RTActor* RuntimeAccess::createTop(RTRuntime& rt, const RTActorClass& cls, RTTypedValue data)
{
    RTActor* top = construct(rt, cls, *rt._main, nullptr, nullptr, 0);
    if (!top)
        return nullptr;
    startHere(rt, *top, data, false);
    return top;
}

// Checks the request, picks a place under the shared lock, constructs without a lock, then checks
// the place again and fills it under the exclusive one. A refused request gives an empty id, with
// the reason in the last error if there is a runtime.
RTActorId RuntimeAccess::incarnate(
    RTActor& container, RTRole& role, const RTActorClass& cls, const RTIncarnation& how)
{
    RTActorId id;
    ActorCore& owner = ActorAccess::core(container);
    if (!owner.runtime)
        return id;
    RTRuntime& rt = *owner.runtime;
    const std::string roleName = role.getName();
    if (role.getOwner() != &container) {
        fail(container, "role " + roleName + " is not a role of " + owner.name);
        return id;
    }
    // Fixed roles are filled by construct and plug-in roles by importActor.
    if (role.kind() != RTRole::Optional) {
        fail(container, "role " + roleName + " is not optional");
        return id;
    }
    if (!cls.isA(role.declaredClass())) {
        fail(container, std::string("class ") + cls.name() + " is not a " + role.declaredClass().name());
        return id;
    }
    if (!cls.canIncarnate()) {
        fail(container, std::string("class ") + cls.name() + " cannot be incarnated");
        return id;
    }
    // Without a thread name the new capsule shares its container's controller.
    RTController* target = how.thread ? rt.controller(how.thread) : owner.controller;
    if (!target) {
        fail(container, std::string("unknown logical thread ") + how.thread);
        return id;
    }
    // -1 asks for any free place, so a role of cardinality 3 accepts -1 to 2.
    if (how.index >= role.cardinality() || how.index < -1) {
        fail(container, "index " + std::to_string(how.index) + " out of range for role " + roleName);
        return id;
    }
    // Gives -1 if the wanted place is taken or none is free. With place 1 of 3 empty, a request
    // for -1 or 1 gives 1 and a request for 2 gives -1.
    auto freeIndex = [&]() {
        if (how.index >= 0)
            return RoleAccess::occupant(role, how.index) ? -1 : how.index;
        for (int i = 0; i < role.cardinality(); ++i)
            if (!RoleAccess::occupant(role, i))
                return i;
        return -1;
    };
    int index;
    {
        // Released before construct, so constructors run without the lock. The answer may be
        // outdated by the time they finish.
        std::shared_lock lock(structure(rt).mutex());
        index = freeIndex();
    }
    if (index < 0) {
        fail(container,
            how.index >= 0 ? "instance " + std::to_string(how.index) + " of role " + roleName + " is taken"
                           : "role " + roleName + " is full");
        return id;
    }

    RTActor* a = construct(rt, cls, *target, &container, &role, index);
    // Both must hold: the target is the container's controller and this thread is serving it.
    // Otherwise the initial transition would run on the wrong thread.
    const bool here = target == owner.controller && RTController::current() == target;
    {
        std::unique_lock lock(structure(rt).mutex());
        // While the constructors ran, another thread may have filled the place or destroyed the
        // container.
        if (!owner.alive.load() || RoleAccess::occupant(role, index)) {
            // Released first, as the destructors are capsule code that may ask for the lock. The
            // new capsules were not bound, so no message can be on its way to them and they are
            // deleted directly.
            lock.unlock();
            std::vector<RTActor*> built;
            collect(*a, built);
            for (RTActor* x : built)
                delete x;
            fail(container,
                owner.alive.load() ? "role " + roleName + " is full" : "the container is destroyed");
            return id;
        }
        RoleAccess::occupant(role, index) = a;
        if (!here) {
            // Wired before incarnate returns; the initial transitions run on the target controller first.
            std::vector<Notice> notices;
            std::vector<RTActor*> built;
            collect(*a, built);
            for (RTActor* x : built) {
                structure(rt).bindConnectors(*x, nullptr, 0, notices);
                structure(rt).registerAutomatic(*x, notices);
            }
            structure(rt).bindConnectors(container, &role, index, notices);
            // Posted before the notices and before the lock is released, so it goes ahead of
            // anything sent over the new connectors.
            ControllerAccess::post(*target, initialMessage(*a, how.data), true);
            structure(rt).post(notices);
        }
    }
    // Taken before the start, because the capsule may be destroyed during its initial transition.
    // The id then holds a cleared handle instead of a pointer to a deleted capsule.
    ActorHandle::of(id) = ActorAccess::core(*a).handle;
    if (here)
        startHere(rt, *a, how.data, true);
    return id;
}

// Counterpart of startHere for a capsule that incarnate has already connected: it runs the initial
// transitions, parts first, and binds nothing. The incarnation data goes to the capsule alone, and
// the caller releases its message.
void RuntimeAccess::startOnController(RTRuntime& rt, RTActor& a, RTMessage& initial)
{
    for (RTActor* part : fixedParts(a)) {
        RTMessage* m = initialMessage(*part, {});
        startOnController(rt, *part, *m);
        MessageAccess::release(m);
    }
    runInitial(rt, a, initial);
}

// Under the lock the capsule and its parts are marked dead and disconnected; afterwards each is
// deleted on its own controller. A true result means the first half is done, while deletions on
// other controllers may still be waiting.
bool RuntimeAccess::destroy(RTActor& caller, RTActorId& id)
{
    RTActor* a = id.actor();
    ActorCore& owner = ActorAccess::core(caller);
    if (!a) {
        fail(caller, "the capsule id is not valid");
        return false;
    }
    if (!owner.runtime)
        return false;
    RTRuntime& rt = *owner.runtime;
    std::vector<RTActor*> doomed;
    {
        std::unique_lock lock(structure(rt).mutex());
        ActorCore& c = ActorAccess::core(*a);
        if (!c.alive.load()) {
            fail(caller, "the capsule id is not valid");
            return false;
        }
        // Any container up the chain may destroy the capsule, not just the direct one. The search
        // starts above it, so a capsule cannot destroy itself.
        bool mine = false;
        for (RTActor* x = c.container; x && !mine; x = ActorAccess::core(*x).container)
            mine = x == &caller;
        if (!mine) {
            fail(caller, c.name + " is not a part of " + owner.name);
            return false;
        }
        // A fixed part goes only together with its container, whose collect includes it.
        if (c.role->kind() == RTRole::Fixed) {
            fail(caller, c.name + " is a fixed part");
            return false;
        }
        collect(*a, doomed);
        std::vector<Notice> notices;
        // The whole group is marked before the first connector is undone, so none of its ids
        // resolves any longer.
        for (RTActor* x : doomed) {
            ActorCore& xc = ActorAccess::core(*x);
            xc.alive.store(false);
            xc.handle->actor.store(nullptr);
        }
        for (RTActor* x : doomed) {
            ActorCore& xc = ActorAccess::core(*x);
            // Out of the plug-in roles it was imported into, and its own plug-in roles emptied.
            for (const auto& [role, index] : xc.imports) {
                // Connectors are named by role and index, so they are unbound while the place is
                // still filled. deport keeps the same order.
                structure(rt).unbindConnectors(*role->getOwner(), role, index, notices);
                RoleAccess::occupant(*role, index) = nullptr;
            }
            xc.imports.clear();
            for (RTRole* r : xc.roles) {
                if (r->kind() != RTRole::Plugin)
                    continue;
                for (int i = 0; i < r->cardinality(); ++i) {
                    if (RTActor* guest = RoleAccess::occupant(*r, i)) {
                        // The guest belongs to another container and lives on; it just loses its
                        // place here.
                        structure(rt).unbindConnectors(*x, r, i, notices);
                        RoleAccess::occupant(*r, i) = nullptr;
                        // Without this the guest would keep a pointer to a role that is deleted
                        // with its owner, and would follow it when destroyed itself.
                        std::erase_if(ActorAccess::core(*guest).imports,
                            [&](const auto& imp) { return imp.first == r && imp.second == i; });
                    }
                }
            }
            structure(rt).detach(*x, notices);
        }
        // Frees the place for a new incarnation at once, even if the deletion comes later. The
        // places of the parts below need no clearing, as their roles go with them.
        RoleAccess::occupant(*c.role, c.roleIndex) = nullptr;
        structure(rt).post(notices);
    }
    // Timers are cancelled before any deletion, so that none is left waiting for a capsule that is
    // gone.
    for (RTActor* x : doomed)
        timers(rt).cancelAll(*x);
    RTController* here = RTController::current();
    for (RTActor* x : doomed) {
        ActorCore& xc = ActorAccess::core(*x);
        // A capsule is deleted on the controller that runs it, because only there is it certain
        // whether one of its transitions is under way.
        if (xc.controller == here) {
            if (xc.depth > 0)
                xc.deletePending = true; // its transition is on the stack: deleted when it returns
            else
                deleteNow(*x);
        } else {
            // The deletion travels as a call to the capsule's controller. shutdown still runs such
            // calls when it empties the queues.
            ControllerAccess::post(*xc.controller,
                MessageAccess::makeCall(
                    [x] {
                        ActorCore& c = ActorAccess::core(*x);
                        if (c.depth > 0)
                            c.deletePending = true;
                        else
                            deleteNow(*x);
                    },
                    RTPriority::General, true),
                true);
        }
    }
    return true;
}

// Carries out a deletion that destroy put off. The depth test leaves it to the outermost
// transition, and the actor may be gone when this returns.
void RuntimeAccess::afterTransition(RTRuntime&, RTActor& actor)
{
    ActorCore& c = ActorAccess::core(actor);
    if (c.deletePending && c.depth == 0)
        deleteNow(actor);
}

// Gives a capsule a second place in a plug-in role; its own container still owns it. The exclusive
// lock is held from the checks to the binding, so the chosen place cannot be taken in between.
bool RuntimeAccess::importActor(RTActor& container, const RTActorId& id, RTRole& role, int index)
{
    ActorCore& owner = ActorAccess::core(container);
    RTActor* a = id.actor();
    if (!owner.runtime || !a) {
        fail(container, "the capsule id is not valid");
        return false;
    }
    RTRuntime& rt = *owner.runtime;
    std::unique_lock lock(structure(rt).mutex());
    ActorCore& c = ActorAccess::core(*a);
    // The id was resolved before the lock was taken, so a capsule marked dead in the meantime is
    // refused here.
    if (!c.alive.load()) {
        fail(container, "the capsule id is not valid");
        return false;
    }
    if (role.getOwner() != &container || role.kind() != RTRole::Plugin) {
        fail(container, std::string("role ") + role.getName() + " is not a plug-in role of " + owner.name);
        return false;
    }
    if (!c.cls->isA(role.declaredClass())) {
        fail(container, std::string("class ") + c.cls->name() + " is not a " + role.declaredClass().name());
        return false;
    }
    // A capsule has at most one place in a role, which deport relies on. It may still be in
    // several roles.
    for (int i = 0; i < role.cardinality(); ++i) {
        if (RoleAccess::occupant(role, i) == a) {
            fail(container, c.name + " is in role " + role.getName() + " already");
            return false;
        }
    }
    if (index < -1 || index >= role.cardinality()) {
        fail(container, "index " + std::to_string(index) + " out of range for role " + role.getName());
        return false;
    }
    if (index < 0) {
        for (int i = 0; i < role.cardinality() && index < 0; ++i)
            if (!RoleAccess::occupant(role, i))
                index = i;
    }
    // Catches both cases: no free place was found for -1, or the wanted place is taken.
    if (index < 0 || RoleAccess::occupant(role, index)) {
        fail(container, std::string("role ") + role.getName() + " is full");
        return false;
    }
    RoleAccess::occupant(role, index) = a;
    // Remembered on the capsule's side, so that destroy can take it out of the role.
    c.imports.emplace_back(&role, index);
    std::vector<Notice> notices;
    structure(rt).bindConnectors(container, &role, index, notices);
    structure(rt).post(notices);
    return true;
}

// Undoes importActor: the connectors are unbound, the place emptied and the record removed, while
// the capsule itself goes on running.
bool RuntimeAccess::deport(RTActor& container, const RTActorId& id, RTRole& role)
{
    ActorCore& owner = ActorAccess::core(container);
    RTActor* a = id.actor();
    if (!owner.runtime || !a) {
        fail(container, "the capsule id is not valid");
        return false;
    }
    RTRuntime& rt = *owner.runtime;
    std::unique_lock lock(structure(rt).mutex());
    int index = -1;
    for (int i = 0; i < role.cardinality(); ++i)
        if (RoleAccess::occupant(role, i) == a)
            index = i;
    if (role.getOwner() != &container || index < 0) {
        fail(container, ActorAccess::core(*a).name + " is not in role " + role.getName());
        return false;
    }
    std::vector<Notice> notices;
    structure(rt).unbindConnectors(container, &role, index, notices);
    RoleAccess::occupant(role, index) = nullptr;
    // Matching the role alone is enough, since import allows one place per role.
    std::erase_if(ActorAccess::core(*a).imports, [&](const auto& imp) { return imp.first == &role; });
    structure(rt).post(notices);
    return true;
}

// Called by shutdown after the threads have been joined, so it takes no lock, unbinds nothing and
// posts no notices.
void RuntimeAccess::deleteAll(RTRuntime& rt)
{
    if (!rt._top)
        return;
    std::vector<RTActor*> all;
    collect(*rt._top, all);
    // All capsules are marked and their timers cancelled before the first is deleted, so ids used
    // in a destructor no longer resolve.
    for (RTActor* x : all) {
        ActorCore& c = ActorAccess::core(*x);
        c.alive.store(false);
        c.handle->actor.store(nullptr);
        timers(rt).cancelAll(*x);
    }
    for (RTActor* x : all)
        delete x;
    // Makes a further call return at the first test.
    rt._top = nullptr;
}

} // namespace rtdetail
