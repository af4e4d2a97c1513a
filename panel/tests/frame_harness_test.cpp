// The panel test harness itself: a tree of scripted parts around the fake proxy, the recording display end,
// the scripted keys, and the media agent against a live service. Also the proxy's start-up on the variants
// and the top container's end when the hardware container cannot be made.
#include "capasyncmessagehandler.h"
#include "captavinuicontainer.h"
#include "cparamdisplaymessage.h"
#include "csetparaminteger.h"
#include "fakeconfigproxy.h"
#include "liveservice.h"
#include "mediaagent.h"
#include "panelharness.h"
#include "scratchscope.h"
#include "scriptedparts.h"
#include "stubmenucontrol.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;

using ScriptedTree
    = CapTavinUIContainerOf<CapUIControlOf<StubMenuControl, ScriptedTransport, ScriptedGraticule>,
        FakeConfigProxy, RecordingHardwareInterface>;

TEST(Harness, AScriptedTreeServesFromATableAndRecordsEverySenderAndWrite)
{
    Harness h;
    h.start<ScriptedTree>();
    auto* proxy = h.find<FakeConfigProxy>("capConfigMessageQueueProxyR1");
    auto* transport = h.find<ScriptedTransport>("capTransportControl");
    auto* graticule = h.find<ScriptedGraticule>("capGraticuleControlR1");
    auto* menu = h.find<StubMenuControl>("capConfigControl");
    auto* hardware = h.find<RecordingHardwareInterface>("capHardwareInterface");
    // All five are dereferenced below, so one part missing from the tree ends the test here.
    ASSERT_TRUE(proxy && transport && graticule && menu && hardware);
    proxy->table()->setValue(eParamID_TakeNumber, 17);
    // Drops what the start-up recorded. The lists below are compared whole and may hold only what
    // the next block causes.
    h.trace().clear();

    uint32_t read = 0;
    // The checks after the block read its results without waiting, so they count on the block, and
    // the messages it sends, being finished when onMain() returns.
    h.onMain([&] {
        // The number is copied out of the reply within this statement, so nothing points into the
        // reply afterwards.
        read = *transport->portTransportServer.invoke("sigGet", eParamID_TakeNumber).dataAs<uint32_t>();
        transport->portTransportServer.send(
            "sigSetInteger", CSetParamInteger(eParamID_TransportCommand, eTransportCommand_Play));
        proxy->transportModeChange(eTransportState_Play);
        proxy->paramChanged(eParamID_TakeNumber, 18);
        transport->portDisplayUpdate.send("sigUpdateDisplay", CParamDisplayMessage(eParamID_TakeNumber, 1));
        menu->portDisplayUpdate.send("sigUpdateDisplay", CParamDisplayMessage(eParamID_TakeNumber, 2));
        graticule->portDisplayUpdate.send("sigGraticuleOff");
        proxy->portDisplayUpdate.send("sigScreenRefresh");
        hardware->pressMenuKey("sigStatusButton");
    });
    EXPECT_EQ(read, 17u);
    // The sigGet before it is a read and must not count as a write.
    ASSERT_EQ(proxy->writes().size(), 1u);
    EXPECT_EQ(proxy->writes()[0].port, "portTransportMessages[0]");
    // Play is 1 as a command but 3 as a transport state, which is why the table holds 1 here and
    // the trace below shows sigTransportModeChange(3).
    EXPECT_EQ(proxy->table()->writes(),
        (std::vector<TableConfig::Write> {{eParamID_TransportCommand, false, 1, {}}}));
    // The change of TakeNumber to 18 is absent here and appears in the graticule's list instead.
    // The second line follows from the status key, which also puts the menu in Status mode.
    EXPECT_EQ(h.trace().at("capTransportControl"),
        (Lines {"portTransportServer[0] sigTransportModeChange(3)",
            "portConfigControl[0] sigStatusInProgress()"}));
    EXPECT_EQ(h.trace().at("capGraticuleControlR1"),
        Lines {"portConfigMessages[0] sigParamChanged({_param=TakeNumber, _value=18})"});
    // The index tells the senders apart: 0 is the transport, 1 the menu, 3 the graticule and 4 the
    // proxy. The lines stand in the order in which the block sent them.
    EXPECT_EQ(h.trace().at("capHardwareInterface"),
        (Lines {"portDisplayUpdate[0] sigUpdateDisplay({_param=TakeNumber, _value=1, _blink=false})",
            "portDisplayUpdate[1] sigUpdateDisplay({_param=TakeNumber, _value=2, _blink=false})",
            "portDisplayUpdate[3] sigGraticuleOff()", "portDisplayUpdate[4] sigScreenRefresh()",
            "portKeyPressEvent[0] sigUpdateModeButtons(1)"}));
    EXPECT_EQ(menu->mode(), StubMenuControl::Mode::Status);
}

TEST(Harness, TheMediaAgentAnswersSlotChangesDeletionsAndFormatRequests)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    MediaAgent agent;
    ASSERT_TRUE(agent.listening());
    zel::trellis::config::access::NetworkEventListener events;
    // Opened before the first request, so that each list can begin with the client's own write.
    ASSERT_TRUE(events.Open(&service.client()));
    Config& c = service.client();
    // Each request, then the events up to the agent's last answer to it.
    const auto answer = [&](const std::function<bool()>& request, const char* last) {
        std::vector<std::string> seen;
        // A refused request gives an empty list, which fails the comparison at once instead of
        // after a wait of five seconds.
        if (!request())
            return seen;
        ConfigEvent e;
        // The five seconds apply to each event, not to the whole answer. On a time-out the partial
        // list is returned, and the failed comparison shows how far the agent got.
        while (events.WaitForConfigEvent(e, 5000)) {
            seen.push_back(GetDescriptor(e.GetParamID())->GetName() + "=" + std::to_string(e.GetValue()));
            // The first event is the request itself and may read just like the last answer.
            // Deleting "*" does so: a text event has the integer 0, so both print as
            // ClipToDelete=0, and without the size test the loop would stop one event early.
            if (seen.back() == last && seen.size() > 1)
                break;
        }
        return seen;
    };
    // The same request sent twice selects slot 1 and then slot 2, so the 6 is not the number of a
    // slot. MediaDirectory prints as 0 because it carries text.
    EXPECT_EQ(answer([&] { return c.SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"),
        (std::vector<std::string> {"ChangeSlot=6", "MediaLoading=1", "MediaDirectory=0", "SelectedSlot=1",
            "MediaLoading=0", "ChangeSlot=0"}));
    EXPECT_EQ(answer([&] { return c.SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"),
        (std::vector<std::string> {"ChangeSlot=6", "MediaLoading=1", "MediaDirectory=0", "SelectedSlot=2",
            "MediaLoading=0", "ChangeSlot=0"}));
    // A medium is a file system of its own, so its fill (0 %, no MediaAvailable change) is not the
    // machine's /dev/shm's or /tmp's.
    std::string medium;
    // The events showed only an integer for this parameter, so the path itself is read from the
    // service.
    ASSERT_TRUE(c.GetString(eParamID_MediaDirectory, medium));
    // Identifies a file system by its device number, with 0 standing for a path that cannot be
    // examined.
    const auto fileSystem = [](const std::string& path) {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t(0);
    };
    // Has to come before the comparisons: a missing directory would give 0, which differs from the
    // device of /tmp, and would pass for a separate file system.
    EXPECT_NE(fileSystem(medium), dev_t(0)) << medium;
    for (const char* shared : {"/dev/shm", "/tmp"})
        EXPECT_NE(fileSystem(medium), fileSystem(shared)) << medium << " is on " << shared;
    EXPECT_EQ(answer([&] { return c.SetString(eParamID_ClipToDelete, "*"); }, "ClipToDelete=0"),
        (std::vector<std::string> {"ClipToDelete=0", "ClipToDelete=0"}));
    // The request writes 4 and the agent puts the parameter back to 1 when it is done, so the
    // closing event differs from the request.
    EXPECT_EQ(answer([&] { return c.SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1"),
        (std::vector<std::string> {
            "StorageInUse=4", "ProgressBar=1", "MediaUpdated=1", "ProgressBar=0", "StorageInUse=1"}));
    // Presets: recall before a store is Empty, after it Done; a number outside 1..20 Failed.
    EXPECT_EQ(answer([&] { return c.SetUInt32(eParamID_PresetRecall, 4); }, "PresetRecallStatus=3"),
        (std::vector<std::string> {"PresetRecall=4", "PresetRecallStatus=0", "PresetRecallStatus=3"}));
    // Each preset request first sets its status to 0 and then to the result: 1 for done, 2 for
    // failed, 3 for empty. The store has to stand between the two recalls of preset 4, as it alone
    // turns the answer from 3 into 1.
    EXPECT_EQ(answer([&] { return c.SetUInt32(eParamID_PresetStore, 4); }, "PresetStoreStatus=1"),
        (std::vector<std::string> {"PresetStore=4", "PresetStoreStatus=0", "PresetStoreStatus=1"}));
    EXPECT_EQ(answer([&] { return c.SetUInt32(eParamID_PresetRecall, 4); }, "PresetRecallStatus=1"),
        (std::vector<std::string> {"PresetRecall=4", "PresetRecallStatus=0", "PresetRecallStatus=1"}));
    EXPECT_EQ(answer([&] { return c.SetUInt32(eParamID_PresetStore, 0); }, "PresetStoreStatus=2"),
        (std::vector<std::string> {"PresetStore=0", "PresetStoreStatus=0", "PresetStoreStatus=2"}));
    // Two slot changes, one deletion, one format and four preset requests make 8, so the empty
    // recall and the failed store count as answered too.
    EXPECT_EQ(agent.answered(), 8);
}

TEST(ProxyStartUp, TheMarlVariantDisablesTheScreenSaverAndThePasswordDescriptorFollowsTheHideSwitch)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    // Set before the container starts, because the descriptor's attributes are settled during
    // start-up.
    ASSERT_TRUE(service.client().SetUInt32(eParamID_WiFiHidePassword, 1));
    ::setenv("ZEL_PRODUCT_VARIANT", "marl", 1);
    // Begun before the harness so that it catches what the proxy prints while it starts.
    RTDiagnostics::Capture capture;
    {
        // The inner scope ends this tree before the variant is unset and before a second tree
        // starts.
        Harness h;
        h.start<CapTavinUIContainer>();
        // The message may arrive after start() has returned, so it is waited for and not checked
        // once.
        EXPECT_TRUE(h.waitFor([&] { return h.trace().count({"sigScreenSaverEnable(false)"}) > 0; }));
    }
    ::unsetenv("ZEL_PRODUCT_VARIANT");
    EXPECT_EQ(
        capture.count("[UI] Warning: CapTavinUIContainer/capConfigMessageQueueProxyR1::TOP::initialize:Marl "
                      "Screensaver disabled (hard coded param to eScreenSaver_Disabled)"),
        1);
    EXPECT_EQ(service.client().GetUInt32(eParamID_ScreenSaver), 1u);
    ParamDescriptor* password = GetDescriptor(eParamID_WiFiPassword);
    EXPECT_TRUE(password->HasAttribute("readonly"));
    EXPECT_TRUE(password->HasAttribute("hidestring"));
    // Taken off by hand, so the check after the second start shows only that a start with the
    // switch at 0 does not add it. The attribute hidestring is left on, and that start has to
    // remove it.
    password->RemoveAttribute("readonly");

    ASSERT_TRUE(service.client().SetUInt32(eParamID_WiFiHidePassword, 0));
    {
        Harness h;
        h.start<CapTavinUIContainer>();
    }
    EXPECT_FALSE(password->HasAttribute("readonly"));
    EXPECT_FALSE(password->HasAttribute("hidestring"));
    // Puts the process-wide descriptor back to having this attribute, so that later tests in the
    // process find it.
    password->AddAttribute("hidestring");
}

// A hardware container that cannot be made.
class Unmakeable : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        // A local static, so the class is defined once, on the first call, and each later call
        // returns the same one.
        static const RTActorClass& cls = RTActorClass::define<Unmakeable>("Unmakeable").build();
        return cls;
    }
    // A pure virtual function makes the class abstract: it can be named as the container's
    // hardware part, but no object of it can be created.
    virtual void abstract() = 0;
};

using NoHardwareTree
    = CapTavinUIContainerOf<CapUIControlOf<ScriptedMenu, ScriptedTransport, ScriptedGraticule>,
        FakeConfigProxy, Unmakeable>;

TEST(TopDeathTest, WithoutTheHardwareContainerTheProgramEndsWithMinusOne)
{
    // In this style the child runs the test program afresh up to the statement, instead of going
    // on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit status keeps only its low 8 bits, so -1 is seen as 255. The pattern also requires
    // the runtime's own message to come before the container's.
    EXPECT_EXIT(
        {
            Harness h;
            h.start<NoHardwareTree>();
        },
        testing::ExitedWithCode(255),
        "Incarnation failed \\(capHardwareInterface\\): .*\n.*\\[UI\\] ERROR: "
        "CapTavinUIContainer::TOP::initialize:Unable to incarnate front panel interface, major problem "
        "exiting "
        "with value = -1");
}

// The asynchronous handler alone on its thread, as the proxy starts it.
class HandlerHost : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = HandlerHost;
        static const RTActorClass& cls
            = RTActorClass::define<C>("HandlerHost").states({"S1"}).initial("TOP", &C::init, "S1").build();
        return cls;
    }
    // Optional, so the handler is not created together with its host; init() incarnates it and can
    // name the thread it runs on.
    RTRole handler {this, "handler", &CapAsyncMessageHandler::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    void init()
    {
        frame.incarnate(handler, CapAsyncMessageHandler::rtClass(), {.thread = "AsyncConfigMessageThread"});
    }
};

TEST(HandlerDeathTest, WithoutItsListenerTheProgramEndsWithMinusOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends at once: what its fixtures make stays in this scope, which removes it.
    ScratchScope scratch;
    // The service is made and stopped inside the child. The handler fails on its own thread, so
    // the last wait, whose condition is never true, keeps the child alive for up to 30 seconds; if
    // the handler has not ended the program by then, the statement finishes and the test fails.
    EXPECT_EXIT(
        {
            LiveService service;
            service.process().stop();
            Harness h;
            h.start<HandlerHost>();
            h.waitFor([] { return false; }, std::chrono::seconds(30));
        },
        testing::ExitedWithCode(255),
        "\\[UI\\] ERROR: HandlerHost/handler::TOP::initialize:_networkEventListener.Open\\(\"mcast://"
        "127.0.0.1:63110/0\"\\) FAILED, EXITING");
}

} // namespace
