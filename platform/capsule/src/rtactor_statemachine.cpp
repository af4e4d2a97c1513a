// The hierarchical state machine: dispatch innermost state first, exits and entries along the scope of
// each transition, initial transitions, deep history, choice points and pass-through states.
#include "actorclass_p.h"
#include "actorcore.h"
#include "capsule/rtdiagnostics.h"
#include "diagnostics_p.h"
#include "runtime_p.h"

#include <array>
#include <exception>

namespace rtdetail {

namespace {

// A transition chain longer than this is a loop of pass-throughs or choices.
constexpr int kMaxSteps = 256;

// Runs one delivered message, or the initial start, to completion on a capsule's core. A
// transition exits states up to its scope, runs its action, then arrives at its target, where
// initial transitions, choice branches and completions can call take again and lengthen the chain.
// The active list is the shared truth: it is pushed and popped one state at a time, so its last
// element is the innermost state at every point. An instance serves a single chain, because its
// step count is never reset.
class Machine
{
public:
    explicit Machine(ActorCore& core)
        : _c(core)
        , _cc(*core.compiled)
        , _self(*core.self)
    {
    }

    void initial()
    {
        // TOP becomes active directly, without an entry action, since those run only in enterTo.
        _c.active.assign(1, 0);
        _c.report = 0;
        defaultEntry(0);
        _c.report = _c.active.back();
    }

    bool dispatch(const RTMessage& m)
    {
        const int port = PortAccess::id(*m.getPort());
        const int signal = m.getSignal();
        const int leaf = _c.active.back();
        // A row whose guard refuses does not end the search: later rows of the same state are
        // tried, then those of its ancestors.
        for (int s = leaf; s >= 0; s = _cc.states[std::size_t(s)].parent) {
            for (const LinkedRow& row : _c.linked->rows[std::size_t(s)]) {
                if (!row.matches(port, signal))
                    continue;
                if (row.segment->guard) {
                    // Guards see the innermost state as current, even when the row belongs to an
                    // ancestor.
                    _c.report = leaf;
                    if (!row.segment->guard(_self))
                        continue;
                }
                fire(*row.segment);
                _c.report = _c.active.back();
                return true;
            }
        }
        _c.report = leaf;
        return false;
    }

private:
    void run(RTAction a)
    {
        if (a)
            (_self.*a)();
    }

    const CState& state(int s) const { return _cc.states[std::size_t(s)]; }

    void fire(const CSegment& seg)
    {
        // Staying runs the action alone: no exit or entry, and no initial transition or completion
        // afterwards.
        if (seg.target.kind == RTTarget::Stay) {
            _c.report = seg.source;
            run(seg.action);
            return;
        }
        take(seg);
    }

    void take(const CSegment& seg)
    {
        // Step 257 is refused before anything is exited, so the capsule remains in the state it
        // had reached.
        if (++_steps > kMaxSteps) {
            if (_steps == kMaxSteps + 1)
                RTDiagnostics::write(_c.name + ": transition chain too long in state "
                    + state(_c.active.back()).name + "; stopped\n");
            return;
        }
        exitTo(seg.target.scope);
        _c.report = seg.source;
        run(seg.action);
        arrive(seg.target);
    }

    void exitTo(int scope)
    {
        // With TOP, A, B active and TOP as scope, B is exited before A. The size check keeps TOP
        // active even for scope -1.
        while (_c.active.size() > 1 && _c.active.back() != scope) {
            const int s = _c.active.back();
            _c.report = s;
            run(state(s).exit);
            // Popped only after its exit action, so the state still counts as active while that
            // runs.
            _c.active.pop_back();
        }
    }

    // Enters the states from below the innermost active one down to target, outermost first.
    void enterTo(int target)
    {
        std::array<int, 64> path;
        std::size_t n = 0;
        const int top = _c.active.back();
        // Collected upwards and entered in reverse: from TOP to B inside A, the path holds B, A
        // and A is entered first. A target that is already innermost enters nothing.
        for (int s = target; s != top; s = state(s).parent) {
            if (s < 0 || n == path.size())
                fatal(_c.name + ": target " + state(target).name + " does not lie below the current state");
            path[n++] = s;
        }
        while (n > 0) {
            const int s = path[--n];
            _c.active.push_back(s);
            // Exits leave this record alone, which is what history relies on later.
            _c.lastChild[std::size_t(state(s).parent)] = s;
            _c.report = s;
            run(state(s).entry);
        }
    }

    void arrive(const CTarget& t)
    {
        if (t.kind == RTTarget::History) {
            enterTo(t.node);
            restoreHistory(t.node);
        } else if (t.choice) {
            const CChoice& choice = _cc.choices[std::size_t(t.node)];
            // The enclosing state is entered before the branches are tested, so their guards see
            // the effects of its entry action.
            enterTo(choice.parent);
            _c.report = choice.parent;
            for (const CSegment& branch : choice.branches) {
                // The first branch that holds wins; one without a guard hides those after it.
                if (!branch.guard || branch.guard(_self)) {
                    take(branch);
                    return;
                }
            }
            RTDiagnostics::write(_c.name + ": no branch of choice point " + choice.name
                + " holds; staying in " + state(choice.parent).name + "\n");
        } else {
            enterTo(t.node);
            defaultEntry(t.node);
        }
    }

    void defaultEntry(int s)
    {
        const CState& st = state(s);
        if (st.hasInitial)
            take(st.initial);
        else
            settle(s);
    }

    void restoreHistory(int s)
    {
        if (_c.lastChild[std::size_t(s)] < 0) {
            defaultEntry(s);
            return;
        }
        int cur = s;
        // If A last held B and B last held C, this enters B, then C, and stops because C has no
        // recorded child.
        while (_c.lastChild[std::size_t(cur)] >= 0) {
            const int child = _c.lastChild[std::size_t(cur)];
            enterTo(child);
            cur = child;
        }
        // The initial transition of the restored innermost state is not taken, only its
        // completions.
        settle(cur);
    }

    // A pass-through state is left again at once.
    void settle(int s)
    {
        _c.report = s;
        for (const CSegment& seg : state(s).completions) {
            if (!seg.guard || seg.guard(_self)) {
                take(seg);
                return;
            }
        }
    }

    ActorCore& _c;
    const CompiledClass& _cc;
    RTActor& _self;
    int _steps = 0;
};

// Runs one step of the capsule with `m` as its current message, restoring what an outer step had.
template <class Step> void withMessage(ActorCore& c, const RTMessage& m, Step step)
{
    // A transition can be entered while another of the same capsule is running, so the outer
    // message is put back afterwards.
    const RTMessage* saved = c.message;
    c.message = &m;
    ++c.depth;
    // Exceptions end here so that the depth and message below are restored. States already exited
    // or entered stay that way, and the report follows the active list.
    try {
        step();
    } catch (const std::exception& e) {
        RTDiagnostics::write(c.name + ": transition ended by exception: " + e.what() + "\n");
    } catch (...) {
        RTDiagnostics::write(c.name + ": transition ended by an exception\n");
    }
    --c.depth;
    c.message = saved;
    if (!c.active.empty())
        c.report = c.active.back();
}

} // namespace

void deliver(RTActor& actor, RTMessage& message)
{
    ActorCore& c = ActorAccess::core(actor);
    if (RuntimeAccess::tracing(*c.runtime))
        RuntimeAccess::trace(*c.runtime, actor, message);
    // Before the initial transition the active list is empty, and dispatch needs an innermost
    // state.
    if (!c.started)
        return;
    // The unexpected-message hook runs inside the step too, so it can still read the message.
    withMessage(c, message, [&] {
        if (!Machine(c).dispatch(message))
            ActorAccess::unexpected(actor);
    });
}

void runInitialTransition(RTActor& actor, RTMessage& initial)
{
    ActorCore& c = ActorAccess::core(actor);
    if (c.started)
        return; // a repeated initial signal is consumed without effect
    // Set before the transition runs, so a repeated start from within it is ignored.
    c.started = true;
    c.lastChild.assign(c.compiled->states.size(), -1);
    if (RuntimeAccess::tracing(*c.runtime))
        RuntimeAccess::trace(*c.runtime, actor, initial);
    withMessage(c, initial, [&] { Machine(c).initial(); });
}

} // namespace rtdetail
