// Capsule class declarations: merging a subclass into its base, compiling the state tree and its targets,
// and linking rows to the ports and signal ids of the class's instances.
#include "capsule/rtactorclass.h"

#include "actorclass_p.h"
#include "actorcore.h"
#include "capsule/rtprotocol.h"
#include "diagnostics_p.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Turns a capsule class's declarations into tables indexed by number. A ClassDecl collects states,
// transitions, entry and exit actions, initials, pass-throughs and choice points, a later
// declaration replacing the one it matches. The RTActorClass constructor compiles it into a
// CompiledClass, where state paths have become indexes and each step knows its exit scope. The
// first call to linked() then resolves port names to indexes and signal names to ids against an
// instance. A declaration error found on the way ends in fatal(), which aborts. Linked rows point
// into the compiled rows, so the compiled class must stay in place as long as they are used.
RTSignals RTSignals::without(std::initializer_list<const char*> names) const
{
    std::vector<const char*> kept;
    for (const char* n : _names) {
        const bool drop
            = std::any_of(names.begin(), names.end(), [n](const char* d) { return !std::strcmp(n, d); });
        if (!drop)
            kept.push_back(n);
    }
    return RTSignals(std::move(kept));
}

namespace rtdetail {

namespace {

// Merges by parent and name, then recurses with the index found or made. If TOP is 0 and an
// inherited A is 1, a subclass declaring A with child B finds 1 and appends B as 2 with parent 1.
// A parent always gets a lower index than the children added under it, which Compiler::run()
// needs.
void addStateTree(std::vector<StateNode>& states, int parent, const RTStateDecl& d)
{
    int id = -1;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].parent == parent && states[i].name == d.name)
            id = int(i); // a subclass names an inherited composite to add to it
    if (id < 0) {
        states.push_back({d.name, parent});
        id = int(states.size()) - 1;
    }
    for (const RTStateDecl& c : d.children)
        addStateTree(states, id, c);
}

} // namespace

// Outermost declarations hang under index 0, the node that resolveState() calls TOP, so that node
// must be in the list before this is called.
void ClassDecl::addStates(std::initializer_list<RTStateDecl> decls)
{
    for (const RTStateDecl& d : decls)
        addStateTree(states, 0, d);
}

void ClassDecl::addTransition(TransitionDecl row)
{
    // A subclass's row with the same trigger replaces the inherited one.
    std::erase_if(transitions, [&](const TransitionDecl& t) {
        // Only rows of a lower generation go, so one class may declare several rows for the same
        // trigger, for instance with different guards, and keep them all. The state path is
        // compared as written and the signals as a whole: a row for one signal leaves an inherited
        // row for that signal and another in place.
        return t.generation < row.generation && t.state == row.state && t.port == row.port
            && t.signals == row.signals;
    });
    transitions.push_back(std::move(row));
}

// The pair is replaced as a whole: a later declaration that gives only an entry action also drops
// the earlier exit action.
void ClassDecl::setEntryExit(EntryExitDecl e)
{
    std::erase_if(entryExit, [&](const EntryExitDecl& x) { return x.state == e.state; });
    entryExit.push_back(std::move(e));
}

// A state path keeps one initial transition, the last one declared.
void ClassDecl::setInitial(SegmentDecl s)
{
    std::erase_if(initials, [&](const SegmentDecl& x) { return x.state == s.state; });
    initials.push_back(std::move(s));
}

void ClassDecl::setCompletion(SegmentDecl s)
{
    // Guarded pass-throughs are tried in order; an unguarded one (the else) replaces the inherited one.
    if (!s.guard)
        std::erase_if(completions, [&](const SegmentDecl& x) { return x.state == s.state && !x.guard; });
    completions.push_back(std::move(s));
}

// Choice points are matched by name alone, whatever their parent, and the new declaration brings
// its own full set of branches; none are merged.
void ClassDecl::setChoice(ChoiceDecl c)
{
    std::erase_if(choices, [&](const ChoiceDecl& x) { return x.name == c.name; });
    choices.push_back(std::move(c));
}

// Returns a state index, -1 when nothing matches, or -2 when the first part is ambiguous. The
// first part may name a state at any depth and the shallowest match wins; each further part must
// be a direct child. With A at 1 and its child B at 2, both "A/B" and "B" give 2, provided no
// other B lies as high.
int CompiledClass::resolveState(const std::string& path) const
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // The <= lets a trailing slash produce a last, empty part: "A/" becomes "A" and "", and the
    // empty part then has to match a child's name. An empty path gives a single empty part and is
    // turned away below.
    while (pos <= path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        parts.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    if (parts.empty() || parts[0].empty())
        return -1;
    int current = -1;
    if (parts[0] == "TOP") {
        current = 0;
    } else {
        int bestDepth = 1 << 30;
        bool ambiguous = false;
        // Starts at 1 because the root is reached only by the name TOP.
        for (std::size_t i = 1; i < states.size(); ++i) {
            if (states[i].name != parts[0])
                continue;
            // Only a tie at the shallowest depth counts. Matches at depths 2, 2 and 1 set the flag
            // at the second and clear it again at the third.
            if (states[i].depth < bestDepth) {
                bestDepth = states[i].depth;
                current = int(i);
                ambiguous = false;
            } else if (states[i].depth == bestDepth) {
                ambiguous = true;
            }
        }
        if (ambiguous)
            return -2;
    }
    for (std::size_t k = 1; k < parts.size() && current >= 0; ++k) {
        int next = -1;
        for (int c : states[std::size_t(current)].children)
            if (states[std::size_t(c)].name == parts[k])
                next = c;
        current = next;
    }
    return current;
}

// Strict: a node is not its own ancestor, so callers test for equality separately.
bool CompiledClass::isAncestor(int ancestor, int node) const
{
    for (int s = states[std::size_t(node)].parent; s >= 0; s = states[std::size_t(s)].parent)
        if (s == ancestor)
            return true;
    return false;
}

// Brings both nodes to the same depth, then climbs in step until they meet. If one node contains
// the other, the result is that outer node itself, which target() has to allow for. Both chains
// must lead to the same root, or the climb would run past it.
int CompiledClass::commonAncestor(int a, int b) const
{
    while (states[std::size_t(a)].depth > states[std::size_t(b)].depth)
        a = states[std::size_t(a)].parent;
    while (states[std::size_t(b)].depth > states[std::size_t(a)].depth)
        b = states[std::size_t(b)].parent;
    while (a != b) {
        a = states[std::size_t(a)].parent;
        b = states[std::size_t(b)].parent;
    }
    return a;
}

namespace {

// Fills one CompiledClass in a single run(). The order of the steps matters, because names are
// resolved against what has been compiled so far: states first, then choice points, then
// everything that has a target.
class Compiler
{
public:
    Compiler(const ClassDecl& decl, CompiledClass& out)
        : _decl(decl)
        , _c(out)
    {
    }

    void run()
    {
        for (const StateNode& n : _decl.states) {
            CState s;
            s.name = n.name;
            s.parent = n.parent;
            // Reads the parent's compiled entry, so parents must come before their children in the
            // declared list. States keep their declared indexes.
            s.depth = n.parent < 0 ? 0 : _c.states[std::size_t(n.parent)].depth + 1;
            // The current size is the index the new state is about to get, so this has to happen
            // before the push_back below.
            if (n.parent >= 0)
                _c.states[std::size_t(n.parent)].children.push_back(int(_c.states.size()));
            _c.states.push_back(std::move(s));
        }
        for (const ChoiceDecl& d : _decl.choices) {
            // target() looks for a state before it looks for a choice point, so a choice point
            // sharing a state's name could not be reached.
            if (_c.resolveState(d.name) >= 0)
                fail("choice point " + d.name + " has the name of a state");
            CChoice ch;
            ch.name = d.name;
            ch.parent = state(d.parent, "choice point " + d.name);
            _c.choices.push_back(std::move(ch));
        }
        // A second pass, so that a branch may lead to a choice point declared after its own.
        for (std::size_t i = 0; i < _decl.choices.size(); ++i)
            for (const SegmentDecl& b : _decl.choices[i].branches)
                _c.choices[i].branches.push_back(branch(int(i), b));
        for (const EntryExitDecl& e : _decl.entryExit) {
            CState& s = _c.states[std::size_t(state(e.state, "entry/exit"))];
            s.entry = e.entry;
            s.exit = e.exit;
        }
        for (const SegmentDecl& d : _decl.initials) {
            const int s = state(d.state, "initial transition");
            CSegment seg = segment(s, d, "initial transition of " + d.state);
            // A target strictly inside s gives scope s, while s itself or anything outside gives
            // another scope. Stay and the history of s also give scope s without leading to a
            // place inside it, so they are tested by kind.
            if (seg.target.scope != s || seg.target.kind == RTTarget::Stay
                || (seg.target.kind == RTTarget::History && seg.target.node == s))
                fail("the initial transition of " + d.state + " must end inside it");
            _c.states[std::size_t(s)].hasInitial = true;
            _c.states[std::size_t(s)].initial = seg;
        }
        for (const SegmentDecl& d : _decl.completions) {
            const int s = state(d.state, "pass-through");
            CSegment seg = segment(s, d, "pass-through of " + d.state);
            // Unlike an initial transition, a pass-through may leave its state, so only Stay is
            // refused.
            if (seg.target.kind == RTTarget::Stay)
                fail("the pass-through of " + d.state + " must lead elsewhere");
            _c.states[std::size_t(s)].completions.push_back(seg);
        }
        for (const RTConnector& c : _decl.connectors)
            _c.connectors.push_back(connector(c));
        // Rows per state, a subclass's first, each class's in declaration order.
        _c.rows.resize(_c.states.size());
        std::vector<const TransitionDecl*> ordered;
        for (const TransitionDecl& t : _decl.transitions)
            ordered.push_back(&t);
        // The sort must be stable to keep declaration order within a class: generations 0, 1, 0, 1
        // become 1, 1, 0, 0, with each pair in its old order. Sorting pointers leaves the
        // declaration itself untouched.
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const TransitionDecl* a, const TransitionDecl* b) { return a->generation > b->generation; });
        for (const TransitionDecl* t : ordered) {
            const int s = state(t->state, "transition on " + t->port);
            SegmentDecl d {t->state, t->guard, t->action, t->target};
            CRow row;
            row.segment = segment(s, d, "transition of " + t->state + " on " + t->port);
            row.port = t->port;
            row.signals = t->signals;
            // A row for any signal has to say so with "*", which link() recognises; an empty list
            // is never taken to mean that.
            if (row.signals.empty())
                fail("transition of " + t->state + " on " + t->port + " names no signal");
            _c.rows[std::size_t(s)].push_back(std::move(row));
        }
    }

private:
    // Does not return, so the code after a failed check may rely on the value it checked.
    [[noreturn]] void fail(const std::string& what) { fatal("capsule class " + _decl.name + ": " + what); }

    // Turns both error codes of resolveState() into fatal errors, so callers can use the result as
    // an index without a check.
    int state(const std::string& path, const std::string& where)
    {
        const int s = _c.resolveState(path);
        if (s == -2)
            fail(where + ": state name " + path + " is ambiguous; give its parent");
        if (s < 0)
            fail(where + ": no state " + path);
        return s;
    }

    int choice(const std::string& name) const
    {
        for (std::size_t i = 0; i < _c.choices.size(); ++i)
            if (_c.choices[i].name == name)
                return int(i);
        return -1;
    }

    // Resolves a target and its exit scope for a step that starts in state `source`, or in a choice point
    // inside state `source` when fromChoice.
    CTarget target(int source, bool fromChoice, const TargetDecl& t, const std::string& where)
    {
        CTarget r;
        r.kind = t.kind;
        // The scope is the innermost state that the step does not leave. For Stay that is the
        // source itself, and node keeps its default, so kind must be looked at before node.
        if (t.kind == RTTarget::Stay) {
            if (fromChoice)
                fail(where + ": a branch cannot stay");
            r.scope = source;
            return r;
        }
        int container; // where the target sits: the state itself, or the state holding the pseudo-state
        bool pseudo;
        // The history of a state lies inside that state. Treating it as a pseudo-state means a
        // transition from a state to its own history does not leave the state.
        if (t.kind == RTTarget::History) {
            r.node = state(t.path, where);
            container = r.node;
            pseudo = true;
        } else {
            const int s = _c.resolveState(t.path);
            if (s == -2)
                fail(where + ": state name " + t.path + " is ambiguous; give its parent");
            if (s >= 0) {
                r.node = s;
                container = s;
                pseudo = false;
            } else {
                r.node = choice(t.path);
                if (r.node < 0)
                    fail(where + ": no state or choice point " + t.path);
                // Tells readers that node is an index into choices and not into states.
                r.choice = true;
                container = _c.choices[std::size_t(r.node)].parent;
                pseudo = true;
            }
        }
        if (fromChoice) {
            // The step starts at a pseudo-state inside `source`.
            if (pseudo) {
                // A choice point in A leading to another inside A keeps A active. One in A's child
                // A1 leading to a choice point held by A has scope A, so only A1 is left.
                r.scope = (container == source || _c.isAncestor(source, container))
                    ? source
                    : _c.commonAncestor(source, container);
            } else if (container == source || _c.isAncestor(container, source)) {
                // Here the branch leads to the state that holds the choice point, or to one
                // further out. From a choice point in A1, inside A inside TOP, target A gives
                // scope TOP, so A is left and entered afresh.
                r.scope = _c.states[std::size_t(container)].parent; // leave and re-enter the target
            } else if (_c.isAncestor(source, container)) {
                r.scope = source;
            } else {
                r.scope = _c.commonAncestor(source, container);
            }
        } else if (pseudo) {
            r.scope = (container == source || _c.isAncestor(source, container))
                ? source
                : _c.commonAncestor(source, container);
        } else if (container == source) {
            r.scope = _c.states[std::size_t(source)].parent; // self-transition: leave and re-enter
        } else if (_c.isAncestor(source, container)) {
            r.scope = source;
        } else {
            const int l = _c.commonAncestor(source, container);
            // With A and B in TOP and A1 in A: from A to B the common ancestor is TOP, which is
            // the scope. From A1 to A it is A, the target itself, so the scope moves up to TOP and
            // A is left and re-entered.
            r.scope = l == container ? _c.states[std::size_t(container)].parent : l;
        }
        // Reached when the target is a root state that has to be re-entered, such as a transition
        // from TOP to TOP: a root has no parent to serve as scope.
        if (r.scope < 0)
            fail(where + ": the target would leave TOP");
        return r;
    }

    // "role[k].port[a..b]", "role.port[i]", "port".
    CConnectorEnd end(const std::string& text, int& first, int& last, bool& ranged)
    {
        // "role[2].port[1..3]" splits at the dot after the first bracket pair into role "role"
        // with index 2 and port "port" with first 1 and last 3. A plain "port" leaves the role
        // empty, first and last at 0 and ranged false.
        CConnectorEnd e;
        std::string rest = text;
        // The dot between role and port, not one of a range's "..": the first dot outside brackets.
        std::size_t dot = std::string::npos;
        // Both dots of "port[1..3]" are met at depth 1, so no split is made and the whole text is
        // a port. A stray ] is skipped at depth 0, because the unsigned depth would wrap.
        for (std::size_t i = 0, depth = 0; i < rest.size() && dot == std::string::npos; ++i) {
            if (rest[i] == '[')
                ++depth;
            else if (rest[i] == ']' && depth > 0)
                --depth;
            else if (rest[i] == '.' && depth == 0)
                dot = i;
        }
        if (dot != std::string::npos) {
            e.role = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
            if (const std::size_t b = e.role.find('['); b != std::string::npos) {
                e.roleIndex = std::atoi(e.role.c_str() + b + 1);
                e.role.resize(b);
            }
        }
        ranged = false;
        first = last = 0;
        if (const std::size_t b = rest.find('['); b != std::string::npos) {
            const std::size_t close = rest.find(']', b);
            if (close == std::string::npos)
                fail("connector end " + text + " lacks ]");
            const std::string range = rest.substr(b + 1, close - b - 1);
            // atoi stops at the first character that is not a digit, so "1..3" gives 1 here, and a
            // single index such as "4" gives a range of one.
            first = last = std::atoi(range.c_str());
            if (const std::size_t dots = range.find(".."); dots != std::string::npos)
                last = std::atoi(range.c_str() + dots + 2);
            rest.resize(b);
            ranged = true;
        }
        // Turns away "role.", which leaves no port name, and a reversed range such as "3..1".
        if (rest.empty() || e.role.find_first_of("[]") != std::string::npos || last < first || first < 0)
            fail("connector end " + text + " is not role.port[first..last]");
        e.port = rest;
        e.first = first;
        return e;
    }

    CConnector connector(const RTConnector& c)
    {
        if (!c.a || !c.b)
            fail("a connector lacks an end");
        CConnector r;
        int fa, la, fb, lb;
        bool ra, rb;
        r.a = end(c.a, fa, la, ra);
        r.b = end(c.b, fb, lb, rb);
        const int na = la - fa + 1, nb = lb - fb + 1;
        if (ra && rb && na != nb)
            fail(std::string("connector ") + c.a + " - " + c.b + " joins ranges of different sizes");
        // An end without brackets takes the size of the other end's range and starts at 0: "log"
        // joined to "peer.in[2..5]" gives count 4, with a.first 0 and b.first 2. An index in
        // brackets counts as a range of one and is not stretched this way.
        r.count = ra ? na : rb ? nb : 1;
        return r;
    }

    CSegment segment(int source, const SegmentDecl& d, const std::string& where)
    {
        CSegment seg;
        seg.guard = d.guard;
        seg.action = d.action;
        seg.source = source;
        seg.target = target(source, false, d.target, where);
        return seg;
    }

    CSegment branch(int choiceId, const SegmentDecl& d)
    {
        const CChoice& ch = _c.choices[std::size_t(choiceId)];
        CSegment seg;
        seg.guard = d.guard;
        seg.action = d.action;
        // A branch has no source state of its own, so the state holding the choice point stands in
        // for it when the scope is worked out.
        seg.source = ch.parent;
        seg.target = target(ch.parent, true, d.target, "branch of " + ch.name);
        return seg;
    }

    const ClassDecl& _decl;
    // Written in place while names are being resolved against it.
    CompiledClass& _c;
};

} // namespace

const CompiledClass* compile(const ClassDecl& decl)
{
    auto* c = new CompiledClass;
    Compiler(decl, *c).run();
    return c;
}

// The instance only supplies the port list. The indexes found here are then used for the whole
// class, so every instance must hold its ports in the same order.
const LinkedClass* link(const ClassDecl& decl, const CompiledClass& compiled, const RTActor& instance)
{
    const std::vector<RTProtocol*>& ports = ActorAccess::core(instance).ports;
    auto* linked = new LinkedClass;
    // Keeps the compiled layout, the same state index and row order, so the precedence of subclass
    // rows carries over.
    linked->rows.resize(compiled.rows.size());
    for (std::size_t s = 0; s < compiled.rows.size(); ++s) {
        for (const CRow& row : compiled.rows[s]) {
            const auto it = std::find_if(
                ports.begin(), ports.end(), [&](const RTProtocol* p) { return row.port == p->getName(); });
            if (it == ports.end())
                fatal("capsule class " + decl.name + ": transition of " + compiled.states[s].name
                    + " names no port " + row.port);
            const RTProtocol& port = **it;
            if (port.isRelay())
                fatal("capsule class " + decl.name + ": transition on relay port " + row.port);
            LinkedRow l;
            l.port = int(it - ports.begin());
            // Points into the compiled class and does not copy, so compiled.rows must not change
            // after linking.
            l.segment = &row.segment;
            for (const std::string& name : row.signals) {
                // Other names beside "*" in the same row are still checked against the port and
                // recorded.
                if (name == "*") {
                    l.anySignal = true;
                    continue;
                }
                const RTSignalDescriptor* sig = port.getProtocolDescriptor().inSignal(name);
                if (!sig)
                    fatal("capsule class " + decl.name + ": port " + row.port + " does not receive " + name);
                l.signals.push_back(sig->id);
            }
            linked->rows[s].push_back(std::move(l));
        }
    }
    return linked;
}

} // namespace rtdetail

RTActorClass::RTActorClass(rtdetail::ClassDecl decl)
    : _decl(std::move(decl))
{
    // Compiles from the member, since the parameter has already been moved from.
    _compiled = rtdetail::compile(_decl);
}

const RTActorClass& RTActorClass::make(rtdetail::ClassDecl decl)
{
    return *new RTActorClass(std::move(decl)); // kept for the life of the process
}

// Classes are compared by address and a class counts as its own kind. The walk ends when super()
// returns null.
bool RTActorClass::isA(const RTActorClass& other) const
{
    for (const RTActorClass* c = this; c; c = c->super())
        if (c == &other)
            return true;
    return false;
}

const rtdetail::LinkedClass& RTActorClass::linked(const RTActor& instance) const
{
    // Only the first caller's instance is used. Threads arriving meanwhile wait until the link is
    // complete, and later calls return the same table.
    std::call_once(_linkOnce, [&] { _linked = rtdetail::link(_decl, *_compiled, instance); });
    return *_linked;
}
