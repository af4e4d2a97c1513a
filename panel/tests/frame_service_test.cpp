// The program's capsule tree through a running configuration service: start-up order, what each change
// event becomes, the alarm list, the proxy's answers and the display index of each sender.
#include "capkeyscanhandlergrv4.h"
#include "captavinuicontainer.h"
#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "liveservice.h"
#include "panelharness.h"
#include "stubmenucontrol.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <variant>

namespace {

using panelharness::Harness;
using panelharness::LiveService;
using Lines = std::vector<std::string>;
using zel::alarms::Alarm;

// The last part of the capsule's path. The same text selects its trace entries and finds the
// object itself, so it must follow the tree built below.
constexpr const char* kMenu = "capUIControl/capConfigControl";

using StubMenuControl = panelharness::StubMenuControl;
// The program's tree with the scripted menu controller, whose ports the tests use as an editor would.
using ServiceTree
    = CapTavinUIContainerOf<CapUIControlOf<StubMenuControl, CapTransportControl, CapGraticuleControl>,
        CapConfigMessageQueueProxy, CapFrontPanelInterfaceTavin, CapFrontPanelInterfaceGeneric>;
constexpr const char* kTransport = "capUIControl/capTransportControl";
constexpr const char* kGraticule = "capUIControl/capGraticuleControlR1";
constexpr const char* kDisplay = "capHardwareInterface/capDisplayProxy";
constexpr const char* kProxy = "capConfigMessageQueueProxyR1";

// The lines of a capsule on the given ports only.
Lines linesOn(Harness& h, const char* actor, std::initializer_list<std::string_view> ports)
{
    Lines out;
    // A trace line reads as port, index in brackets, then signal and data. Asking for the bracket
    // right after the name keeps portConfigMessages from also taking the lines of
    // portConfigMessagesAsync or portConfigMessagesInternal. A line no longer than the name gives
    // the string's closing null here and does not match.
    for (const std::string& line : h.trace().at(actor))
        for (std::string_view port : ports)
            if (line.starts_with(port) && line[port.size()] == '[')
                out.push_back(line);
    return out;
}

// What the asynchronous handler sent, in its order of sending: its status updates as the menu controller
// got them and its notices to the proxy as the proxy got them (both on the main controller, so one queue
// keeps the order). The marker's notices are left out.
Lines handlerSent(Harness& h)
{
    Lines out;
    // This walks the entries of all capsules together, because reading the menu controller and the
    // proxy separately would lose the order between their messages.
    for (const panelharness::TraceEntry& e : h.trace().entries()) {
        const bool status = e.actor.ends_with("capConfigControl") && e.port == "portStatusUpdate";
        const bool notice = e.actor.ends_with("capConfigMessageQueueProxyR1")
            && (e.port == "portConfigMessagesAsync" || e.port == "portConfigMessagesInternal");
        // settle() sends a SystemName change through the same handler, so entries with that name
        // in their data are dropped. The rest are kept in the form without the capsule's path,
        // which the expected lines use.
        if ((status || notice) && e.data.find("SystemName") == std::string::npos)
            out.push_back(e.local());
    }
    return out;
}

class FrameService : public testing::Test
{
protected:
    // A service that failed to start ends the test here, since a fatal failure in SetUp keeps the
    // test body from running.
    void SetUp() override { ASSERT_TRUE(service.ok()); }

    // Starts the program's tree and waits until the event loop runs, the transport control has its first
    // state and the changes made at start-up (the proxy's UI state) have come through.
    void startTree()
    {
        harness.start<ServiceTree>();
        // Two separate paths have to be complete: the handler has received its configuration
        // pointer, and the first transport mode has come through to the transport control. Either
        // alone would let a test begin while the other is still under way.
        ASSERT_TRUE(harness.waitFor([&] {
            return harness.trace().count({"capAsyncMessageHandler.portAsyncSetup", "sigConfigPointer"}) > 0
                && harness.trace().count({kTransport, "sigTransportModeChange"}) > 0;
        }));
        settle();
    }

    // Every message the events so far produce has arrived once a later change has gone all the way through.
    void settle()
    {
        // The count is taken before the marker is sent, so the wait below needs a new arrival and
        // is not satisfied by the marker of an earlier call.
        const int before = harness.trace().count({kGraticule, "SystemName"});
        // The counter gives each marker a text of its own, so setting it is a real change of value
        // even when a test settles many times.
        const std::string marker = "marker " + std::to_string(++_markers);
        ASSERT_TRUE(service.client().SetString(eParamID_SystemName, marker));
        // The graticule control is the far end of the path from the service through the handler
        // and the proxy. A change made before the marker travels ahead of it on that path, so the
        // marker's arrival there shows that the earlier ones are through. On a timeout the whole
        // trace is printed.
        ASSERT_TRUE(harness.waitFor([&] {
            return harness.trace().count({kGraticule, "SystemName"}) > before;
        })) << testing::PrintToString(harness.trace().lines());
    }

    template <class T> T* find(const char* suffix) { return harness.find<T>(suffix); }

    // The order of these two members matters: they are destroyed in reverse, so the harness with
    // its capsules goes before the service they are connected to.
    LiveService service;
    Harness harness;

private:
    int _markers = 0;
};

TEST_F(FrameService, StartsChildrenFirstWithTheThreadedCapsulesOnTheirThreads)
{
    startTree();
    Lines main;
    std::map<std::string, std::string> threads;
    // Capsules on the main controller start in a fixed order and are kept as a list. Those on
    // threads of their own may start at varying moments, so for them just the thread's name is
    // recorded, by class.
    for (const panelharness::TraceEntry& e : harness.trace().entries()) {
        if (e.signal != "initialize")
            continue;
        if (e.controller == "main")
            main.push_back(e.cls);
        else
            threads[e.cls] = e.controller;
    }
    // The menu, transport and graticule controls precede the UI control that holds them, and the
    // container follows once its UI control and proxy are up. The front-panel capsules come after
    // the container. The scripted menu controller appears under the class name CapConfigControlV3.
    const Lines startUp {"CapConfigControlV3", "CapTransportControl", "CapGraticuleControl", "CapUIControl",
        "CapConfigMessageQueueProxy", "CapTavinUIContainer", "CapFrontPanelInterfaceTavin",
        "CapFrontPanelControlTavin", "CapLookTavinVideoOverlay", "CapDisplayProxyTavin",
        "CapLookTavinStartupProgress"};
    // The transport control's first screen may already have replaced the start-up look.
    ASSERT_GE(main.size(), startUp.size()) << testing::PrintToString(main);
    // Only the first eleven entries are compared. A look that is started later adds its own
    // initialize entry, and that would make the comparison depend on timing.
    main.resize(startUp.size());
    EXPECT_EQ(main, startUp);
    // startTree() does not wait for the push-button handler, whose thread may initialize it later.
    // Once it has appeared, the entries are read again; capsules already found just write the same
    // thread name a second time.
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({"capPushButtonChangenterruptHandler", "initialize"}) > 0;
    }));
    for (const panelharness::TraceEntry& e : harness.trace().entries())
        if (e.signal == "initialize" && e.controller != "main")
            threads[e.cls] = e.controller;
    // The comparison covers the whole map, so an additional threaded capsule fails the test just
    // as a missing one or a wrong thread name does.
    EXPECT_EQ(threads,
        (std::map<std::string, std::string> {{"CapAsyncMessageHandler", "AsyncConfigMessageThread"},
            {"CapTavinFrontPanelLEDs", "AudioLEDUpdateThread"}, {"CapKeyScanHandlerGRV4", "KeyScanThread"},
            {"CapPushButtonChangeInterruptHandlerGRV4", "PushButtonInterruptThread"}}));

    // The proxy held the transport control's binding until the handler had the handle.
    EXPECT_LT(harness.trace().indexOf({kProxy, "portAsyncSetup[0] rtBound"}),
        harness.trace().indexOf({kProxy, "portTransportMessagesExternal[0] rtBound"}));
    // Exactly one mode message is expected: the first state must not be announced a second time
    // when the binding that was held back is made.
    EXPECT_EQ(linesOn(harness, kTransport, {"portTransportServer"}),
        Lines {"portTransportServer[0] sigTransportModeChange(0)"});
    EXPECT_EQ(service.client().GetUInt32(eParamID_PanelUIState), 3u);
    // The display lines below come partly from the handler's thread, so one more marker goes
    // through before they are read.
    settle();
    // The graticule control's first decision and the transport screen of the first state come from the main
    // controller, the intensity from the handler's thread: their order is not fixed.
    Lines display = linesOn(harness, kDisplay, {"portDisplayUpdate"});
    // All lines begin with the same port name, so sorting by text puts them in the order of their
    // index: 0, 3, 4. The intensity is read back from the service below, which keeps the test
    // independent of its default.
    std::sort(display.begin(), display.end());
    EXPECT_EQ(display,
        (Lines {"portDisplayUpdate[0] sigInitDisplay({_param=TransportState, _value=0, _blink=false})",
            "portDisplayUpdate[3] sigGraticuleOff()",
            "portDisplayUpdate[4] sigUpdateDisplayIntensity("
                + std::to_string(service.client().GetUInt32(eParamID_DisplayIntensity)) + ")"}));
    EXPECT_EQ(linesOn(harness, kMenu, {"portStatusUpdate"}),
        (Lines {"portStatusUpdate[0] sigScreenSaverEnable(true)"}))
        << "no alarm is active: nothing is announced";
}

// ---- one change event, what it becomes ------------------------------------------------------------------

struct Change
{
    eParam_t id;
    // The type held decides between SetUInt32 and SetString. Numbers in the rows need their u
    // suffix, because a plain int would have to be narrowed to uint32_t and the variant does not
    // accept that.
    std::variant<uint32_t, std::string> value;
};

// Changes to send, in order, and the complete traffic they cause at three places. An empty list is
// a claim too: nothing may arrive there. The display list also holds index 0 lines where the
// transport control redraws its screen in answer to a change.
struct EventRow
{
    const char* name;
    std::vector<Change> changes;
    Lines display; // display proxy, index 4
    Lines menu; // status updates and change notices at the menu controller, in arrival order
    Lines transport; // the transport control's configuration link
};

void PrintTo(const EventRow& row, std::ostream* os)
{
    *os << row.name;
}

// Each row runs with a new fixture, and so with its own service and harness objects; no row builds
// on the changes of another.
class EventDispatch : public FrameService, public testing::WithParamInterface<EventRow>
{
};

TEST_P(EventDispatch, BecomesTheseMessagesInThisOrder)
{
    const EventRow& row = GetParam();
    startTree();
    // Start-up sends display and status messages of its own. They are dropped here so that the
    // lists hold only what the row's changes cause.
    harness.trace().clear();
    // The changes follow one another without settling in between, so a row with several also
    // checks that they keep their order. MediaLoading 1, 2, 0 must come out as loading, unloading,
    // complete.
    for (const Change& c : row.changes) {
        if (const auto* v = std::get_if<uint32_t>(&c.value))
            ASSERT_TRUE(service.client().SetUInt32(c.id, *v)) << c.id;
        else
            ASSERT_TRUE(service.client().SetString(c.id, std::get<std::string>(c.value))) << c.id;
    }
    settle();
    // linesOn() does not leave out the marker, which the proxy relays like another parameter
    // change, so it has to be removed before the relayed lines are compared. handlerSent() has
    // already done this for its own list.
    const auto notMarker = [](Lines lines) {
        std::erase_if(lines, [](const std::string& l) { return l.find("SystemName") != std::string::npos; });
        return lines;
    };
    // No filter is used for the display and the transport control: a change of SystemName must not
    // produce a message at either of them.
    EXPECT_EQ(linesOn(harness, kDisplay, {"portDisplayUpdate"}), row.display);
    EXPECT_EQ(handlerSent(harness), row.menu);
    EXPECT_EQ(linesOn(harness, kTransport, {"portTransportServer"}), row.transport);
    // The proxy relays each change notice to the menu side and the graticule control.
    Lines toMenu, toGraticule;
    // The relayed lines are derived from the expected notices rather than written out in each row.
    // Status updates are skipped, and so is sigTransportModeChange, which uses the same port but
    // is not relayed as a parameter change.
    for (const std::string& line : row.menu) {
        if (!line.starts_with("portConfigMessagesAsync[0] sigParamChanged"))
            continue;
        // What stays is the index, signal and data. The notice "portConfigMessagesAsync[0]
        // sigParamChanged({_param=TakeNumber, _value=7})" is thus expected as "portConfigServer[0]
        // sigParamChanged(...)" at the menu side and as "portConfigMessages[0]
        // sigParamChanged(...)" at the graticule control.
        const std::string rest = line.substr(std::string("portConfigMessagesAsync").size());
        toMenu.push_back("portConfigServer" + rest);
        toGraticule.push_back("portConfigMessages" + rest);
    }
    EXPECT_EQ(notMarker(linesOn(harness, kMenu, {"portConfigServer"})), toMenu);
    EXPECT_EQ(notMarker(linesOn(harness, kGraticule, {"portConfigMessages"})), toGraticule);
}

// The notice as the proxy gets it from the handler. changed("TakeNumber", 7) gives
// "portConfigMessagesAsync[0] sigParamChanged({_param=TakeNumber, _value=7})".
std::string changed(const char* param, int value)
{
    return "portConfigMessagesAsync[0] sigParamChanged({_param=" + std::string(param)
        + ", _value=" + std::to_string(value) + "})";
}

// Without data the result ends in empty brackets, as for status("sigSystemRunning"), which gives
// "portStatusUpdate[0] sigSystemRunning()".
std::string status(const char* signal, const char* data = "")
{
    return std::string("portStatusUpdate[0] ") + signal + "(" + data + ")";
}

// Index 4 belongs to the asynchronous handler; the UI capsules use 0 to 3. A handler message that
// arrived on another index would fail its row.
std::string display(const char* signal, const std::string& data = "")
{
    return std::string("portDisplayUpdate[4] ") + signal + "(" + data + ")";
}

// The text of a display message's data. For a string parameter the value is 0, as in
// shown("ClipName", 0): the message says which parameter changed and does not carry the new text.
std::string shown(const char* param, int value)
{
    return "{_param=" + std::string(param) + ", _value=" + std::to_string(value) + ", _blink=false}";
}

// The transport control's screen for a reported state.
std::string transportScreen(int state)
{
    // Index 0 shows that the screen comes from the transport control in answer to the mode it was
    // told, and not from the handler directly.
    return "portDisplayUpdate[0] sigInitDisplay({_param=TransportState, _value=" + std::to_string(state)
        + ", _blink=false})";
}

// Used where the selected slot changes while the state remains 0: the mode is announced again,
// which makes the transport control redraw, but no TransportState notice goes out because that
// parameter did not change.
const std::string kTransportZero = "portTransportServer[0] sigTransportModeChange(0)";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Panel, EventDispatch, testing::Values(
    EventRow{"SelectedSlotRefreshesTheTransport", {{eParamID_SelectedSlot, 2u}}, {transportScreen(0)},
        {"portConfigMessagesAsync[0] sigTransportModeChange(0)"}, {kTransportZero}},
    EventRow{"SelectedSlotFourIsNothing", {{eParamID_SelectedSlot, 4u}}, {}, {}, {}},
    EventRow{"SystemRunning", {{eParamID_SystemState, 4u}}, {}, {status("sigSystemRunning")}, {}},
    EventRow{"LowBattery", {{eParamID_SystemState, 6u}}, {},
        {status("sigLowBattery", "{_param=SystemState, _value=6}")}, {}},
    EventRow{"ShutdownRequested", {{eParamID_SystemState, 7u}}, {}, {status("sigShutdownRequested")}, {}},
    EventRow{"SystemShutdown", {{eParamID_SystemState, 9u}}, {display("sigShutdownLEDs")},
        {status("sigSystemShutdown"), changed("PanelUIState", 6)}, {}},
    EventRow{"OtherSystemStatesAreNothing", {{eParamID_SystemState, 5u}, {eParamID_SystemState, 8u},
        {eParamID_SystemState, 3u}}, {}, {}, {}},
    EventRow{"FirmwareLoaded", {{eParamID_FirmwareLoadStatus, 1u}, {eParamID_FirmwareLoadStatus, 2u}},
        {display("sigScreenRefresh")}, {}, {}},
    EventRow{"ShutdownMessageText", {{eParamID_ShutdownMessage, 2u}}, {},
        {status("sigShutdownMessage", "Low Battery - Shutting Down")}, {}},
    EventRow{"MediaLoadingTwoMessagesEach", {{eParamID_MediaLoading, 1u}, {eParamID_MediaLoading, 2u},
        {eParamID_MediaLoading, 0u}},
        {display("sigUpdateClipName", shown("MediaLoading", 1)), display("sigUpdateClipName", shown("MediaLoading", 2)),
            display("sigUpdateClipName", shown("MediaLoading", 0))},
        {status("sigMediaLoading"), status("sigMediaUnloading"), status("sigMediaLoadingComplete")}, {}},
    EventRow{"ClipName", {{eParamID_ClipName, std::string("A001")}}, {display("sigUpdateClipName", shown("ClipName", 0))},
        {}, {}},
    EventRow{"TransportState", {{eParamID_TransportState, 3u}}, {transportScreen(3)},
        {"portConfigMessagesAsync[0] sigTransportModeChange(3)", changed("TransportState", 3)},
        {"portTransportServer[0] sigTransportModeChange(3)"}},
    EventRow{"MediaAvailable", {{eParamID_MediaAvailable, 40u}}, {display("sigUpdateDiskUsage", shown("MediaAvailable", 40))},
        {}, {}},
    EventRow{"VolumeName", {{eParamID_VolumeName, std::string("DISK1")}}, {display("sigVolumeName", "DISK1")}, {}, {}},
    EventRow{"MediaLEDs", {{eParamID_S1LED, 1u}, {eParamID_S2LED, 3u}},
        {display("sigUpdateMediaLED", shown("S1LED", 1)), display("sigUpdateMediaLED", shown("S2LED", 3))}, {}, {}},
    EventRow{"D1LED", {{eParamID_D1LED, 2u}}, {display("sigUpdateD1LED", shown("D1LED", 2))}, {}, {}},
    EventRow{"ChangeSlotMediaAlarmsOnly", {{eParamID_ChangeSlot, 11u}, {eParamID_ChangeSlot, 13u},
        {eParamID_ChangeSlot, 6u}}, {}, {status("sigMediaAlarm", "Media Full")}, {}},
    EventRow{"ProgressBarStartAfterTheNotice", {{eParamID_ProgressBar, 3u}}, {},
        {changed("ProgressBar", 3), status("sigProgressBarStart", "Updating Firmware...")}, {}},
    EventRow{"ProgressBarCompleteBeforeTheNotice", {{eParamID_ProgressBar, 3u}, {eParamID_ProgressBar, 0u}}, {},
        {changed("ProgressBar", 3), status("sigProgressBarStart", "Updating Firmware..."),
            status("sigProgressBarComplete"), changed("ProgressBar", 0)}, {}},
    EventRow{"ScreenSaver", {{eParamID_ScreenSaver, 1u}, {eParamID_ScreenSaver, 2u}}, {},
        {status("sigScreenSaverEnable", "false"), changed("ScreenSaver", 1), status("sigScreenSaverEnable", "true"),
            changed("ScreenSaver", 2)}, {}},
    EventRow{"DisplayIntensity", {{eParamID_DisplayIntensity, 2u}}, {display("sigUpdateDisplayIntensity", "2")},
        {changed("DisplayIntensity", 2)}, {}},
    EventRow{"InputFormat", {{eParamID_InputFormat, 5u}}, {}, {status("sigInputFormatChange"), changed("InputFormat", 5)},
        {}},
    EventRow{"TimecodeInHasNoNotice", {{eParamID_TimecodeIn, 2u}}, {display("sigUpdateTimecodeIn", shown("TimecodeIn", 2))},
        {}, {}},
    EventRow{"MediaState", {{eParamID_MediaState, 1u}, {eParamID_MediaState, 0u}}, {},
        {status("sigMediaStateRecordPlay", "false"), changed("MediaState", 1), status("sigMediaStateRecordPlay", "true"),
            changed("MediaState", 0)}, {}},
    EventRow{"IgnoredIds", {{eParamID_RecordFormat, 3u}, {eParamID_SystemAlarmMask, 5u}, {eParamID_PowerSource, 1u},
        {eParamID_SystemWarningMask, 1u}}, {}, {}, {}},
    EventRow{"AnyOtherParameterIsANotice", {{eParamID_TakeNumber, 7u}}, {}, {changed("TakeNumber", 7)}, {}}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- the alarm list ---------------------------------------------------------------------------------------

TEST_F(FrameService, AlarmsAreAnnouncedNewestFirstAndClearedOneByOne)
{
    startTree();
    harness.trace().clear();
    // The handler reads the alarm again on each event, so each step settles before the next.
    Config& c = service.client();
    // The producer's call runs before the lambda is entered; its result is checked first, then its
    // events are allowed to finish. Without the settling, two quick steps could both be read as
    // the later state.
    const auto step = [&](bool done) {
        ASSERT_TRUE(done);
        settle();
    };
    // A new alarm causes three messages: the whole list, sigAlarmPresent(true) and sigAlarm.
    // Removing one while others remain causes just sigAlarm, and removing the last adds
    // sigAlarmPresent(false) before it. The steps marked "nothing" send none of these.
    step(AlarmProducer::raise(&c, eParamID_AlarmNoVideoInput, Alarm::ERROR, "no video"));
    step(AlarmProducer::raise(&c, eParamID_AlarmClipExists, Alarm::WARNING, "exists"));
    step(AlarmProducer::raise(&c, eParamID_AlarmClipExists, Alarm::ERROR, "exists")); // listed: nothing
    step(AlarmProducer::raise(&c, eParamID_AlarmClipExists, Alarm::ERROR, "again")); // a new reason: first
    step(AlarmProducer::raise(&c, eParamID_AlarmLUT, Alarm::INFO, "info")); // not active: nothing
    step(AlarmProducer::clear(&c, eParamID_AlarmLUT)); // not listed: nothing
    step(AlarmProducer::raise(&c, eParamID_AlarmNoVideoInput, Alarm::INFO, "")); // severity 2: removed
    step(AlarmProducer::clear(&c, eParamID_AlarmClipExists)); // the last
    step(AlarmProducer::raise(&c, eParamID_AlarmRecordInhibited, Alarm::ERROR, "")); // no text: the name
    step(AlarmProducer::clear(&c, eParamID_AlarmRecordInhibited));
    // An alarm shows its text, which says why ("Media Full" for Record Inhibited), else its name.
    const std::string noVideo = "{_param=AlarmNoVideoInput, _value=1, _displayMessage=no video}";
    const std::string clipExists = "{_param=AlarmClipExists, _value=1, _displayMessage=exists}";
    const std::string clipAgain = "{_param=AlarmClipExists, _value=1, _displayMessage=again}";
    // The alarm was raised with an empty text, so the expected message takes the display name from
    // the parameter's descriptor.
    const std::string inhibited = "{_param=AlarmRecordInhibited, _value=1, _displayMessage="
        + GetDescriptor(eParamID_AlarmRecordInhibited)->GetDisplayName() + "}";
    const std::string alarm = "portConfigMessagesInternal[0] sigAlarm()";
    // By step: three messages each for the first, the second and the new reason; one sigAlarm when
    // No Video Input drops out; two when Clip Exists, the last, is cleared; then three and two for
    // Record Inhibited.
    EXPECT_EQ(handlerSent(harness),
        (Lines {status("sigSystemAlarm", noVideo.c_str()), status("sigAlarmPresent", "true"), alarm,
            status("sigSystemAlarm", (clipExists + ", " + noVideo).c_str()),
            status("sigAlarmPresent", "true"), alarm,
            status("sigSystemAlarm", (clipAgain + ", " + noVideo).c_str()), status("sigAlarmPresent", "true"),
            alarm, alarm, status("sigAlarmPresent", "false"), alarm,
            status("sigSystemAlarm", inhibited.c_str()), status("sigAlarmPresent", "true"), alarm,
            status("sigAlarmPresent", "false"), alarm}));
    // Seven steps changed the list: four raises that put an alarm first and three removals. The
    // proxy passes each sigAlarm on to both sides.
    EXPECT_EQ(harness.trace().count({kMenu, "portConfigServer[0] sigAlarm()"}), 7);
    EXPECT_EQ(harness.trace().count({kGraticule, "sigAlarm()"}), 7) << "every bound index gets sigAlarm";
}

TEST_F(FrameService, AlarmsActiveAtStartAreAnnouncedWithTheirFirstErrorsText)
{
    Config& c = service.client();
    // Both alarms are raised before the tree exists, so no change event can report them; the
    // handler has to find them by itself when it starts.
    ASSERT_TRUE(AlarmProducer::raise(&c, eParamID_AlarmLUT, Alarm::WARNING, "LUT file missing"));
    ASSERT_TRUE(AlarmProducer::raise(&c, eParamID_AlarmNoClipName, Alarm::ERROR, ""));
    startTree();
    settle();
    // Both alarms arrive in one list and not one by one. An empty text stays empty here, unlike an
    // alarm raised while the tree runs, which then shows its name. The trace was not cleared, so
    // the screen saver line of the start-up comes first.
    EXPECT_EQ(linesOn(harness, kMenu, {"portStatusUpdate"}),
        (Lines {status("sigScreenSaverEnable", "true"),
            status("sigSystemAlarm",
                "{_param=AlarmNoClipName, _value=1, _displayMessage=}, "
                "{_param=AlarmLUT, _value=1, _displayMessage=LUT file missing}"),
            status("sigAlarmPresent", "true")}));
}

// ---- the proxy's answers ----------------------------------------------------------------------------------

TEST_F(FrameService, AlarmVectorListsTheActiveAlarmsInTheServicesOrder)
{
    Config& c = service.client();
    ASSERT_TRUE(AlarmProducer::raise(&c, eParamID_AlarmRecordInhibited, Alarm::ERROR, "Media Full"));
    ASSERT_TRUE(AlarmProducer::raise(&c, eParamID_AlarmInvalidSelection, Alarm::WARNING, ""));
    ASSERT_TRUE(AlarmProducer::raise(&c, eParamID_AlarmLUT, Alarm::INFO, "not counted"));
    startTree();
    auto* menu = find<StubMenuControl>(kMenu);
    std::string answer;
    // The port belongs to a capsule on the main controller, so the question is asked there.
    // invoke() returns the proxy's reply directly, and its data is turned into text before the
    // lambda ends.
    harness.onMain([&] { answer = menu->portConfigServer.invoke("sigGetAlarmVector").encodeData(); });
    // Invalid Selection was raised second but is listed first, so the order is not that of
    // raising. The LUT alarm has severity INFO and is left out, and the empty text is replaced by
    // the alarm's name.
    EXPECT_EQ(answer,
        "{_param=AlarmInvalidSelection, _value=1, _displayMessage="
            + GetDescriptor(eParamID_AlarmInvalidSelection)->GetDisplayName()
            + "}, {_param=AlarmRecordInhibited, _value=1, _displayMessage=Media Full}");
}

TEST_F(FrameService, SafeBootMarksTheAlarmMaskOfSigGetOnly)
{
    ASSERT_TRUE(service.client().SetUInt32(eParamID_SystemAlarmMask, 5));
    startTree();
    auto* menu = find<StubMenuControl>(kMenu);
    // Asks for the same parameter in one of two ways: sigGetParamState, answered with a parameter
    // and its value, or sigGet, answered with the bare number. The test needs both because the
    // mark may show in just one of them.
    auto read = [&](bool state) {
        uint32_t value = 0;
        harness.onMain([&] {
            if (state) {
                const RTMessage reply = menu->portConfigServer.invoke(
                    "sigGetParamState", CParamChanged(eParamID_SystemAlarmMask, 0));
                value = uint32_t(reply.dataAs<CParamChanged>()->_value);
            } else {
                value = *menu->portConfigServer.invoke("sigGet", eParamID_SystemAlarmMask).dataAs<uint32_t>();
            }
        });
        return value;
    };
    EXPECT_EQ(read(false), 5u);
    ASSERT_TRUE(service.touch("/usr/local/bin/safeboot"));
    // The mark is the bit 0x8000 added to the stored 5, giving 0x8005. It appears without a
    // restart, as soon as the file exists, and the next line shows that the stored value itself is
    // still 5.
    EXPECT_EQ(read(false), 0x8005u);
    EXPECT_EQ(read(true), 5u);
}

TEST_F(FrameService, ParamctlSetReachesTheTransportControl)
{
    startTree();
    harness.trace().clear();
    // The change comes from another process, which shows that the tree follows the service and not
    // just the client inside the test. The tool's exit status must be 0; its output is discarded.
    ASSERT_EQ(std::system(ZEL_BUILD_DIR "/bin/paramctl set TransportState 2 > /dev/null"), 0);
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({kTransport, "sigTransportModeChange(2)"}) > 0;
    }));
    EXPECT_EQ(linesOn(harness, kTransport, {"portTransportServer"}),
        Lines {"portTransportServer[0] sigTransportModeChange(2)"});
    // The transport control leaves the stopped state (the first state, 0), which locks the configuration,
    // and passes the state on to the menu side.
    EXPECT_EQ(linesOn(harness, kMenu, {"portConfigControl", "portTransportStatusRelay"}),
        (Lines {"portConfigControl[0] sigLockConfig()",
            "portTransportStatusRelay[0] sigUpdateTransportButtons(2)"}));
}

TEST_F(FrameService, ABurstOfChangesArrivesWholeAndInOrder)
{
    startTree();
    harness.trace().clear();
    Lines sent;
    // All 300 changes are sent without waiting, so they can pile up on the way. The expected line
    // is noted for each one in the order of sending.
    for (uint32_t n = 1; n <= 300; ++n) {
        ASSERT_TRUE(service.client().SetUInt32(eParamID_TakeNumber, n));
        sent.push_back(
            "portConfigMessages[0] sigParamChanged({_param=TakeNumber, _value=" + std::to_string(n) + "})");
    }
    // 300 is the last value sent, so its arrival ends the wait. The comparison then fails if a
    // change was merged with another, lost, repeated or moved.
    ASSERT_TRUE(harness.waitFor([&] { return harness.trace().count({kGraticule, "_value=300})"}) > 0; }));
    EXPECT_EQ(linesOn(harness, kGraticule, {"portConfigMessages"}), sent);
}

// ---- the display index of each sender and the key paths
// ----------------------------------------------------

TEST_F(FrameService, EachSenderReachesItsDisplayIndexAndKeysTheirControls)
{
    startTree();
    harness.trace().clear();
    auto* transport = find<CapTransportControl>(kTransport);
    auto* menu = find<StubMenuControl>(kMenu);
    auto* graticule = find<CapGraticuleControl>(kGraticule);
    // The sends run on the main controller, where these capsules live. The menu controller has two
    // ports to the display, arriving at index 1 and index 2; the transport control uses 0 and the
    // graticule control 3.
    harness.onMain([&] {
        transport->portDisplayUpdate.send("sigInitStatusDisplay");
        menu->portDisplayUpdate.send("sigInitDisplay", CParamDisplayMessage(eParamID_TakeNumber, 3));
        menu->portStatusDisplayExternal.send("sigInitScreensaver");
        graticule->portDisplayUpdate.send("sigGraticuleOn");
    });
    EXPECT_EQ(linesOn(harness, kDisplay, {"portDisplayUpdate"}),
        (Lines {"portDisplayUpdate[0] sigInitStatusDisplay()",
            "portDisplayUpdate[1] sigInitDisplay({_param=TakeNumber, _value=3, _blink=false})",
            "portDisplayUpdate[2] sigInitScreensaver()", "portDisplayUpdate[3] sigGraticuleOn()"}));

    // Keys from the key-scan handler through the front-panel control's adapters, and the mode lamp back. The
    // transport records, so the configuration is locked and only the status mode opens.
    auto* keyScan = find<CapKeyScanHandler>("capKeyScanHandler");
    ASSERT_NE(keyScan, nullptr);
    ASSERT_TRUE(service.client().SetUInt32(eParamID_TransportState, eTransportState_Record));
    // The new state reaches the display and the key-scan handler by different routes. Both
    // arrivals are awaited, otherwise a late one would land after the clear below and appear among
    // the results of the keys.
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({kDisplay, "sigInitDisplay({_param=TransportState, _value=2"}) > 0
            && harness.trace().count({"capKeyScanHandler", "sigUpdateTransportButtons(2)"}) > 0;
    }));
    harness.trace().clear();
    keyScan->portConfigKeyPressEvent.send("sigResetKeypadIdleTimeout");
    keyScan->portConfigKeyPressEvent.send("sigConfigButton");
    keyScan->portConfigKeyPressEvent.send("sigStatusButton");
    keyScan->portTransportKeyPressEvent.send("sigRecordButtonRelease"); // no effect while recording
    // The lamp message is the end of the round trip: key-scan handler, front-panel control, menu
    // controller and back again.
    ASSERT_TRUE(harness.waitFor([&] {
        return harness.trace().count({"capKeyScanHandler", "sigUpdateModeButtons"}) > 0;
    }));
    EXPECT_EQ(linesOn(harness, kMenu, {"portKeyPressEvent"}),
        (Lines {"portKeyPressEvent[0] sigResetKeypadIdleTimeout()", "portKeyPressEvent[0] sigConfigButton()",
            "portKeyPressEvent[0] sigStatusButton()"}));
    // One screen for four keys: the status button opens it on index 2. The configuration button
    // reaches the menu controller but opens nothing because of the lock, and the record release
    // draws nothing either.
    EXPECT_EQ(linesOn(harness, kDisplay, {"portDisplayUpdate"}),
        Lines {"portDisplayUpdate[2] sigInitUserStringMessage(1)"});
    EXPECT_EQ(linesOn(harness, kTransport, {"portKeyPressEvent", "portConfigControl"}),
        (Lines {
            "portKeyPressEvent[0] sigRecordButtonRelease()", "portConfigControl[0] sigStatusInProgress()"}));
    // The whole trace of the capsule is compared, not selected ports, so a second lamp update or a
    // repeated transport state would fail here.
    EXPECT_EQ(harness.trace().at("capKeyScanHandler"),
        Lines {"portConfigKeyPressEvent[0] sigUpdateModeButtons(1)"});
    // The earlier platform's LED requests reach nobody.
    EXPECT_EQ(
        find<CapKeyScanHandlerGRV4>("capKeyScanHandler")->portTeskLEDsUpdate.send("sigFlashAllLEDs"), 0);
}

} // namespace
