// Structure: the children-first start-up order, binding notices through relays and late incarnation,
// incarnation rules and their perror texts, destruction, import and deport.
#include "capsuletest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

using capsuletest::part;
using capsuletest::trace;

namespace {

// `hello` is listed in both directions, so either end of a connector can send it.
const RTProtocolClass Wire {"Wire", {"hello"}, {"hello"}};

// Gives one digit per port instance in index order: a port of replication 2 with only its first
// instance connected gives "10".
std::string bound(const RTProtocol& p)
{
    std::string s;
    for (int i = 0; i < p.size(); ++i)
        s += p.isBoundAt(i) ? '1' : '0';
    return s;
}

// Every capsule of the start-up tree: logs its initial transition with what is bound at that moment, and
// every binding notice it receives.
class Node : public RTActor
{
protected:
    // The ports come from the virtual up() and down(), since they are members of the derived
    // classes. A null result leaves that port out, so Leaf logs only "up=0" even though it also
    // has a `down` port.
    void logInit()
    {
        std::string line = "init " + getName();
        for (RTProtocol* p : {up(), down()})
            if (p)
                line += std::string(" ") + p->getName() + "=" + bound(*p);
        trace().add(line);
    }
    // The port name is part of the line because one capsule can get the same notice on several
    // ports.
    void logNotice()
    {
        trace().add(getName() + " " + getSignalName() + " " + getMsg()->getPort()->getName());
    }
    // Null by default: a class overrides this only for a port that should appear in its initial
    // line.
    virtual RTProtocol* up() { return nullptr; }
    virtual RTProtocol* down() { return nullptr; }

    // The class of a node whose ports `watched` log what they receive.
    template <class C>
    static const RTActorClass& node(const char* name, std::initializer_list<const char*> watched,
        std::initializer_list<RTConnector> connectors)
    {
        // Creates the one state S1, and later one `*` row for each watched port, so notices and
        // ordinary signals reach the same action. Watching alone brings no notices; the port must
        // also be declared with `notify`.
        auto builder = RTActorClass::define<C>(name);
        builder.states({"S1"}).initial("TOP", &C::logInit, "S1").connectors(connectors);
        for (const char* port : watched)
            builder.transitions({{"S1", port, "*", &C::logNotice, rtStay}});
        return builder.build();
    }
};

class Leaf : public Node
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = node<Leaf>("Leaf", {"up", "down"}, {});
        return cls;
    }
    RTProtocol upPort {this, "up", Wire.base(), {.notify = true}};
    // No connector leads here, so this port never gets a notice even though it asks for them.
    RTProtocol downPort {this, "down", Wire.conjugate(), {.isPublic = false, .notify = true}};

protected:
    RTProtocol* up() override { return &upPort; }
};

class Middle : public Node
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = node<Middle>("Middle", {"up", "down"}, {{"down[0]", "l3.up"}});
        return cls;
    }
    RTProtocol upPort {this, "up", Wire.base(), {.notify = true}};
    RTProtocol downPort {this, "down", Wire.conjugate(), {.isPublic = false, .notify = true}};
    RTRole l3 {this, "l3", &Leaf::rtClass, RTRole::Fixed};

protected:
    RTProtocol* up() override { return &upPort; }
    RTProtocol* down() override { return &downPort; }
};

class Upper : public Node
{
public:
    static const RTActorClass& rtClass()
    {
        // The order of this list shows in the start-up trace: down[0] is bound first, so the
        // notices for l2a come before those for l2b.
        static const RTActorClass& cls
            = node<Upper>("Upper", {"up", "down"}, {{"down[0]", "l2a.up"}, {"down[1]", "l2b.up"}});
        return cls;
    }
    RTProtocol upPort {this, "up", Wire.base(), {.notify = true}};
    RTProtocol downPort {
        this, "down", Wire.conjugate(), {.replication = 2, .isPublic = false, .notify = true}};
    RTRole l2a {this, "l2a", &Middle::rtClass, RTRole::Fixed};
    RTRole l2b {this, "l2b", &Leaf::rtClass, RTRole::Fixed};

protected:
    RTProtocol* up() override { return &upPort; }
    RTProtocol* down() override { return &downPort; }
};

class Tree : public Node
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = node<Tree>("Tree", {"up", "down"}, {{"down[0]", "l1a.up"}, {"down[1]", "l1b.up"}});
        return cls;
    }
    // The top capsule has no container that could connect this port. up() isn't overridden either,
    // so Tree's initial line shows only `down`.
    RTProtocol upPort {this, "up", Wire.base()};
    RTProtocol downPort {
        this, "down", Wire.conjugate(), {.replication = 2, .isPublic = false, .notify = true}};
    RTRole l1a {this, "l1a", &Upper::rtClass, RTRole::Fixed};
    RTRole l1b {this, "l1b", &Leaf::rtClass, RTRole::Fixed};

protected:
    RTProtocol* down() override { return &downPort; }
};

TEST(StartUp, ChildrenFirstThenConnectorsThenTheContainerThenQueuedNotices)
{
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    trace().take();
    // Tree sits above Upper and a Leaf, and Upper above a Middle and a Leaf, so the order can be
    // checked over four levels.
    rt.start(Tree::rtClass());
    rt.runUntilIdle();
    // Take l2a: its initial line has "up=0" because l1a binds that connector only after both of
    // its children have run theirs, yet "down=1" because l2a's own connector to l3 is bound
    // already. The notices stay queued until all the initial transitions are done. For each
    // connector the end written first is told first, so "Tree/l1a rtBound down" comes before
    // "Tree/l1a/l2a rtBound up".
    const std::vector<std::string> expected {
        // Each capsule's initial transition sees its own connectors bound, not its container's.
        "init Tree/l1a/l2a/l3 up=0",
        "init Tree/l1a/l2a up=0 down=1",
        "init Tree/l1a/l2b up=0",
        "init Tree/l1a up=0 down=11",
        "init Tree/l1b up=0",
        "init Tree down=11",
        // Then the queued notices, in the order the connectors were bound.
        "Tree/l1a/l2a rtBound down",
        "Tree/l1a/l2a/l3 rtBound up",
        "Tree/l1a rtBound down",
        "Tree/l1a/l2a rtBound up",
        "Tree/l1a rtBound down",
        "Tree/l1a/l2b rtBound up",
        "Tree rtBound down",
        "Tree/l1a rtBound up",
        "Tree rtBound down",
        "Tree/l1b rtBound up",
    };
    EXPECT_EQ(trace().take(), expected);
}

// ---- binding through relays and late incarnation --------------------------------------------------------

class Server : public Node
{
public:
    static const RTActorClass& rtClass()
    {
        // `quiet` is watched but declared without `notify`, so it logs a `hello` and no binding
        // notice.
        static const RTActorClass& cls = node<Server>("Server", {"up", "quiet"}, {});
        return cls;
    }
    RTProtocol upPort {this, "up", Wire.base(), {.notify = true}};
    RTProtocol quiet {this, "quiet", Wire.base()};
};

class Box : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // Both border ports are relays: they pass the path on to `inner` and handle no messages
        // themselves. While `inner` is empty the path has no far end, and nothing outside counts
        // as bound.
        static const RTActorClass& cls = RTActorClass::define<Box>("Box")
                                             .connectors({{"in", "inner.up"}, {"in2", "inner.quiet"}})
                                             .build();
        return cls;
    }
    RTProtocol in {this, "in", Wire.base(), {.relay = true}};
    RTProtocol in2 {this, "in2", Wire.base(), {.relay = true}};
    RTRole inner {this, "inner", &Server::rtClass, RTRole::Optional};
    RTFrame frame {this};
    // Kept here so that the test can destroy the server in a later step than the one that created
    // it.
    RTActorId server;
};

class Client : public Node
{
public:
    static const RTActorClass& rtClass()
    {
        // `quietDown` is not watched and doesn't ask for notices, so the test has to query its
        // binding directly.
        static const RTActorClass& cls = node<Client>("Client", {"down"}, {});
        return cls;
    }
    RTProtocol downPort {this, "down", Wire.conjugate(), {.notify = true}};
    RTProtocol quietDown {this, "quietDown", Wire.conjugate()};
};

class Room : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // The connectors name Box's relay ports. Which capsule a client really talks to depends on
        // what Box holds at that moment.
        static const RTActorClass& cls
            = RTActorClass::define<Room>("Room")
                  .connectors({{"client.down", "outer.in"}, {"client.quietDown", "outer.in2"}})
                  .build();
        return cls;
    }
    RTRole client {this, "client", &Client::rtClass, RTRole::Fixed};
    RTRole outer {this, "outer", &Box::rtClass, RTRole::Optional};
    RTFrame frame {this};
};

TEST(Binding, NoticesArriveWhenThePathThroughRelaysIsCompleteAndOnlyWhereAsked)
{
    RTVirtualClock clock;
    RTRuntime rt({.threads = {{"Other", 20000, 1}}, .clock = &clock});
    auto* room = capsuletest::actor<Room>(rt.start(Room::rtClass()));
    rt.runUntilIdle();
    trace().take();
    auto* client = part<Client>(room->client);

    // Incarnation is posted to the main controller so that it runs where the Room runs, as it
    // would from one of its transitions.
    rt.post(rt.mainController(), [&] { room->frame.incarnate(room->outer, Box::rtClass()); });
    rt.runUntilIdle();
    // Box isn't a Node and logs no initial line, so an empty trace means that no notice was sent.
    EXPECT_EQ(trace().take(), std::vector<std::string> {}) << "the relay leads nowhere yet";
    EXPECT_FALSE(client->downPort.isBoundAt(0));

    auto* box = part<Box>(room->outer);
    // This completes the path client, relay, server. The server runs on another controller, so the
    // binding has to reach both.
    rt.post(rt.mainController(),
        [&] { box->server = box->frame.incarnate(box->inner, Server::rtClass(), {.thread = "Other"}); });
    rt.runUntilIdle();
    std::vector<std::string> got = trace().take();
    // Sorting removes the dependence on which controller ran first. Capital letters sort before
    // small ones, which puts the "init" line last. That line shows no port state because Server
    // overrides neither up() nor down().
    std::sort(got.begin(), got.end()); // the two ends are served by two controllers
    EXPECT_EQ(got,
        (std::vector<std::string> {
            "Room/client rtBound down", "Room/outer/inner rtBound up", "init Room/outer/inner"}));
    EXPECT_TRUE(client->downPort.isBoundAt(0));
    // Bound like the other port, though without a notice, because `notify` is off.
    EXPECT_TRUE(client->quietDown.isBoundAt(0));

    // The result is the number of receivers, here the server behind the relay. Both messages go to
    // the same capsule, so their order is fixed and the trace needs no sorting.
    EXPECT_EQ(client->downPort.send("hello"), 1);
    EXPECT_EQ(client->quietDown.send("hello"), 1);
    rt.runUntilIdle();
    EXPECT_EQ(trace().take(),
        (std::vector<std::string> {"Room/outer/inner hello up", "Room/outer/inner hello quiet"}));

    rt.post(rt.mainController(), [&] { box->frame.destroy(box->server); });
    rt.runUntilIdle();
    // Only the surviving end is told, and only on the port that asks for notices; the server logs
    // nothing about its own removal.
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"Room/client rtUnbound down"}));
    EXPECT_EQ(client->downPort.send("hello"), 0);
}

// A container whose border relay range leads to its own protected end ports, index for index, as a gateway
// capsule serves requests that come through its border.
class Gateway : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Gateway;
        // The range connects border[0] to served[0] and border[1] to served[1]. There are no
        // states of its own, so the row sits on TOP.
        static const RTActorClass& cls = RTActorClass::define<C>("Gateway")
                                             .transitions({{"TOP", "served", "hello", &C::note, rtStay}})
                                             .connectors({{"border[0..1]", "served[0..1]"}})
                                             .build();
        return cls;
    }
    RTProtocol border {this, "border", Wire.base(), {.replication = 2, .relay = true}};
    RTProtocol served {this, "served", Wire.base(), {.replication = 2, .isPublic = false}};

private:
    // The index is that of the port instance the message arrived on, which tells the test which
    // border instance it came through.
    void note() { trace().add(std::string("served[") + std::to_string(getMsg()->getIndex()) + "]"); }
};

class Clients : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // The role index picks the client and the port index the gateway instance, so client[1]
        // should come out at served[1].
        static const RTActorClass& cls = RTActorClass::define<Clients>("Clients")
                                             .connectors({{"client[0].down", "gateway.border[0]"},
                                                 {"client[1].down", "gateway.border[1]"}})
                                             .build();
        return cls;
    }
    RTRole client {this, "client", &Client::rtClass, RTRole::Fixed, 2};
    RTRole gateway {this, "gateway", &Gateway::rtClass, RTRole::Fixed};
};

TEST(Binding, ARelayRangeReachesTheContainersOwnEndPortsIndexForIndex)
{
    RTVirtualClock clock;
    RTRuntime rt({.clock = &clock});
    auto* top = capsuletest::actor<Clients>(rt.start(Clients::rtClass()));
    rt.runUntilIdle();
    trace().take();
    // Client 1 sends first on purpose. Indexes handed out by arrival would give "served[0]" first,
    // whereas the expected trace starts with "served[1]".
    EXPECT_EQ(part<Client>(top->client, 1)->downPort.send("hello"), 1);
    EXPECT_EQ(part<Client>(top->client, 0)->downPort.send("hello"), 1);
    rt.runUntilIdle();
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"served[1]", "served[0]"}));
}

// ---- incarnation, destruction, import, deport ------------------------------------------------------------

// Capsules whose destructor ran.
capsuletest::Trace& destroyed()
{
    // Kept apart from trace() so that destructor lines don't mix with the notices that a
    // destruction also causes.
    static capsuletest::Trace t;
    return t;
}

class Piece : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Piece;
        static const RTActorClass& cls = RTActorClass::define<C>("Piece")
                                             .states({"S1"})
                                             .initial("TOP", &C::init, "S1")
                                             .transitions({{"S1", "up", "*", &C::note, rtStay}})
                                             .build();
        return cls;
    }
    // Runs for derived capsules too, once per object, so the number of lines equals the number of
    // capsules deleted.
    ~Piece() override { destroyed().add(getName()); }
    RTProtocol up {this, "up", Wire.base(), {.notify = true}};
    // Stays empty when init() doesn't run, as in an Assembly, which has its own initial
    // transition.
    std::string initialThread;
    bool initialData = false;

protected:
    void init()
    {
        char name[32] = {};
        // Reads the name of the thread that is running init(), which is evidence of where the
        // initial transition took place. On Linux such names are at most 16 bytes with the
        // terminator, so the buffer is large enough.
        pthread_getname_np(pthread_self(), name, sizeof name);
        initialThread = name;
        // Data passed to incarnate() arrives as the message of the initial transition; without
        // data that message isn't valid.
        initialData = getMsg()->isValid();
        // Logs the class rather than the path, so a SubPiece created in a role typed as Piece
        // still shows as "SubPiece".
        trace().add(std::string("init ") + getClassName() + " up=" + bound(up));
    }
    void note() { trace().add(getName() + " " + getSignalName()); }
};

class SubPiece : public Piece
{
public:
    static const RTActorClass& rtClass()
    {
        // Adds nothing to the tables, so states, initial transition and rows are those of Piece.
        static const RTActorClass& cls = RTActorClass::define<SubPiece>("SubPiece", &Piece::rtClass).build();
        return cls;
    }
};

class Stranger : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // Has no relation to Piece, which makes it unfit for every role of Host.
        static const RTActorClass& cls = RTActorClass::define<Stranger>("Stranger").build();
        return cls;
    }
};

class Abstract : public Piece
{
public:
    static const RTActorClass& rtClass()
    {
        // Defining a class descriptor works even though C++ can't create the object; the refusal
        // comes from incarnate().
        static const RTActorClass& cls = RTActorClass::define<Abstract>("Abstract", &Piece::rtClass).build();
        return cls;
    }
    // Keeps the class abstract. With a body here, the row AbstractClass would get a valid capsule.
    virtual void pure() = 0;
};

// A part with a fixed child and an optional one on another controller, to destroy as a whole.
class Assembly : public Piece
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Assembly;
        // The initial transition of Piece is replaced, so build() runs instead of init() and an
        // Assembly logs no "init" line of its own. It still ends in the inherited S1.
        static const RTActorClass& cls = RTActorClass::define<C>("Assembly", &Piece::rtClass)
                                             .initials({{"TOP", &C::build, "S1"}})
                                             .build();
        return cls;
    }
    RTRole fixedChild {this, "fixedChild", &Piece::rtClass, RTRole::Fixed};
    RTRole remoteChild {this, "remoteChild", &Piece::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    // Needs a runtime with a logical thread named "Other", which the Lifecycle fixture sets up.
    void build() { frame.incarnate(remoteChild, Piece::rtClass(), {.thread = "Other"}); }
};

class Host : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Host;
        // Each toOpt instance belongs to the `opt` instance of the same index, so filling or
        // emptying one slot leaves the other's binding alone. `fixed` and `single` have no
        // connectors.
        static const RTActorClass& cls
            = RTActorClass::define<C>("Host")
                  .transitions(
                      {{"TOP", "toOpt", "*", &C::note, rtStay}, {"TOP", "toPlug", "*", &C::note, rtStay}})
                  .connectors({{"toOpt[0]", "opt[0].up"}, {"toOpt[1]", "opt[1].up"}, {"toPlug", "plug.up"}})
                  .build();
        return cls;
    }
    RTRole opt {this, "opt", &Piece::rtClass, RTRole::Optional, 2};
    RTRole fixed {this, "fixed", &Piece::rtClass, RTRole::Fixed};
    RTRole plug {this, "plug", &Piece::rtClass, RTRole::Plugin};
    // Because this role has no connector, the `up` port of a capsule placed here stays free until
    // an import into `plug` binds it.
    RTRole single {this, "single", &Piece::rtClass, RTRole::Optional};
    RTProtocol toOpt {this, "toOpt", Wire.conjugate(), {.replication = 2, .isPublic = false, .notify = true}};
    RTProtocol toPlug {this, "toPlug", Wire.conjugate(), {.isPublic = false, .notify = true}};
    RTFrame frame {this};

private:
    void note() { trace().add(getName() + " " + getSignalName() + " " + getMsg()->getPort()->getName()); }
};

class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = capsuletest::actor<Host>(rt.start(Host::rtClass()));
        rt.runUntilIdle();
        // The fixed child has already logged its initial line by now; it is dropped so that each
        // test starts with an empty trace.
        trace().take();
    }
    // Runs f as a transition of the host would, on the main controller.
    template <class F> void onHost(F f)
    {
        // Returns only when `f` and everything it set off, on both controllers, has finished. That
        // is why callers can let their lambdas capture locals by reference and check results right
        // afterwards.
        rt.post(rt.mainController(), f);
        rt.runUntilIdle();
    }
    RTVirtualClock clock;
    RTRuntime rt {{.threads = {{"Other", 20000, 1}}, .clock = &clock}};
    Host* host = nullptr;
};

struct FailRow
{
    const char* name;
    // Called on the main controller with `single` already filled; expected to return an invalid
    // id.
    std::function<RTActorId(Host&)> incarnate;
    // Only the reason; the test puts its own prefix in front and a line end behind.
    const char* perror;
};

void PrintTo(const FailRow& row, std::ostream* os)
{
    *os << row.name;
}

// Lifecycle is a test fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Refused : public Lifecycle, public ::testing::WithParamInterface<FailRow>
{
};

TEST_P(Refused, InvalidIdAndPerrorText)
{
    RTDiagnostics::Capture capture;
    onHost([&] {
        // RoleFull and IndexTaken depend on this. The other rows use different roles and aren't
        // affected by it.
        host->frame.incarnate(host->single, Piece::rtClass()); // fills the single role
        const RTActorId id = GetParam().incarnate(*host);
        EXPECT_FALSE(id.isValid());
        // perror() reports the reason of the latest failure, so it follows directly after the
        // refused call.
        host->context()->perror("Incarnation failed: ");
    });
    // The whole text is compared, so the refusal must not write any other line on its own.
    EXPECT_EQ(capture.text(), std::string("Incarnation failed: ") + GetParam().perror + "\n");
}

// clang-format off
const FailRow kFailRows[] = {
    {"RoleFull", [](Host& h) { return h.frame.incarnate(h.single, Piece::rtClass()); }, "role single is full"},
    {"IndexTaken", [](Host& h) { return h.frame.incarnate(h.single, Piece::rtClass(), {.index = 0}); },
     "instance 0 of role single is taken"},
    {"IndexOutOfRange", [](Host& h) { return h.frame.incarnate(h.opt, Piece::rtClass(), {.index = 2}); },
     "index 2 out of range for role opt"},
    {"FixedRole", [](Host& h) { return h.frame.incarnate(h.fixed, Piece::rtClass()); }, "role fixed is not optional"},
    {"PluginRole", [](Host& h) { return h.frame.incarnate(h.plug, Piece::rtClass()); }, "role plug is not optional"},
    {"ClassNotOfTheRole", [](Host& h) { return h.frame.incarnate(h.opt, Stranger::rtClass()); },
     "class Stranger is not a Piece"},
    {"AbstractClass", [](Host& h) { return h.frame.incarnate(h.opt, Abstract::rtClass()); },
     "class Abstract cannot be incarnated"},
    {"UnknownThread", [](Host& h) { return h.frame.incarnate(h.opt, Piece::rtClass(), {.thread = "Nope"}); },
     "unknown logical thread Nope"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, Refused, ::testing::ValuesIn(kFailRows),
    [](const ::testing::TestParamInfo<FailRow>& info) { return info.param.name; });

// The trace is read inside the posted function, before control returns to the controller. A line
// found there can only have been written during incarnate() itself.
TEST_F(Lifecycle, SameControllerInitialRunsInsideIncarnateWithItsConnectorsBound)
{
    int32_t data = 5;
    onHost([&] {
        const RTActorId a = host->frame.incarnate(host->opt, SubPiece::rtClass(), {.data = data});
        // "up=1" means the connector to toOpt[0] was in place before init() ran. This differs from
        // start-up, where a child runs its initial transition before its container's connectors
        // are bound.
        EXPECT_EQ(trace().take(), (std::vector<std::string> {"init SubPiece up=1"}));
        EXPECT_TRUE(a.isValid());
        // No index is given and instance 0 is occupied, so this one becomes opt[1].
        const RTActorId b = host->frame.incarnate(host->opt, Piece::rtClass()); // the first free instance
        EXPECT_TRUE(b.isValid());
    });
    EXPECT_STREQ(host->frame.classNameOf(host->opt, 0), "SubPiece");
    EXPECT_STREQ(host->frame.classNameOf(host->opt, 1), "Piece");
    // An empty instance gives an empty string and not a null pointer.
    EXPECT_STREQ(host->frame.classNameOf(host->single, 0), "");
    EXPECT_TRUE(part<Piece>(host->opt, 0)->initialData);
    // The second piece was created without data, so its initial message isn't valid.
    EXPECT_FALSE(part<Piece>(host->opt, 1)->initialData);
    EXPECT_EQ(host->toOpt.boundCount(), 2);
}

TEST_F(Lifecycle, OtherControllerInitialRunsThereAfterTheWiring)
{
    onHost([&] { host->frame.incarnate(host->opt, Piece::rtClass(), {.thread = "Other"}); });
    EXPECT_EQ(part<Piece>(host->opt)->initialThread, "Other");
    const std::vector<std::string> got = trace().take();
    // Searched for and not compared as a whole, because the trace also holds binding notices from
    // two controllers in no fixed order.
    EXPECT_NE(std::find(got.begin(), got.end(), "init Piece up=1"), got.end());
}

TEST_F(Lifecycle, DestroyCascadesRunsDestructorsFreesTheSlotAndDropsMessages)
{
    RTActorId assembly;
    // This creates three capsules: the assembly in opt[0], its fixed child, and the remote child
    // that build() places on the other controller.
    onHost([&] { assembly = host->frame.incarnate(host->opt, Assembly::rtClass()); });
    // Both traces are emptied so that only the effects of the destruction are counted below.
    trace().take();
    destroyed().take();
    auto has = [](const std::vector<std::string>& names, const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    onHost([&] {
        // Sending only queues the message, and destroy() runs before the controller can deliver
        // it. Piece would log "Host/opt[0] hello" on receipt; the trace below doesn't contain that
        // line.
        host->toOpt.sendAt(0, "hello"); // queued, then its receiver goes
        EXPECT_TRUE(host->frame.destroy(assembly));
        // lines() leaves the entries in place, so the later take() still finds them together with
        // the remote child's.
        const std::vector<std::string> now = destroyed().lines();
        EXPECT_TRUE(has(now, "Host/opt[0]") && has(now, "Host/opt[0]/fixedChild"))
            << "destructors on this controller run at once";
    });
    const std::vector<std::string> all = destroyed().take();
    // Each of the three destructors has run exactly once.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(has(all, "Host/opt[0]/remoteChild")) << "the part on the other controller is deleted there";
    // The id held by the test no longer refers to a capsule, and a second destroy() with it
    // returns false.
    EXPECT_FALSE(assembly.isValid());
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"Host rtUnbound toOpt"}));
    EXPECT_FALSE(host->frame.destroy(assembly));
    // Asks for index 0 explicitly; this would be refused as taken if the slot were still occupied.
    onHost([&] { EXPECT_TRUE(host->frame.incarnate(host->opt, Piece::rtClass(), {.index = 0}).isValid()); });
}

TEST_F(Lifecycle, ImportAndDeportBindAndUnbindThePluginRolesConnectors)
{
    RTActorId piece;
    // The piece is created in `single`. It stays there during the import and keeps the name
    // "Host/single" in the notices.
    onHost([&] { piece = host->frame.incarnate(host->single, Piece::rtClass()); });
    trace().take();
    onHost([&] { EXPECT_TRUE(host->frame.import(piece, host->plug)); });
    // The import binds the connector of `plug`, which joins toPlug to the piece's `up` port, so
    // both ends are told.
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"Host rtBound toPlug", "Host/single rtBound"}));
    EXPECT_EQ(host->frame.occupantOf(host->plug), piece);
    onHost([&] {
        // The refused calls sit around the one deport that succeeds. The next trace holds just one
        // notice for each end, so the refusals changed no binding.
        EXPECT_FALSE(host->frame.import(piece, host->plug)) << "in the role already";
        EXPECT_FALSE(host->frame.import(piece, host->opt)) << "not a plug-in role";
        EXPECT_TRUE(host->frame.deport(piece, host->plug));
        EXPECT_FALSE(host->frame.deport(piece, host->plug));
    });
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"Host rtUnbound toPlug", "Host/single rtUnbound"}));
    EXPECT_TRUE(piece.isValid()) << "deport does not destroy";
    // The plug-in role is empty again, while the piece lives on in `single`, where it was
    // incarnated.
    EXPECT_FALSE(host->frame.occupantOf(host->plug).isValid());
}

} // namespace
