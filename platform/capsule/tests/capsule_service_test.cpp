// Registered services: access points meet a provision point by name, its replication limits the clients,
// a destroyed client frees its slot, a name nobody provides stays unbound, automatic registration.
#include "capsuletest.h"

#include <gtest/gtest.h>

using capsuletest::part;
using capsuletest::trace;

namespace {

// Provider holds base ends: they take `get` and answer with `value`, which carries a uint32_t.
// Client and Look hold conjugate ends, so for them the directions are swapped.
const RTProtocolClass Config {"Config", {"get"}, {{"value", RTType_uint32_t}}};

class Provider : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Provider;
        // Built on the first call and shared by every instance afterwards. The `*` row on `spp`
        // has no action: it absorbs the binding notices that `notify` asks for, so they don't
        // count as unexpected messages.
        static const RTActorClass& cls
            = RTActorClass::define<C>("Provider")
                  .states({"S1"})
                  .initial("TOP", &C::init, "S1")
                  .transitions({{"S1", "spp", "get", &C::answer, rtStay}, {"S1", "spp", "*", nullptr, rtStay},
                      {"S1", "portConfigPointer", "get", &C::answer, rtStay}})
                  .build();
        return cls;
    }
    // Two instances for up to three clients, so with all three present one has to wait.
    RTProtocol spp {this, "spp", Config.base(), {.replication = 2, .isPublic = false, .notify = true}};
    // No code registers this port. Look's port has the same name and registers itself too, so
    // renaming only one of them would leave Look unbound.
    RTProtocol pointer {this, "portConfigPointer", Config.base(),
        {.isPublic = false, .registration = RTRegistration::AutoSPP}};
    bool registered = false;

private:
    // The result is kept because a refused registration shows up only as this return value.
    void init() { registered = spp.registerSPP("ConfigDataRead"); }
    void answer()
    {
        // Replying on the port the message came in on lets one action serve both `spp` and
        // `portConfigPointer`.
        RTProtocol* port = getMsg()->getPort();
        port->reply("value", uint32_t(42));
    }
};

// Client::init reads this while a client is being incarnated, so a test has to change it before
// that call.
const char* gServiceName = "ConfigDataRead";

class Client : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Client;
        // The `*` row sends binding notices to note(), which is how the tests see who got a slot
        // and when.
        static const RTActorClass& cls = RTActorClass::define<C>("Client")
                                             .states({"S1"})
                                             .initial("TOP", &C::init, "S1")
                                             .transitions({{"S1", "sap", "*", &C::note, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol sap {this, "sap", Config.conjugate(), {.isPublic = false, .notify = true}};

private:
    void init() { sap.registerSAP(gServiceName); }
    void note() { trace().add(getName() + " " + getSignalName()); }
};

// Like a look: its automatically registered access point is bound before its initial transition, which
// reads through it at once.
class Look : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Look;
        static const RTActorClass& cls
            = RTActorClass::define<C>("Look").states({"S1"}).initial("TOP", &C::init, "S1").build();
        return cls;
    }
    RTProtocol pointer {this, "portConfigPointer", Config.conjugate(),
        {.isPublic = false, .registration = RTRegistration::AutoSAP}};
    uint32_t handle = 0;

private:
    void init()
    {
        // invoke() hands back the reply within this call, so the value is known before the initial
        // transition ends. Without a valid reply `handle` is 0, which the test can tell from 42.
        const RTMessage reply = pointer.invoke("get");
        handle = reply.isValid() ? *reply.dataAs<uint32_t>() : 0;
    }
};

class Office : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Office>("Office").build();
        return cls;
    }
    RTRole provider {this, "provider", &Provider::rtClass, RTRole::Optional, 2};
    // One more than the replication of `spp`, so that the limit can be reached.
    RTRole clients {this, "clients", &Client::rtClass, RTRole::Optional, 3};
    RTRole look {this, "look", &Look::rtClass, RTRole::Optional};
    RTFrame frame {this};
};

class Services : public ::testing::Test
{
protected:
    void SetUp() override
    {
        office = capsuletest::actor<Office>(rt.start(Office::rtClass()));
        // The name is a global that outlives a test, so a changed value would otherwise carry over
        // into the next one.
        gServiceName = "ConfigDataRead";
        trace().take();
    }
    // Gives one digit per existing client in index order and skips empty slots. After clients[0]
    // is destroyed, "11" therefore means clients[1] and clients[2].
    std::string boundClients()
    {
        std::string s;
        for (int i = 0; i < 3; ++i)
            if (Client* c = part<Client>(office->clients, i))
                s += c->sap.isBoundAt(0) ? '1' : '0';
        return s;
    }
    // Declared before `rt`, which keeps its address, so that it is also destroyed after it.
    RTVirtualClock clock;
    RTRuntime rt {{.clock = &clock}};
    Office* office = nullptr;
};

TEST_F(Services, ReplicationLimitsClientsAndADestroyedClientFreesItsSlot)
{
    office->frame.incarnate(office->provider, Provider::rtClass());
    RTActorId first = office->frame.incarnate(office->clients, Client::rtClass());
    office->frame.incarnate(office->clients, Client::rtClass());
    office->frame.incarnate(office->clients, Client::rtClass());
    rt.runUntilIdle();
    EXPECT_EQ(boundClients(), "110");
    EXPECT_EQ(trace().take(),
        (std::vector<std::string> {"Office/clients[0] rtBound", "Office/clients[1] rtBound"}));
    // The freed instance goes to the waiting clients[2]. clients[1] keeps its binding and gets no
    // second notice, hence the single trace line.
    EXPECT_TRUE(office->frame.destroy(first));
    rt.runUntilIdle();
    EXPECT_EQ(boundClients(), "11");
    EXPECT_EQ(trace().take(), (std::vector<std::string> {"Office/clients[2] rtBound"}));
}

TEST_F(Services, ClientsWaitForAProviderRegisteredLater)
{
    office->frame.incarnate(office->clients, Client::rtClass());
    rt.runUntilIdle();
    EXPECT_EQ(boundClients(), "0");
    office->frame.incarnate(office->provider, Provider::rtClass());
    rt.runUntilIdle();
    EXPECT_EQ(boundClients(), "1");
}

TEST_F(Services, ANameNobodyProvidesLeavesTheAccessPointUnbound)
{
    office->frame.incarnate(office->provider, Provider::rtClass());
    gServiceName = "NoSuchService";
    office->frame.incarnate(office->clients, Client::rtClass());
    rt.runUntilIdle();
    EXPECT_EQ(boundClients(), "0");
    // send() returns the number of receivers reached, which is 0 on an unbound port.
    EXPECT_EQ(part<Client>(office->clients)->sap.send("get"), 0);
}

TEST_F(Services, ASecondProviderOfANameIsRefused)
{
    office->frame.incarnate(office->provider, Provider::rtClass());
    RTDiagnostics::Capture capture; // the automatic registration of the second one is reported
    office->frame.incarnate(office->provider, Provider::rtClass());
    rt.runUntilIdle();
    EXPECT_TRUE(part<Provider>(office->provider, 0)->registered);
    EXPECT_FALSE(part<Provider>(office->provider, 1)->registered);
    EXPECT_EQ(capture.count("is provided already"), 1);
}

TEST_F(Services, AutomaticAccessPointIsBoundBeforeTheInitialTransition)
{
    office->frame.incarnate(office->provider, Provider::rtClass());
    office->frame.incarnate(office->look, Look::rtClass());
    // Checked without runUntilIdle(): the value has to be there as soon as incarnate() returns.
    EXPECT_EQ(part<Look>(office->look)->handle, 42u);
}

} // namespace
