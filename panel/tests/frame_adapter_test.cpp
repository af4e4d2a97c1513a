// The signal forwarding adapter: its maps between the panel protocols, the payload rule, a second init, the
// port pair it was made for, and forwarding through a running capsule.
#include "cparamdisplaymessagestring.h"
#include "panelprotocols.h"
#include "rtforwardadapter.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Test protocols for the payload rule: one "in" signal on each side of a pair of ports.
const RTProtocolClass Typed {"Typed",
    {{"same", RTType_int32_t}, {"other", RTType_int32_t}, {"sub", RTType_CParamDisplayMessageString},
        {"super", RTType_CParamDisplayMessage}, "untyped", {"typedToUntyped", RTType_int32_t}},
    {}};
// Both protocols put their signals in the first list, so a row conjugates this one to make its
// list the sendable side. The signals are numbered in order from 3, the same name having the same
// id in both: "sub" is 5 in each. What differs is the payload type, and that alone decides between
// a translation and 0.
const RTProtocolClass Target {"Target",
    {{"same", RTType_int32_t}, {"other", RTType_string}, {"sub", RTType_CParamDisplayMessage},
        {"super", RTType_CParamDisplayMessageString}, {"untyped", RTType_int32_t}, "typedToUntyped"},
    {}};

// One translation to look up. The descriptors are held by reference, because the test compares
// their addresses with the one the map stores; they must outlive the registered rows.
struct MapRow
{
    const char* name;
    const RTProtocolDescriptor& first;
    const RTProtocolDescriptor& second;
    bool fromSecond; // translate a signal received on the second side (else on the first)
    const char* signal;
    int expected; // the id sent on the other side, 0 for none
};

// GoogleTest finds this overload by argument type and prints the row's name in a failure, instead
// of the raw bytes of the struct.
void PrintTo(const MapRow& row, std::ostream* os)
{
    *os << row.name;
}

class AdapterMaps : public testing::TestWithParam<MapRow>
{
};

// Each row builds a fresh adapter from two descriptors, with no ports or runtime, and reads the
// map for the receiving side. A 0 means that nothing would be sent, either because the other side
// has no signal of that name or because its payload type does not accept the received one.
TEST_P(AdapterMaps, TranslateByNameWhenThePayloadIsAccepted)
{
    const MapRow& row = GetParam();
    RTForwardAdapter adapter;
    adapter.init(&row.first, &row.second);
    const RTProtocolDescriptor& from = row.fromSecond ? row.second : row.first;
    // _map1 translates what arrives on the second side and _map2 what arrives on the first, so the
    // choice must follow the same flag as the descriptor above. The source check below catches a
    // mix-up of the two.
    const RTProtocolMap& map = row.fromSecond ? adapter._map1 : adapter._map2;
    ASSERT_EQ(map.source, &from);
    // The lookup is among the signals this side receives. A misspelt or outgoing name gives null
    // and stops here, rather than passing as a row that expects 0.
    const RTSignalDescriptor* s = from.inSignal(row.signal);
    ASSERT_NE(s, nullptr) << row.signal;
    EXPECT_EQ(map.at(s->id), row.expected);
}

// Conjugated, the key protocol receives the keys, while the editor protocol's base side sends them
// on. This is the same pairing as Relay's two ports.
const RTProtocolDescriptor& kKeysIn = ProtocolConfigKeyPressEvent.conjugate();
const RTProtocolDescriptor& kEditOut = ProtocolParamEditControl.base();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Panel, AdapterMaps, testing::Values(
    MapRow{"KeyPressToEditor", kKeysIn, kEditOut, false, "sigStatusButton", 4},
    MapRow{"KeyReleaseToEditor", kKeysIn, kEditOut, false, "sigStopButtonRelease", 31},
    MapRow{"ResetTimeoutToEditor", kKeysIn, kEditOut, false, "sigResetKeypadIdleTimeout", 3},
    MapRow{"KeyHeldBack", kKeysIn, kEditOut, true, "sigKeyHeld", 10},
    MapRow{"TypedLampRequestBack", kKeysIn, kEditOut, true, "sigUpdateModeButtons", 4},
    MapRow{"MultiModeEditInProgressHasNoNamesake", kKeysIn, kEditOut, true, "sigMultiModeEditInProgress", 0},
    MapRow{"MultiModeEditCompleteHasNoNamesake", kKeysIn, kEditOut, true, "sigMultiModeEditComplete", 0},
    MapRow{"SysTimeAdjustHasNoNamesake", kKeysIn, kEditOut, true, "sigSysTimeAdjust", 0},
    MapRow{"BindingNoticesMapOntoTheirNamesakes", kKeysIn, kEditOut, true, "rtUnbound", 2},
    // Same name, another id: menu keys received as transport keys.
    MapRow{"SelectNextKeepsItsName", ProtocolTransportKeyPressEvent.base(), kKeysIn, true, "sigSelectNextButton", 10},
    MapRow{"StopReleaseKeepsItsName", ProtocolTransportKeyPressEvent.base(), kKeysIn, true, "sigStopButtonRelease", 31},
    MapRow{"ResetTimeoutHasNoTransportNamesake", ProtocolTransportKeyPressEvent.base(), kKeysIn, true,
        "sigResetKeypadIdleTimeout", 0},
    MapRow{"SameType", Target.conjugate(), Typed.base(), true, "same", 3},
    MapRow{"OtherType", Target.conjugate(), Typed.base(), true, "other", 0},
    MapRow{"SubclassIntoItsBase", Target.conjugate(), Typed.base(), true, "sub", 5},
    MapRow{"BaseIntoASubclass", Target.conjugate(), Typed.base(), true, "super", 0},
    MapRow{"UntypedIntoTyped", Target.conjugate(), Typed.base(), true, "untyped", 0},
    MapRow{"TypedIntoUntyped", Target.conjugate(), Typed.base(), true, "typedToUntyped", 8}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Adapter, ASecondInitKeepsTheLargerTableAndRebuildsTheEntries)
{
    // The first init sizes _map1 for the editor protocol, the second is given the key protocol,
    // which needs no more room. The table keeps its size while source and entries follow the new
    // pair, so numSignals can exceed the current protocol's limit and is no measure of it.
    RTForwardAdapter adapter;
    adapter.init(&kKeysIn, &kEditOut);
    const int large = adapter._map1.numSignals;
    EXPECT_EQ(large, kEditOut.inSignalLimit());
    adapter.init(&kKeysIn, &ProtocolConfigKeyPressEvent.base());
    EXPECT_EQ(adapter._map1.numSignals, large);
    EXPECT_EQ(int(adapter._map1.signals.size()), large);
    EXPECT_EQ(adapter._map1.source, &ProtocolConfigKeyPressEvent.base());
    EXPECT_EQ(adapter._map1.at(15), 0) << "sigMultiModeEditInProgress's entry is rebuilt, not kept";
    // Id 10 is sigKeyHeld, which the key protocol has on both sides, so it still translates to
    // itself after the rebuild.
    EXPECT_EQ(adapter._map1.at(10), 10);

    // A copy carries an equal table of its own and needs no init. The last test relies on
    // assignment in the same way when it replaces the relay's adapter.
    RTForwardAdapter copy = adapter;
    EXPECT_EQ(copy._map1.signals, adapter._map1.signals);
}

// ---- forwarding through running capsules -----------------------------------------------------------------

std::mutex gLinesMutex;
// Capsules append under the mutex. The tests clear and compare it without the lock, which holds
// because they do so only after runUntilIdle has returned.
std::vector<std::string> gLines;

// The capsule's name comes first, as in "Bench/relay back 1", so one list shows both who handled a
// message and in what order.
void note(const RTActor& a, const std::string& what)
{
    std::lock_guard lock(gLinesMutex);
    gLines.push_back(a.getName() + " " + what);
}

// A key source, a relay with an adapter between a key port and an editor port, and an editor.
class Keys : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // The static is built on the first call and shared by later ones. The "*" row sends
        // whatever signal arrives on the port to got(), so an unexpected message shows up as an
        // extra line.
        static const RTActorClass& cls = RTActorClass::define<Keys>("Keys")
                                             .transitions({{"TOP", "port", "*", &Keys::got, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", ProtocolConfigKeyPressEvent.base()};
    void got() { note(*this, getSignalName()); }
};

// The capsule under test: it passes each message to the adapter and notes the result, 1 for
// forwarded and 0 for refused.
class Relay : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Relay;
        // The initial transition runs init() on the way into S1, and the forwarding rows belong to
        // S1. The adapter is therefore set up before the first message is forwarded.
        static const RTActorClass& cls = RTActorClass::define<C>("Relay")
                                             .states({"S1"})
                                             .initial("TOP", &C::init, "S1")
                                             .transitions({
                                                 {"S1", "keys", "*", &C::toEditor, rtStay},
                                                 {"S1", "edit", "*", &C::toKeys, rtStay},
                                             })
                                             .build();
        return cls;
    }
    RTProtocol keys {this, "keys", ProtocolConfigKeyPressEvent.conjugate()};
    RTProtocol edit {this, "edit", ProtocolParamEditControl.base()};
    // A side the adapter was not made for: the protocol the editor's protocol extends.
    RTProtocol elsewhere {this, "elsewhere", ProtocolConfigKeyPressEvent.base()};
    RTForwardAdapter adapter;
    bool initialised = true;

private:
    void init()
    {
        // Keys is the first side and edit the second, so _map2 serves toEditor() and _map1 serves
        // toKeys().
        if (initialised)
            adapter.init(keys, edit);
    }
    void toEditor()
    {
        // The two forward calls are operands of one expression and may run in either order. The
        // line is the same both ways, since a refusal sends nothing and a forward leaves the
        // received message usable for the other call.
        note(*this,
            "forward " + std::to_string(adapter.forward(getMsg(), edit)) + " elsewhere "
                + std::to_string(adapter.forward(getMsg(), elsewhere)));
    }
    void toKeys() { note(*this, "back " + std::to_string(adapter.forward(getMsg(), keys))); }
};

class Editor : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Editor>("Editor")
                                             .transitions({{"TOP", "port", "*", &Editor::got, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", ProtocolParamEditControl.conjugate()};
    void got()
    {
        // The id is the one in the editor's protocol, after translation. A message without data
        // has a null type, which must be tested before its name is read.
        const RTMessage* m = getMsg();
        note(*this,
            std::string(getSignalName()) + " id " + std::to_string(m->getSignal()) + " data "
                + (m->getType() ? m->getType()->name() : "none") + " priority "
                + std::to_string(int(m->getPriority())));
    }
};

// Stands at the far end of the relay's third port. With that port connected, a 0 from "elsewhere"
// cannot be put down to a missing peer, and a message that slipped through would add a line here.
class Listener : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Listener>("Listener")
                                             .transitions({{"TOP", "port", "*", &Listener::got, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", ProtocolConfigKeyPressEvent.conjugate()};
    void got() { note(*this, getSignalName()); }
};

class Bench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // The strings must match the names given to the roles and ports below and in the other
        // classes. Each connection joins a base port to a conjugated one, so what one end sends
        // the other can receive.
        static const RTActorClass& cls
            = RTActorClass::define<Bench>("Bench")
                  .connectors({{"keys.port", "relay.keys"}, {"relay.edit", "editor.port"},
                      {"relay.elsewhere", "listener.port"}})
                  .build();
        return cls;
    }
    RTRole keys {this, "keys", &Keys::rtClass, RTRole::Fixed};
    RTRole listener {this, "listener", &Listener::rtClass, RTRole::Fixed};
    RTRole relay {this, "relay", &Relay::rtClass, RTRole::Fixed};
    RTRole editor {this, "editor", &Editor::rtClass, RTRole::Fixed};
};

TEST(Adapter, ForwardsDataAndTypeAtGeneralPriorityOnlyBetweenItsTwoPorts)
{
    // Declared before the runtime that points to it, so it is destroyed after it.
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    auto* bench = dynamic_cast<Bench*>(rt.start(Bench::rtClass()).actor());
    // Lets the initial transitions finish, so that the relay's adapter is initialised before the
    // sends; the clear below then drops anything noted during start-up.
    rt.runUntilIdle();
    auto* keys = dynamic_cast<Keys*>(bench->keys.occupant());
    auto* editor = dynamic_cast<Editor*>(bench->editor.occupant());
    gLines.clear();
    // An untyped key forwarded with data keeps the data and its type; the priority becomes General.
    keys->port.send("sigAdjustIncButton", int32_t(5), RTPriority::High);
    editor->port.send("sigMultiModeEditInProgress");
    editor->port.send("sigKeyHeld");
    rt.runUntilIdle();
    // The relay handles all three messages before either receiver runs, hence its lines come
    // first. The elsewhere port gets 0 although its protocol can send sigAdjustIncButton too.
    // sigMultiModeEditInProgress has no namesake among the keys and gives 0, sigKeyHeld gives 1.
    // The editor sees the int32_t intact, with High lowered to General, printed as 2.
    EXPECT_EQ(gLines,
        (std::vector<std::string> {
            "Bench/relay forward 1 elsewhere 0",
            "Bench/relay back 0",
            "Bench/relay back 1",
            "Bench/editor sigAdjustIncButton id 13 data int32_t priority 2",
            "Bench/keys sigKeyHeld",
        }));
}

TEST(Adapter, NeverInitialisedForwardsNothing)
{
    RTForwardAdapter adapter;
    EXPECT_EQ(adapter._map1.source, nullptr);
    // The table is still empty, so at() must answer 0 for an id beyond its end rather than index
    // it.
    EXPECT_EQ(adapter._map1.at(4), 0);
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    auto* bench = dynamic_cast<Bench*>(rt.start(Bench::rtClass()).actor());
    rt.runUntilIdle();
    auto* relay = dynamic_cast<Relay*>(bench->relay.occupant());
    // The replacement has to come after runUntilIdle: earlier, the relay's initial transition
    // would initialise the new adapter as well.
    relay->adapter = RTForwardAdapter();
    gLines.clear();
    dynamic_cast<Keys*>(bench->keys.occupant())->port.send("sigStatusButton");
    rt.runUntilIdle();
    // The relay's own line is the only one: neither the editor nor the listener received anything.
    EXPECT_EQ(gLines, std::vector<std::string> {"Bench/relay forward 0 elsewhere 0"});
}

} // namespace
