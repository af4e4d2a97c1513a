// RTActorClass: a capsule class, its state machine and its connectors, declared as data.
//
// Each capsule class has a static function returning its class, built once:
//
//     const RTActorClass& CapTransportControl::rtClass()
//     {
//         using C = CapTransportControl;
//         static const RTActorClass& cls = RTActorClass::define<C>("CapTransportControl",
//                                                                  &CapTransportControlInterface::rtClass)
//             .states({ ... })
//             .initials({ ... })
//             .entryExit({ ... })
//             .transitions({ ... })
//             .choices({ ... })
//             .completions({ ... })
//             .connectors({ ... })
//             .build();
//         return cls;
//     }
//
// States. A tree under TOP, written as nested lists; a leaf is its name, a composite {name, {children}}:
//
//     .states({{"alarmS", {"WaitForAlarmCompleteS", "AlarmAbortS"}},
//              {"TransportControlS", {{"TransportS", {"WaitForDisplayBoundS", {"TransportStoppedS",
//                                                     {"TransportPausedS", "TransportStoppedS"}}}}}}})
//
// A state is named in the tables by a path: "A/B/C" is C inside B inside A, and the first name is the
// outermost state of that name ("TOP" may start a path). So "TransportStoppedS" is the outer state of that
// name and "TransportStoppedS/TransportStoppedS" the inner one, as the state tables write them.
//
// Transitions. One row per table line: state, port, signal(s), [guard,] action, target.
//
//     {"WaitForDisplayBoundS", "portDisplayUpdate", "rtBound", &C::displayBound, "TransportUninitializedS"},
//     {"TransportS/PlayModeS", "portKeyPressEvent", "sigRewindButton", &C::notKeyHeld, &C::rewind,
//      "TransportS/PlayModeS/RewindT/rewindButtonHeldS"},
//     {"TransportS", "portKeyPressEvent", kReleases, nullptr, rtStay},
//     {"alarmS", "portTransportServer", "*", &C::deferIt, rtStay},
//
// The port is a message port of the class (an RTProtocol or RTTiming member, by its name); the signal is a
// name, a list {"a", "b"} (an RTSignals may be kept and trimmed with without()), or "*" for any signal on
// the port, rtBound and rtUnbound included. Timer ports receive "timeout". An action that defers the
// message calls defer() (void deferIt() { defer(); }); getMsg() gives its data and port. A message
// is offered to the innermost current state first, then to each enclosing state; in a state the rows are
// tried in order (a subclass's rows before those it inherits) and the first whose signal matches and whose
// guard (a bool member function, const or not) holds is taken. A message no state takes goes to
// unexpectedMessage().
//
// Targets. rtStay: an internal transition (nothing is left or entered). A state path: the transition
// leaves the current states up to the innermost state that contains both the row's state and the target
// (a target inside the row's state leaves only what is inside it; the row's own state, or a state that
// encloses it, as target is left and re-entered), runs the action, and enters down to the target, running
// exit and entry actions on the way. A composite target is entered through its initial transition.
// rtHistory("S") enters S and then the innermost states that were active when S was last left (deep history,
// kept however S was left), with their entry actions but no initial actions; S's initial transition when
// there is no history.
//
// Initial transitions: {state, action, target} for TOP and for each composite that needs one; the target
// lies inside the state (a state, a history or a choice point). A composite entered by default without an
// initial transition rests in itself.
//
// Choice points and junctions: {name, parent state, {branches}}; a branch is {guard, action, target} or,
// last, {action, target} for "else". A choice point is a target like a state (by its name): the transition
// leaves and enters as for a state placed inside the parent, runs its action, then the first branch whose
// guard holds continues from inside the parent. A junction is a choice with one branch. Chains of actions
// between exits and entries ("leave X; action; enter Y; action; enter Z") are junctions placed in the
// states in between, and a transition that must leave and re-enter an enclosing state goes through a
// junction in that state's parent.
//
// Pass-through states: {state, [guard,] action, target} in completions(): when a transition ends in the
// state, it is entered (its entry action runs with it as the current state) and at once taken out again
// like any transition: it is left (exit action), the action runs, the target is entered. The action, too,
// reports the pass-through state as current, so a warning written there or in the entry action names it.
//
// Entry and exit actions: {state, entry, exit}; they run on every entry and exit, self-transitions and
// returns to history included. During exit actions getMsg() is still the message that causes the exit.
//
// Connectors of a container, as the connector tables write them: "role.port[first..last]" or
// "role.port[i]", "port" for the container's own relay or protected port, "role[k].port" for instance k of
// a role of several instances. Both ends give the same number of instances, bound index for index.
//
//     .connectors({
//         {"capUIControl.portConfigServer[0..1]", "capConfigMessageQueueProxyR1.portConfigMessages[0..1]"},
//         {"portDisplayUpdate[0..4]", "capDisplayProxy.portDisplayUpdate[0..4]"},
//     })
//
// Inheritance: define<Derived>(name, &Base::rtClass) starts from everything the base declares (ports and
// roles are inherited as C++ members). The subclass adds states under existing ones (a composite of the
// same name and place is merged), adds rows, and redefines: an initial transition, entry/exit actions or a
// pass-through of the same state, a choice point of the same name, and a row with the same state, port and
// signals replace the inherited ones. Actions that are virtual member functions dispatch as usual.
//
// Write each table with one row per line and a trailing comma after the last row: clang-format then keeps
// the rows apart, so that the code reads side by side with the state tables it comes from.
//
// Mistakes in the declarations (an unknown state, port or signal name, an initial target outside its
// state) are fatal: build() checks the states, and the first incarnation checks ports and signals.
#pragma once

#include "capsule/rtactor.h"

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

using RTAction = void (RTActor::*)();

struct RTStateDecl
{
    RTStateDecl(const char* n)
        : name(n)
    {
    }
    RTStateDecl(const char* n, std::initializer_list<RTStateDecl> c)
        : name(n)
        , children(c)
    {
    }
    const char* name;
    std::vector<RTStateDecl> children;
};

struct RTTarget
{
    enum Kind : uint8_t {
        Stay,
        Path,
        History,
    };
    RTTarget(const char* p)
        : kind(Path)
        , path(p)
    {
    }
    constexpr RTTarget(Kind k, const char* p)
        : kind(k)
        , path(p)
    {
    }
    Kind kind;
    const char* path;
};

inline constexpr RTTarget rtStay {RTTarget::Stay, nullptr};
constexpr RTTarget rtHistory(const char* path)
{
    return {RTTarget::History, path};
}

class RTSignals
{
public:
    RTSignals(const char* name)
        : _names {name}
    {
    }
    RTSignals(std::initializer_list<const char*> names)
        : _names(names)
    {
    }
    RTSignals(std::vector<const char*> names)
        : _names(std::move(names))
    {
    }
    // The same list without the given names.
    RTSignals without(std::initializer_list<const char*> names) const;
    const std::vector<const char*>& names() const { return _names; }

private:
    std::vector<const char*> _names;
};

struct RTConnector
{
    const char* a;
    const char* b;
};

namespace rtdetail {

struct GuardFn
{
    bool (RTActor::*g)() = nullptr;
    bool (RTActor::*gc)() const = nullptr;
    explicit operator bool() const { return g || gc; }
    bool operator()(RTActor& a) const { return g ? (a.*g)() : gc ? (a.*gc)() : true; }
};

struct TargetDecl
{
    RTTarget::Kind kind = RTTarget::Stay;
    std::string path;
    TargetDecl() = default;
    TargetDecl(const RTTarget& t)
        : kind(t.kind)
        , path(t.path ? t.path : "")
    {
    }
};

struct StateNode
{
    std::string name;
    int parent; // -1 for TOP
};

struct TransitionDecl
{
    std::string state;
    std::string port;
    std::vector<std::string> signals;
    GuardFn guard;
    RTAction action = nullptr;
    TargetDecl target;
    int generation = 0; // depth in the class hierarchy of the class that declared it
};

struct EntryExitDecl
{
    std::string state;
    RTAction entry = nullptr;
    RTAction exit = nullptr;
};

struct SegmentDecl
{
    std::string state; // the state (initial, completion) or choice point it belongs to
    GuardFn guard;
    RTAction action = nullptr;
    TargetDecl target;
};

struct ChoiceDecl
{
    std::string name;
    std::string parent;
    std::vector<SegmentDecl> branches;
};

struct ClassDecl
{
    std::string name;
    const RTActorClass* super = nullptr;
    int generation = 0;
    RTActor* (*factory)() = nullptr;
    std::vector<StateNode> states {{"TOP", -1}};
    std::vector<EntryExitDecl> entryExit;
    std::vector<SegmentDecl> initials;
    std::vector<SegmentDecl> completions;
    std::vector<ChoiceDecl> choices;
    std::vector<TransitionDecl> transitions;
    std::vector<RTConnector> connectors;

    void addStates(std::initializer_list<RTStateDecl> decls);
    void addTransition(TransitionDecl row);
    void setEntryExit(EntryExitDecl e);
    void setInitial(SegmentDecl s);
    void setCompletion(SegmentDecl s);
    void setChoice(ChoiceDecl c);
};

struct CompiledClass;
struct LinkedClass;

} // namespace rtdetail

class RTActorClass
{
public:
    template <class C> class Builder;
    using ClassFn = const RTActorClass& (*)();

    template <class C> static Builder<C> define(const char* name, ClassFn super = nullptr);

    const char* name() const { return _decl.name.c_str(); }
    const RTActorClass* super() const { return _decl.super; }
    // This class is `other` or derives from it.
    bool isA(const RTActorClass& other) const;
    // False for an abstract class.
    bool canIncarnate() const { return _decl.factory != nullptr; }

    const rtdetail::ClassDecl& decl() const { return _decl; }
    const rtdetail::CompiledClass& compiled() const { return *_compiled; }
    // Port and signal names resolved against the first instance's ports.
    const rtdetail::LinkedClass& linked(const RTActor& instance) const;
    RTActor* create() const { return _decl.factory ? _decl.factory() : nullptr; }

private:
    explicit RTActorClass(rtdetail::ClassDecl decl);
    static const RTActorClass& make(rtdetail::ClassDecl decl);

    rtdetail::ClassDecl _decl;
    const rtdetail::CompiledClass* _compiled = nullptr;
    mutable const rtdetail::LinkedClass* _linked = nullptr;
    mutable std::once_flag _linkOnce;
};

template <class C> class RTActorClass::Builder
{
public:
    using Action = void (C::*)();

    class Guard
    {
    public:
        Guard(std::nullptr_t) { }
        Guard(bool (C::*g)()) { _fn.g = static_cast<bool (RTActor::*)()>(g); }
        Guard(bool (C::*g)() const) { _fn.gc = static_cast<bool (RTActor::*)() const>(g); }
        rtdetail::GuardFn fn() const { return _fn; }

    private:
        rtdetail::GuardFn _fn;
    };

    struct Transition
    {
        Transition(const char* state, const char* port, RTSignals signals, Action action, RTTarget target)
            : Transition(state, port, std::move(signals), nullptr, action, target)
        {
        }
        Transition(const char* state, const char* port, RTSignals signals, Guard guard, Action action,
            RTTarget target)
        {
            row.state = state;
            row.port = port;
            for (const char* s : signals.names())
                row.signals.emplace_back(s);
            row.guard = guard.fn();
            row.action = erase(action);
            row.target = target;
        }
        rtdetail::TransitionDecl row;
    };

    struct EntryExit
    {
        EntryExit(const char* state, Action entry, Action exit)
            : decl {state, erase(entry), erase(exit)}
        {
        }
        rtdetail::EntryExitDecl decl;
    };

    // An initial transition, a pass-through (completion) or a branch of a choice point.
    struct Segment
    {
        Segment(const char* state, Action action, RTTarget target)
            : decl {state, {}, erase(action), target}
        {
        }
        Segment(const char* state, Guard guard, Action action, RTTarget target)
            : decl {state, guard.fn(), erase(action), target}
        {
        }
        rtdetail::SegmentDecl decl;
    };

    struct Branch
    {
        Branch(Guard guard, Action action, RTTarget target)
            : decl {"", guard.fn(), erase(action), target}
        {
        }
        Branch(Action action, RTTarget target)
            : decl {"", {}, erase(action), target}
        {
        }
        rtdetail::SegmentDecl decl;
    };

    struct Choice
    {
        Choice(const char* name, const char* parent, std::initializer_list<Branch> branches)
        {
            decl.name = name;
            decl.parent = parent;
            for (const Branch& b : branches)
                decl.branches.push_back(b.decl);
        }
        rtdetail::ChoiceDecl decl;
    };

    Builder(const char* name, ClassFn super)
    {
        if (super) {
            _decl = super().decl();
            _decl.super = &super();
            ++_decl.generation;
        } else {
            _decl = {};
        }
        _decl.name = name;
        if constexpr (std::is_abstract_v<C>)
            _decl.factory = nullptr;
        else
            _decl.factory = [] { return static_cast<RTActor*>(new C()); };
    }

    Builder& states(std::initializer_list<RTStateDecl> decls)
    {
        _decl.addStates(decls);
        return *this;
    }
    Builder& transitions(std::initializer_list<Transition> rows)
    {
        for (const Transition& t : rows) {
            rtdetail::TransitionDecl row = t.row;
            row.generation = _decl.generation;
            _decl.addTransition(std::move(row));
        }
        return *this;
    }
    Builder& entryExit(std::initializer_list<EntryExit> rows)
    {
        for (const EntryExit& e : rows)
            _decl.setEntryExit(e.decl);
        return *this;
    }
    Builder& initials(std::initializer_list<Segment> rows)
    {
        for (const Segment& s : rows)
            _decl.setInitial(s.decl);
        return *this;
    }
    Builder& initial(const char* state, Action action, RTTarget target)
    {
        return initials({Segment(state, action, target)});
    }
    Builder& completions(std::initializer_list<Segment> rows)
    {
        for (const Segment& s : rows)
            _decl.setCompletion(s.decl);
        return *this;
    }
    Builder& choices(std::initializer_list<Choice> rows)
    {
        for (const Choice& c : rows)
            _decl.setChoice(c.decl);
        return *this;
    }
    Builder& connectors(std::initializer_list<RTConnector> rows)
    {
        _decl.connectors.insert(_decl.connectors.end(), rows.begin(), rows.end());
        return *this;
    }
    // The class, kept for the life of the process.
    const RTActorClass& build() { return RTActorClass::make(std::move(_decl)); }

private:
    static RTAction erase(Action a) { return a ? static_cast<RTAction>(a) : nullptr; }
    rtdetail::ClassDecl _decl;
};

template <class C> RTActorClass::Builder<C> RTActorClass::define(const char* name, ClassFn super)
{
    static_assert(std::is_base_of_v<RTActor, C>, "a capsule class derives from RTActor");
    return Builder<C>(name, super);
}
