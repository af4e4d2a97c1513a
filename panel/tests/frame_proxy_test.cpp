// The configuration proxy and the asynchronous handler in a tree whose parts a test connects one by one:
// what the proxy holds back until the handler and the transport control are there, what the handler holds
// back until its display and status ports are bound, and the proxy's answers and services.
#include "capconfigmessagequeueproxy.h"
#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "csetparaminteger.h"
#include "liveservice.h"
#include "panelharness.h"
#include "scriptedparts.h"

#include "msgschema/config.pb.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using panelharness::Harness;
using panelharness::LiveService;
using panelharness::RecordingHardwareInterface;
using panelharness::ScriptedMenu;
using panelharness::ScriptedTransport;
using Lines = std::vector<std::string>;

// A list editor's service access point of "ConfigDataRead" and a look's of "portConfigPointer".
class ServiceClient : public RTActor
{
public:
    // The class description is built on the first call and shared by all instances afterwards. The
    // single state takes any signal on the data port and stays where it is, so nothing sent to
    // this client changes its behaviour.
    static const RTActorClass& rtClass()
    {
        using C = ServiceClient;
        static const RTActorClass& cls
            = RTActorClass::define<C>("ServiceClient")
                  .states({"S1"})
                  .initial("TOP", &C::init, "S1")
                  .transitions({{"S1", "portConfigClientDataRead", "*", &C::consume, rtStay}})
                  .build();
        return cls;
    }
    // Not registered by its declaration: the port's name differs from the service name, so init()
    // has to register it explicitly.
    RTProtocol portConfigClientDataRead {
        this, "portConfigClientDataRead", ProtocolConfigMessages.conjugate(), {.isPublic = false}};
    // Registered automatically, which suffices here because the port carries the name of the
    // service itself.
    RTProtocol portConfigPointer {this, "portConfigPointer", ProtocolConfigPointer.conjugate(),
        {.isPublic = false, .registration = RTRegistration::AutoSAP}};

private:
    void init() { portConfigClientDataRead.registerSAP("ConfigDataRead"); }
    // Deliberately empty: the tests read answers from the return value of invoke, not from
    // messages delivered here.
    void consume() { }
};

// The proxy with the menu side on index 0 only; the transport control, the status end and the display end
// come when the test incarnates them.
class LinkTop : public RTActor
{
public:
    // The connectors also name the optional roles. They describe where a part will be attached,
    // and take effect when a test incarnates it, which lets each test choose the order of binding.
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<LinkTop>("LinkTop")
                  .connectors({
                      {"menu.portConfigServer", "proxy.portConfigMessages[0]"},
                      {"transport.portTransportServer", "proxy.portTransportMessages"},
                      {"status.portStatusUpdate", "proxy.portStatusUpdate"},
                      {"display.portDisplayUpdate[4]", "proxy.portDisplayUpdate"},
                  })
                  .build();
        return cls;
    }
    // The fixed roles are filled as soon as the top starts, so SetUp can fetch their occupants;
    // the optional ones stay empty until the fixture's incarnate() is called.
    RTRole menu {this, "menu", &ScriptedMenu::rtClass, RTRole::Fixed};
    RTRole proxy {this, "proxy", &CapConfigMessageQueueProxy::rtClass, RTRole::Fixed};
    RTRole client {this, "client", &ServiceClient::rtClass, RTRole::Fixed};
    RTRole transport {this, "transport", &ScriptedTransport::rtClass, RTRole::Optional};
    RTRole status {this, "status", &ScriptedMenu::rtClass, RTRole::Optional};
    RTRole display {this, "display", &RecordingHardwareInterface::rtClass, RTRole::Optional};
    RTFrame frame {this};

    // Gives null for an empty role as well as for an occupant of another type.
    template <class T> T* part(const RTRole& role) { return dynamic_cast<T*>(role.occupant()); }
};

class ProxyLink : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // the pointers set here.
        ASSERT_TRUE(service.ok());
        top = harness.start<LinkTop>();
        proxy = top->part<CapConfigMessageQueueProxy>(top->proxy);
        menu = top->part<ScriptedMenu>(top->menu);
        client = top->part<ServiceClient>(top->client);
        // The handler's first sight of the configuration handle marks the common starting point:
        // proxy and handler are running, but nothing optional is connected.
        ASSERT_TRUE(harness.waitFor([&] {
            return harness.trace().count({"capAsyncMessageHandler", "sigConfigPointer"}) > 0;
        }));
    }

    void incarnate(RTRole& role, const RTActorClass& cls)
    {
        harness.onMain([&] { ASSERT_TRUE(top->frame.incarnate(role, cls).isValid()); });
    }

    // The proxy is serving once the transport control is there and has its first state.
    void connectTransport()
    {
        incarnate(top->transport, ScriptedTransport::rtClass());
        // Checked without waiting: the first state has to be in the trace by the time incarnate()
        // returns.
        ASSERT_EQ(harness.trace().count({"LinkTop/transport", "sigTransportModeChange"}), 1);
    }

    // Declared before the harness and therefore destroyed after it, so the service outlives the
    // capsules that hold connections to it.
    LiveService service;
    Harness harness;
    // The pointers from here on own nothing; the harness and its frame keep the parts alive.
    LinkTop* top = nullptr;
    CapConfigMessageQueueProxy* proxy = nullptr;
    ScriptedMenu* menu = nullptr;
    ServiceClient* client = nullptr;
};

TEST_F(ProxyLink, WritesBeforeTheTransportControlIsConnectedArePerformedAfterItsFirstState)
{
    Config& c = service.client();
    // Must exist before the invoke below, whose diagnostic it counts.
    RTDiagnostics::Capture capture;
    // Starts out true so that the later check for false proves the invoke really took place.
    bool invokedReply = true;
    uint32_t dataRead = 0;
    harness.onMain([&] {
        // The two writes arrive through different ports, the menu's and the service client's, and
        // both have to be deferred.
        menu->portConfigServer.send("sigSetInteger", CSetParamInteger(eParamID_TakeNumber, 5));
        // Held back like the other asynchronous requests, not lost.
        client->portConfigClientDataRead.send(
            "sigSetInteger", CSetParamInteger(eParamID_DisplayIntensity, 1));
        // An invoke needs its answer before it returns, so deferring is impossible; the caller
        // gets an invalid message and a diagnostic is written.
        invokedReply = menu->portConfigServer.invoke("sigGet", eParamID_TakeNumber).isValid();
        // "ConfigDataRead" reads are answered in every state.
        dataRead = *client->portConfigClientDataRead.invoke("sigGet", eParamID_DisplayIntensity)
                        .dataAs<uint32_t>();
    });
    EXPECT_FALSE(invokedReply) << "an invoked request cannot be held back";
    EXPECT_EQ(capture.count("invoked sigGet cannot be deferred"), 1);
    // The old value, although a write of 1 to the same parameter was sent just before: the read
    // overtakes the write that is held back.
    EXPECT_EQ(dataRead, 8u);
    EXPECT_EQ(c.GetUInt32(eParamID_TakeNumber), 1u);
    EXPECT_EQ(c.GetUInt32(eParamID_DisplayIntensity), 8u);
    EXPECT_STREQ(proxy->getCurrentStateString(), "WaitForTransportPort");

    connectTransport();
    EXPECT_STREQ(proxy->getCurrentStateString(), "S1");
    EXPECT_EQ(c.GetUInt32(eParamID_TakeNumber), 5u);
    EXPECT_EQ(c.GetUInt32(eParamID_DisplayIntensity), 1u);
    EXPECT_EQ(c.GetUInt32(eParamID_PanelUIState), 3u);
    const int bound = harness.trace().indexOf({"proxy.portTransportMessagesExternal[0] rtBound"});
    // Despite the name this is the first sighting, when the request arrives and is deferred. A
    // deferred message is traced again when it is recalled.
    const int performed = harness.trace().indexOf({"proxy.portConfigMessagesExternal[0] sigSetInteger"});
    const Lines lines = harness.trace().lines();
    // Stays -1 if there is no second sighting, which makes the last check fail. With a first
    // sighting at 4, the binding at 9 and a second sighting at 12, both checks hold: 4 < 9 < 12.
    int recalled = -1;
    for (std::size_t i = std::size_t(performed) + 1; i < lines.size(); ++i)
        if (lines[i].find("proxy.portConfigMessagesExternal[0] sigSetInteger") != std::string::npos)
            recalled = int(i);
    EXPECT_LT(performed, bound) << "first seen while waiting";
    EXPECT_GT(recalled, bound) << "performed after the transport control's first state";
}

TEST_F(ProxyLink, TheHandlerHandlesNoEventBeforeItsDisplayAndStatusPortsAreBound)
{
    Config& c = service.client();
    // Written before any display exists, so the value 2 can reach the display only if the handler
    // delivers the current state once it is bound.
    ASSERT_TRUE(c.SetUInt32(eParamID_TimecodeIn, 2));
    connectTransport();
    // The status end comes first: its binding waits for the display port's.
    incarnate(top->status, ScriptedMenu::rtClass());
    EXPECT_EQ(harness.trace().count({"capAsyncMessageHandler.portStatusUpdate[0] rtBound"}), 1);
    // The binding was seen but deferred, so the status end has received nothing yet.
    EXPECT_EQ(harness.trace().at("LinkTop/status"), Lines {});
    incarnate(top->display, RecordingHardwareInterface::rtClass());
    // Waits for the last of the expected display lines; the exact comparisons after it then see
    // the full sequence.
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({"LinkTop/display", "sigUpdateTimecodeIn"}) > 0;
    }));
    EXPECT_EQ(harness.trace().at("LinkTop/display"),
        (Lines {"portDisplayUpdate[4] sigUpdateDisplayIntensity(8)",
            "portDisplayUpdate[4] sigUpdateTimecodeIn({_param=TimecodeIn, _value=2, _blink=false})"}));
    EXPECT_EQ(harness.trace().at("LinkTop/status"), Lines {"portStatusUpdate[0] sigScreenSaverEnable(true)"});
    // The handler took the proxy's handle, pointer-wide, only as its start signal.
    char handle[32];
    // Formats the pointer as text for matching against the trace; 32 characters are ample for a
    // 64-bit address.
    std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(proxy->config()));
    EXPECT_EQ(
        harness.trace().count({"capAsyncMessageHandler.portAsyncSetup[0] sigConfigPointer(", handle}), 2)
        << "held back once, then taken";
}

TEST_F(ProxyLink, NoticesGoToTheBoundIndicesOnly)
{
    connectTransport();
    incarnate(top->status, ScriptedMenu::rtClass());
    incarnate(top->display, RecordingHardwareInterface::rtClass());
    // The proxy's own write of the UI state comes back first.
    ASSERT_TRUE(harness.waitFor([&] { return harness.trace().count({"LinkTop/menu", "PanelUIState"}) > 0; }));
    // Removes everything from the connection phase, so the exact comparison below covers only the
    // two notices caused here.
    harness.trace().clear();
    ASSERT_TRUE(service.client().SetUInt32(eParamID_TakeNumber, 9));
    ASSERT_TRUE(AlarmProducer::raise(&service.client(), eParamID_AlarmLUT, zel::alarms::Alarm::ERROR, "x"));
    // The alarm is raised last, so once it has arrived the parameter notice must be there too. A
    // duplicate or a stray notice would break the comparison.
    ASSERT_TRUE(harness.waitFor([&] { return harness.trace().count({"LinkTop/menu", "sigAlarm"}) > 0; }));
    EXPECT_EQ(harness.trace().at("LinkTop/menu"),
        (Lines {"portConfigServer[0] sigParamChanged({_param=TakeNumber, _value=9})",
            "portConfigServer[0] sigAlarm()"}));
}

TEST_F(ProxyLink, AnswersReadsAndHandsOutItsHandle)
{
    // Needed before any invoke on the menu port, because requests that want an answer are refused
    // while the proxy still waits.
    connectTransport();
    Config& c = service.client();
    zel::config::DataFile file;
    file.set_path("/media/S1/luts/rec709.cube");
    ASSERT_TRUE(c.SetData(eParamID_LUTFile, file.SerializeAsString()));
    ASSERT_TRUE(c.SetString(eParamID_SystemName, "Studio B"));
    ASSERT_TRUE(c.SetUInt32(eParamID_TakeNumber, 12));
    std::string name, path;
    eParam_t mapped = eParamID_Invalid, unknown = eParamID_Invalid;
    void* handle = nullptr;
    uint32_t throughHandle = 0;
    harness.onMain([&] {
        // The reply is a temporary that lives until the end of the statement, so the string is
        // copied out within it.
        name = menu->portConfigServer.invoke("sigGetParamString", CGetParamString(eParamID_SystemName, ""))
                   .dataAs<CGetParamString>()
                   ->_value;
        // The request carries "old" to show that the answer replaces the incoming text instead of
        // echoing it.
        path
            = menu->portConfigServer.invoke("sigGetParamStringData", CGetParamString(eParamID_LUTFile, "old"))
                  .dataAs<CGetParamString>()
                  ->_value;
        mapped
            = *menu->portConfigServer.invoke("sigGetMappedParamID", eParamID_TakeNumber).dataAs<eParam_t>();
        unknown = *menu->portConfigServer.invoke("sigGetMappedParamID", static_cast<eParam_t>(0x12345678))
                       .dataAs<eParam_t>();
        // Kept in a variable because getData() points into the message. The payload is itself a
        // pointer, hence the cast to a pointer to void* and the extra dereference.
        const RTMessage reply = client->portConfigPointer.invoke("sigGetConfigPointer");
        handle = *static_cast<void* const*>(reply.getData());
        throughHandle = static_cast<Config*>(handle)->GetUInt32(eParamID_TakeNumber);
    });
    EXPECT_EQ(name, "Studio B");
    EXPECT_EQ(path, "/media/S1/luts/rec709.cube");
    EXPECT_EQ(mapped, eParamID_TakeNumber);
    EXPECT_EQ(unknown, static_cast<eParam_t>(0x12345678)) << "an id without a descriptor maps to itself";
    EXPECT_EQ(handle, static_cast<void*>(proxy->config())) << "the handle keeps all its bits";
    EXPECT_EQ(throughHandle, 12u);

    // Both bytes have the continuation bit set, so the protobuf tag never ends and parsing fails.
    // path still holds the earlier file name, so an empty result can only come from the new
    // answer.
    ASSERT_TRUE(c.SetData(eParamID_LUTFile, std::string("\xff\xff", 2)));
    harness.onMain([&] {
        path
            = menu->portConfigServer.invoke("sigGetParamStringData", CGetParamString(eParamID_LUTFile, "old"))
                  .dataAs<CGetParamString>()
                  ->_value;
    });
    EXPECT_EQ(path, "") << "bytes that do not parse give an empty path";

    // The operations no transition uses.
    EXPECT_EQ(proxy->GetClipNameFromConfig(), "N/A");
    ASSERT_TRUE(c.SetUInt32(eParamID_MediaAvailable, 30));
    ASSERT_TRUE(c.SetString(eParamID_ClipName, "A001.mov"));
    EXPECT_EQ(proxy->GetClipNameFromConfig(), "A001.mov");
    EXPECT_EQ(proxy->GetParamValue(eParamID_MediaAvailable), 30u);
    // The range reaches past both edges: 6 and 10 must give false, 7, 8 and 9 true.
    for (int state = 0; state <= 10; ++state)
        EXPECT_EQ(
            CapConfigMessageQueueProxy::IsShuttingDown(eSystemState_t(state)), state >= 7 && state <= 9);
}

} // namespace
