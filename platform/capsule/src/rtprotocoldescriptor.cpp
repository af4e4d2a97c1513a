// Protocol sides: signal tables by id and by name, built on first use so that protocols may be declared
// in any order across translation units.
#include "capsule/rtprotocoldescriptor.h"

#include "diagnostics_p.h"

#include <string>
#include <unordered_map>
#include <vector>

// Copies of the declarations. The arrays behind the constructor's initializer lists are gone once
// construction ends, while the tables are built later.
struct RTProtocolClass::Decls
{
    std::vector<RTSignalDecl> in;
    std::vector<RTSignalDecl> out;
};

// Both sides of a protocol share one set of tables; the conjugate reads it with in and out
// exchanged.
struct RTProtocolClass::Tables
{
    // Kept as strings because getName hands out pointers into them.
    std::string baseName;
    std::string conjugateName;
    // Indexed by id; entries 1 and 2 are rtBound and rtUnbound, entry 0 is unused.
    std::vector<RTSignalDescriptor> in;
    std::vector<RTSignalDescriptor> out;
    // The keys are views, so the names they point to must live as long as the tables.
    std::unordered_map<std::string_view, int> inByName;
    std::unordered_map<std::string_view, int> outByName;
};

// The base side receives "timeout", with id 3 as the first entry after the reserved ones, and has
// no out-signals of its own.
const RTProtocolClass RTTimingProtocol {"Timing", {"timeout"}, {}};

RTProtocolClass::RTProtocolClass(
    const char* name, std::initializer_list<RTSignalDecl> in, std::initializer_list<RTSignalDecl> out)
    : _name(name)
    , _super(nullptr)
    , _base(this, false)
    , _conjugate(this, true)
    , _decls(new Decls {in, out}) // kept for the life of the process, as the tables are
{
}

RTProtocolClass::RTProtocolClass(const char* name, const RTProtocolClass& super,
    std::initializer_list<RTSignalDecl> in, std::initializer_list<RTSignalDecl> out)
    : RTProtocolClass(name, in, out)
{
    // Only the address is stored, so super may be a global that is constructed later. Its tables
    // are first needed when those of this protocol are built.
    _super = &super;
}

// The first caller builds the tables and others arriving meanwhile wait for it. The call for the
// super protocol uses that protocol's own flag, so the nested build does not block itself.
const RTProtocolClass::Tables& RTProtocolClass::tables() const
{
    std::call_once(_once, [this] {
        auto* t = new Tables;
        t->baseName = _name;
        t->conjugateName = std::string(_name) + "~";
        // Starting from a copy keeps inherited ids unchanged, so ports of the two protocols agree
        // on them. If the super has in-signals 3 and 4, the first one added here gets 5.
        if (_super) {
            const Tables& s = _super->tables();
            t->in = s.in;
            t->out = s.out;
        } else {
            t->in = {{"", 0, nullptr}, {"rtBound", RTProtocolDescriptor::rtBound, nullptr},
                {"rtUnbound", RTProtocolDescriptor::rtUnbound, nullptr}};
            t->out = t->in;
        }
        // The size before the push becomes the id, which keeps id and index equal as byId
        // requires.
        for (const RTSignalDecl& d : _decls->in)
            t->in.push_back({d.name, int(t->in.size()), d.type});
        for (const RTSignalDecl& d : _decls->out)
            t->out.push_back({d.name, int(t->out.size()), d.type});
        // Starts at 1 to leave out the unused entry. A name that repeats an inherited or reserved
        // one in the same direction is fatal too; the same name as in-signal and out-signal is
        // allowed.
        for (std::size_t i = 1; i < t->in.size(); ++i)
            if (!t->inByName.emplace(t->in[i].name, int(i)).second)
                rtdetail::fatal(std::string("protocol ") + _name + ": in-signal " + t->in[i].name + " twice");
        for (std::size_t i = 1; i < t->out.size(); ++i)
            if (!t->outByName.emplace(t->out[i].name, int(i)).second)
                rtdetail::fatal(
                    std::string("protocol ") + _name + ": out-signal " + t->out[i].name + " twice");
        _tables = t;
    });
    return *_tables;
}

namespace {

const RTSignalDescriptor* byId(const std::vector<RTSignalDescriptor>& table, int id)
{
    // Id 0, which signalOut returns for an unknown name, gives null like any id outside the table.
    if (id < 1 || id >= int(table.size()))
        return nullptr;
    return &table[std::size_t(id)];
}

const RTSignalDescriptor* byName(const std::vector<RTSignalDescriptor>& table,
    const std::unordered_map<std::string_view, int>& names, std::string_view name)
{
    const auto it = names.find(name);
    return it == names.end() ? nullptr : &table[std::size_t(it->second)];
}

} // namespace

const char* RTProtocolDescriptor::getName() const
{
    const auto& t = _protocol->tables();
    return _conjugate ? t.conjugateName.c_str() : t.baseName.c_str();
}

const RTProtocolDescriptor& RTProtocolDescriptor::conjugate() const
{
    return _conjugate ? _protocol->base() : _protocol->conjugate();
}

const RTProtocolDescriptor* RTProtocolDescriptor::super() const
{
    const RTProtocolClass* s = _protocol->super();
    if (!s)
        return nullptr;
    // The super of a conjugate side is the conjugate of the super, so directions stay matched
    // along the chain.
    return _conjugate ? &s->conjugate() : &s->base();
}

// Sides are compared by address and a side extends itself. The walk keeps to base or conjugate
// sides, so a conjugate does not extend the base side of its own protocol.
bool RTProtocolDescriptor::extends(const RTProtocolDescriptor& other) const
{
    for (const RTProtocolDescriptor* d = this; d; d = d->super())
        if (d == &other)
            return true;
    return false;
}

// The conjugate side receives what the protocol calls "out" and sends what it calls "in".
const RTSignalDescriptor* RTProtocolDescriptor::inSignal(int id) const
{
    const auto& t = _protocol->tables();
    return byId(_conjugate ? t.out : t.in, id);
}

const RTSignalDescriptor* RTProtocolDescriptor::inSignal(std::string_view name) const
{
    const auto& t = _protocol->tables();
    return _conjugate ? byName(t.out, t.outByName, name) : byName(t.in, t.inByName, name);
}

const RTSignalDescriptor* RTProtocolDescriptor::outSignal(int id) const
{
    const auto& t = _protocol->tables();
    return byId(_conjugate ? t.in : t.out, id);
}

const RTSignalDescriptor* RTProtocolDescriptor::outSignal(std::string_view name) const
{
    const auto& t = _protocol->tables();
    return _conjugate ? byName(t.in, t.inByName, name) : byName(t.out, t.outByName, name);
}

// One more than the highest id: valid ids run from 1 to the limit minus 1. For the base side of
// RTTimingProtocol this is 4.
int RTProtocolDescriptor::inSignalLimit() const
{
    const auto& t = _protocol->tables();
    return int((_conjugate ? t.out : t.in).size());
}

int RTProtocolDescriptor::outSignalLimit() const
{
    const auto& t = _protocol->tables();
    return int((_conjugate ? t.in : t.out).size());
}
