// The panel protocols: every protocol's signals with their ids, payload types and directions, and the sides
// the frame's capsules hold.
#include "capasyncmessagehandler.h"
#include "capconfigcontrolv3.h"
#include "capconfigmessagequeueproxy.h"
#include "capdisplayproxytavin.h"
#include "capfrontpanelcontrolbase.h"
#include "capgraticulecontrol.h"
#include "capkeyscanhandlergrv4.h"
#include "captransportcontrol.h"
#include "panelprotocols.h"

#include <gtest/gtest.h>

namespace {

// "id name type" for each signal from id 3; "-" for a signal without a data class (void or untyped).
std::string table(const RTProtocolDescriptor& side, bool in)
{
    // The result holds one line per signal, so a failed comparison in gtest points at the exact id
    // where the declared protocol and the expected table part. A direction without signals of its
    // own gives the empty string, which is what rows such as ProtocolParamControl expect.
    std::string out;
    // The limit is exclusive and belongs to one direction, because in and out signals are numbered
    // separately. A side whose only out signal has id 3 has an out limit of 4, whatever its in
    // limit is.
    const int limit = in ? side.inSignalLimit() : side.outSignalLimit();
    // Starting at firstSignal leaves out rtBound and rtUnbound, which sit at ids 1 and 2; the
    // parameterized test checks those by themselves.
    for (int id = RTProtocolDescriptor::firstSignal; id < limit; ++id) {
        const RTSignalDescriptor* s = in ? side.inSignal(id) : side.outSignal(id);
        // The id is printed from the descriptor and not from the loop counter, so a signal filed
        // at one index but carrying another id shows up as a difference. A null type means there
        // is no data class and must not be dereferenced for its name.
        out += std::to_string(s->id) + " " + s->name + " " + (s->type ? s->type->name() : "-") + "\n";
    }
    return out;
}

// The order is part of the expectation: both key protocols number their press and release signals
// in this sequence, and the expected tables derive every key id from the position here. SelectNext
// is at index 7, so it becomes id 11 where presses start at 4 and id 10 where they start at 3.
// Reordering or inserting a key shifts the ids of all that follow.
const char* const kKeys[] = {"Status", "Config", "Media", "Rewind", "Play", "FastForward", "Record",
    "SelectNext", "SelectPrevious", "AdjustInc", "AdjustDec", "DeleteClip", "SlotSelect", "Stop"};

// Gives consecutive ids to "name type" lines, in the format table() produces. With first = 3, the
// lines "sigA -" and "sigB -" become "3 sigA -" and "4 sigB -", each ended by a newline. The
// position in the list therefore is the id, and a line added in the middle renumbers the rest.
std::string numbered(int first, std::initializer_list<std::string> lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += std::to_string(first++) + " " + line + "\n";
    return out;
}

// Expected out signals of the configuration keys, ids 3 to 31. The ProtocolParamEditControl row
// appends its own signal to the same text, which works only because an extending protocol keeps
// the inherited ids and continues at 32.
std::string configKeysOut()
{
    std::string out = "3 sigResetKeypadIdleTimeout -\n";
    // Id 3 is taken by the idle timeout signal, so the key presses start one higher here than in
    // the transport protocol.
    int id = 4;
    for (const char* key : kKeys)
        out += std::to_string(id++) + " sig" + key + "Button -\n";
    // The counter runs on from the presses: 14 keys fill ids 4 to 17, so the releases take 18
    // (Status) to 31 (Stop).
    for (const char* key : kKeys)
        out += std::to_string(id++) + " sig" + key + "ButtonRelease -\n";
    return out;
}

// Expected out signals of the transport keys, ids 3 to 32. Unlike the configuration keys, the
// releases are not one unbroken run, because another signal sits in the middle of them.
std::string transportKeysOut()
{
    std::string out;
    int id = 3;
    for (const char* key : kKeys)
        out += std::to_string(id++) + " sig" + key + "Button -\n";
    // An index loop over the same keys; its bound has to stay equal to the number of entries in
    // kKeys.
    for (int k = 0; k < 14; ++k) {
        // The presses end at 16, so the releases of Status, Config, Media and Rewind get 17 to 20.
        // When Play is reached the counter is 21, which goes to sigUpdateTransportButtons; Play's
        // release then takes 22 and Stop's 31. The check must come before the release is written,
        // or Play would get 21 itself.
        if (id == 21)
            out += std::to_string(id++) + " sigUpdateTransportButtons eTransportState_t\n";
        out += std::to_string(id++) + " sig" + kKeys[k] + "ButtonRelease -\n";
    }
    // The last id is written out by hand and agrees with the counter, which stands at 32 after
    // Stop's release.
    return out + "32 sigSetEasterEgg -\n";
}

// One parameter of the suite: a protocol with its expected tables. Both tables are given as seen
// from the base side, so the conjugate side is checked by swapping them instead of by a second
// pair.
struct ProtocolRow
{
    const char* name;
    // A reference to the protocol object itself, not a copy, so the test examines the same
    // descriptors that the capsules' ports refer to. The object must outlive the row.
    const RTProtocolClass& protocol;
    std::string in;
    std::string out;
};

// gtest finds this overload through the row's namespace and uses it wherever it prints a
// parameter. Without it gtest would fall back to dumping the bytes of the struct, which says
// nothing about the protocol concerned.
void PrintTo(const ProtocolRow& row, std::ostream* os)
{
    *os << row.name;
}

// The instantiation prefix makes these tests run as "Panel/Protocols", so they do not clash with
// the plain tests further down that also use the suite name "Protocols" but take no parameter.
class Protocols : public testing::TestWithParam<ProtocolRow>
{
};

// Runs once per row. The two tables are compared as whole strings, which checks names, ids,
// payload types, order and completeness together: an extra signal in the protocol fails the test
// just as a missing one does.
TEST_P(Protocols, SignalsIdsAndPayloadsAsSpecified)
{
    const ProtocolRow& row = GetParam();
    // Compares the characters of the two names; a plain equality check would compare the pointers.
    EXPECT_STREQ(row.protocol.base().getName(), row.name);
    EXPECT_EQ(table(row.protocol.base(), true), row.in);
    EXPECT_EQ(table(row.protocol.base(), false), row.out);
    // The conjugate side receives what the base side sends.
    EXPECT_EQ(table(row.protocol.conjugate(), true), row.out);
    // The mirror of the check before it: what the base side receives, the conjugate side sends,
    // under the same ids and with the same payload types.
    EXPECT_EQ(table(row.protocol.conjugate(), false), row.in);
    // The system signals are not mirrored like the others: both sides have them under the same
    // ids, so both are looped over with the same expectation.
    for (const RTProtocolDescriptor* side : {&row.protocol.base(), &row.protocol.conjugate()}) {
        // These two lookups cover the ids that table() skips. One is read from the in signals and
        // the other from the out signals, so a system signal has to be registered in the direction
        // examined.
        EXPECT_STREQ(side->inSignal(1)->name, "rtBound");
        EXPECT_STREQ(side->outSignal(2)->name, "rtUnbound");
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Panel, Protocols, testing::Values(
    ProtocolRow{"ProtocolConfigKeyPressEvent", ProtocolConfigKeyPressEvent,
        numbered(3, {"sigClearModeButtons -", "sigUpdateModeButtons eConfigState_t", "sigSelectNextButton -",
            "sigSelectPreviousButton -", "sigStatusBrowserFinished -", "sigFlashButtonsOn -", "sigFlashButtonsOff -",
            "sigKeyHeld -", "sigClearAllButtons -", "sigAlarmsOn -", "sigAlarmsOff -",
            "sigClearConfigAndMediaButtons -"}),
        configKeysOut()},
    ProtocolRow{"ProtocolParamEditControl", ProtocolParamEditControl,
        numbered(3, {"sigClearModeButtons -", "sigUpdateModeButtons eConfigState_t", "sigSelectNextButton -",
            "sigSelectPreviousButton -", "sigStatusBrowserFinished -", "sigFlashButtonsOn -", "sigFlashButtonsOff -",
            "sigKeyHeld -", "sigClearAllButtons -", "sigAlarmsOn -", "sigAlarmsOff -",
            "sigClearConfigAndMediaButtons -", "sigMultiModeEditInProgress -", "sigMultiModeEditComplete -",
            "sigSysTimeAdjust -"}),
        configKeysOut() + "32 sigInitializeParamDisplay -\n"},
    ProtocolRow{"ProtocolTransportKeyPressEvent", ProtocolTransportKeyPressEvent,
        "3 sigUpdateTransportButtons eTransportState_t\n", transportKeysOut()},
    ProtocolRow{"ProtocolConfigMessages", ProtocolConfigMessages,
        numbered(3, {"sigSetString CSetParamString", "sigSetInteger CSetParamInteger", "sigGet eParam_t",
            "sigGetString eParam_t", "sigGetParamString CGetParamString", "sigGetMappedParamID eParam_t",
            "sigGetAlarmVector -", "sigGetParamState CParamChanged", "sigGetParamStringData CGetParamString"}),
        numbered(3, {"sigGetResponse uint32_t", "sigAlarm -", "sigParamChanged CParamChanged",
            "sigParamString CGetParamString", "sigMappedParamIDResponse eParam_t", "sigAlarmVector AlarmVector",
            "sigParamStringData CGetParamString"})},
    ProtocolRow{"ProtocolConfigMessagesTransport", ProtocolConfigMessagesTransport,
        numbered(3, {"sigSetString CSetParamString", "sigSetInteger CSetParamInteger", "sigGet eParam_t",
            "sigGetString eParam_t", "sigGetParamString CGetParamString", "sigGetMappedParamID eParam_t",
            "sigGetAlarmVector -", "sigGetParamState CParamChanged", "sigGetParamStringData CGetParamString",
            "sigGetClipList -"}),
        numbered(3, {"sigGetResponse uint32_t", "sigAlarm -", "sigParamChanged CParamChanged",
            "sigParamString CGetParamString", "sigMappedParamIDResponse eParam_t", "sigAlarmVector AlarmVector",
            "sigParamStringData CGetParamString", "sigTransportModeChange eTransportState_t", "sigClip CClip",
            "sigClipList CClipList", "sigSlotUnassigned -", "sigSlotAssigned -", "sigMediaLoading -",
            "sigMediaLoadingComplete -"})},
    ProtocolRow{"ProtocolStatusUpdate", ProtocolStatusUpdate, "",
        numbered(3, {"sigShutdownRequested -", "sigSystemRunning -", "sigSystemShutdown -", "sigMediaAlarm string",
            "sigShutdownMessage string", "sigPowertrainAlarm CAlarmDisplayMessage", "sigSystemAlarm AlarmVector",
            "sigScreenSaverEnable bool", "sigProgressBarStart string", "sigProgressBarComplete -",
            "sigLowBattery CAlarmDisplayMessage", "sigVolumeName string", "sigAlarmPresent bool",
            "sigMediaLoading -", "sigMediaUnloading -", "sigMediaLoadingComplete -", "sigSysNameChange string",
            "sigMediaStateRecordPlay bool", "sigInputFormatChange -"})},
    ProtocolRow{"ProtocolConfigControl", ProtocolConfigControl,
        numbered(3, {"sigLockConfig -", "sigUnlockConfig -", "sigAbortConfig -", "sigAbortStatus -",
            "sigAbortAlarm -", "sigMediaLoading -", "sigMediaLoadingComplete -", "sigAbortScreensaver -"}),
        numbered(3, {"sigConfigInProgress -", "sigConfigComplete -", "sigStatusInProgress -",
            "sigStatusComplete -", "sigRefreshTransportDisplay -", "sigAlarmInProgress -", "sigAlarmComplete -",
            "sigLockTransport -", "sigUnlockTransport -", "sigScreensaverInProgress -",
            "sigScreensaverComplete -", "sigDataModeLockTransport -", "sigDataModeUnlockTransport -"})},
    ProtocolRow{"ProtocolGraticuleControl", ProtocolGraticuleControl, "",
        numbered(3, {"sigScreensaverInProgress -", "sigScreensaverComplete -"})},
    ProtocolRow{"ProtocolDisplayUpdate", ProtocolDisplayUpdate,
        numbered(3, {"sigInitDisplay CParamDisplayMessage", "sigUpdateDisplay CParamDisplayMessage",
            "sigUpdateDisplayOctets CParamDisplayMessageOctets", "sigUpdateDisplayString CParamDisplayMessageString",
            "sigDisplayWarningMessage string", "sigInitUserStringMessage eUserMessageType",
            "sigInitStatusDisplay -", "sigUpdateD1LED CParamDisplayMessage", "sigUpdateDisplayIntensity int32_t",
            "sigUpdateDiskUsage CParamDisplayMessage", "sigUpdateClipName CParamDisplayMessage",
            "sigInitScreensaver -", "sigInitProgressScreen string", "sigShutdownLEDs -", "sigVolumeName string",
            "sigInitDisplayHidden CParamDisplayMessage", "sigUpdateMediaLED CParamDisplayMessage",
            "sigDisplayRebootMessage string", "sigUpdateTimecodeIn CParamDisplayMessage",
            "sigInitStatusDisplayTimecode -", "sigGraticuleOn -", "sigGraticuleOff -",
            "sigInitStatusDisplayIntervalRecord -", "sigScreenRefresh -"}),
        ""},
    ProtocolRow{"ProtocolVideoDisplayUpdate", ProtocolVideoDisplayUpdate,
        numbered(3, {"sigGraticuleEnable -", "sigGraticuleDisable -"}), ""},
    ProtocolRow{"ProtlPushButtonChange", ProtlPushButtonChange, "", "3 sigPushButtonChange -\n"},
    // The configuration handle travels pointer-wide.
    ProtocolRow{"ProtocolAsyncSetup", ProtocolAsyncSetup, "", "3 sigConfigPointer pointer\n"},
    ProtocolRow{"ProtocolConfigPointer", ProtocolConfigPointer, "3 sigGetConfigPointer -\n",
        "3 sigConfigPointer pointer\n"},
    ProtocolRow{"ProtocolTeskLEDsUpdate", ProtocolTeskLEDsUpdate,
        numbered(3, {"sigFlashAllLEDs -", "sigLEDOn eButtonIndex_t", "sigLEDOff eButtonIndex_t",
            "sigLEDFlash eButtonIndex_t"}), ""},
    ProtocolRow{"ProtocolButtonLEDControl", ProtocolButtonLEDControl,
        numbered(3, {"sigButtonFlash -", "sigButtonOff -", "sigButtonOn -"}), ""},
    ProtocolRow{"ProtocolParamControl", ProtocolParamControl, "", ""}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Protocols, ExtendingKeepsTheBaseIdsAndNamesAreLookedUpPerDirection)
{
    // The base protocol's nine in signals fill ids 3 to 11, so the first signal added by the
    // extension gets 12.
    EXPECT_EQ(ProtocolConfigMessagesTransport.base().inSignal("sigGetClipList")->id, 12);
    // Extending must not write back into the protocol it extends. A name that a side does not know
    // is answered with a null pointer.
    EXPECT_EQ(ProtocolConfigMessages.base().inSignal("sigGetClipList"), nullptr);
    // The same rule for the other direction: seven inherited out signals take ids 3 to 9, so the
    // first added one is 10, independent of the in signals.
    EXPECT_EQ(ProtocolConfigMessagesTransport.base().outSignal("sigTransportModeChange")->id, 10);
    // This name exists in both directions of the protocol, as an in signal with id 5 and an out
    // signal with id 11. A lookup that ignored the direction would return the wrong one of the
    // two.
    EXPECT_EQ(ProtocolConfigKeyPressEvent.base().inSignal("sigSelectNextButton")->id, 5);
    EXPECT_EQ(ProtocolConfigKeyPressEvent.base().outSignal("sigSelectNextButton")->id, 11);
    // The same signal name has another id in the transport protocol, since no timeout signal
    // precedes the presses there. An id therefore means something only together with its protocol
    // and direction.
    EXPECT_EQ(ProtocolTransportKeyPressEvent.base().outSignal("sigSelectNextButton")->id, 10);
    EXPECT_EQ(ProtocolTransportKeyPressEvent.base().inSignal("sigUpdateTransportButtons")->id, 3);
    // The id in the middle of the key releases that transportKeysOut() makes room for, while the
    // in signal of the same name has id 3.
    EXPECT_EQ(ProtocolTransportKeyPressEvent.base().outSignal("sigUpdateTransportButtons")->id, 21);
    EXPECT_TRUE(ProtocolParamEditControl.base().extends(ProtocolConfigKeyPressEvent.base()));
}

// Ties a port of a capsule to the side it must hold. The references point at ports inside local
// capsule objects, so the rows may not outlive those.
struct SideRow
{
    const char* port;
    const RTProtocol& held;
    // The expected side is kept as a reference because the check compares addresses, not contents.
    const RTProtocolDescriptor& side;
};

TEST(Protocols, TheFramesCapsulesHoldTheSpecifiedSides)
{
    // The capsules are only constructed, with no harness and no frame: a port gets its protocol
    // side from its member initializer, so there is nothing to start or connect before looking at
    // it.
    CapConfigMessageQueueProxy proxy;
    CapAsyncMessageHandler handler;
    CapConfigControlV3 menu;
    CapTransportControl transport;
    CapGraticuleControl graticule;
    CapDisplayProxyTavin display;
    CapFrontPanelControlBase frontPanel;
    CapKeyScanHandlerGRV4 keyScan;
    // Two ports can talk only if one holds the base and the other the conjugate side. Related rows
    // show this: proxy.portAsyncSetup is base and handler.portAsyncSetup conjugate,
    // menu.portConfigControl is base and transport.portConfigControl conjugate.
    const SideRow rows[] = {
        {"proxy.portConfigMessagesExternal", proxy.portConfigMessagesExternal, ProtocolConfigMessages.base()},
        {"proxy.portConfigDataRead", proxy.portConfigDataRead, ProtocolConfigMessages.base()},
        {"proxy.portConfigMessagesInternal", proxy.portConfigMessagesInternal,
            ProtocolConfigMessages.conjugate()},
        {"proxy.portConfigMessagesAsync", proxy.portConfigMessagesAsync,
            ProtocolConfigMessagesTransport.conjugate()},
        {"proxy.portTransportMessagesExternal", proxy.portTransportMessagesExternal,
            ProtocolConfigMessagesTransport.base()},
        {"proxy.portAsyncSetup", proxy.portAsyncSetup, ProtocolAsyncSetup.base()},
        {"proxy.portConfigPointer", proxy.portConfigPointer, ProtocolConfigPointer.base()},
        {"handler.portConfigMessages", handler.portConfigMessages, ProtocolConfigMessagesTransport.base()},
        {"handler.portAsyncSetup", handler.portAsyncSetup, ProtocolAsyncSetup.conjugate()},
        {"handler.portDisplayUpdate", handler.portDisplayUpdate, ProtocolDisplayUpdate.conjugate()},
        {"handler.portStatusUpdate", handler.portStatusUpdate, ProtocolStatusUpdate.base()},
        {"handler.portConfigMessagesInternal", handler.portConfigMessagesInternal,
            ProtocolConfigMessages.base()},
        {"menu.portKeyPressEvent", menu.portKeyPressEvent, ProtocolConfigKeyPressEvent.conjugate()},
        {"menu.portConfigControl", menu.portConfigControl, ProtocolConfigControl.base()},
        {"menu.portGraticuleControl", menu.portGraticuleControl, ProtocolGraticuleControl.base()},
        {"menu.portStatusUpdate", menu.portStatusUpdate, ProtocolStatusUpdate.conjugate()},
        {"menu.portStatusDisplayExternal", menu.portStatusDisplayExternal, ProtocolDisplayUpdate.conjugate()},
        {"menu.portTransportStatusRelay", menu.portTransportStatusRelay,
            ProtocolTransportKeyPressEvent.conjugate()},
        {"transport.portTransportServer", transport.portTransportServer,
            ProtocolConfigMessagesTransport.conjugate()},
        {"transport.portKeyPressEvent", transport.portKeyPressEvent,
            ProtocolTransportKeyPressEvent.conjugate()},
        {"transport.portTransportStatusRelay", transport.portTransportStatusRelay,
            ProtocolTransportKeyPressEvent.base()},
        {"transport.portConfigControl", transport.portConfigControl, ProtocolConfigControl.conjugate()},
        {"transport.portDisplayUpdate", transport.portDisplayUpdate, ProtocolDisplayUpdate.conjugate()},
        {"graticule.portConfigMessages", graticule.portConfigMessages, ProtocolConfigMessages.conjugate()},
        {"graticule.portGraticuleControl", graticule.portGraticuleControl,
            ProtocolGraticuleControl.conjugate()},
        {"display.portDisplayUpdate", display.portDisplayUpdate, ProtocolDisplayUpdate.base()},
        {"display.portDisplayUpdateLEDs", display.portDisplayUpdateLEDs, ProtocolDisplayUpdate.conjugate()},
        {"frontPanel.portConfigKeyPressEvent", frontPanel.portConfigKeyPressEvent,
            ProtocolConfigKeyPressEvent.base()},
        {"frontPanel.portConfigKeyPressEventHandle", frontPanel.portConfigKeyPressEventHandle,
            ProtocolConfigKeyPressEvent.conjugate()},
        {"frontPanel.portTransportKeyPressEvent", frontPanel.portTransportKeyPressEvent,
            ProtocolTransportKeyPressEvent.base()},
        {"frontPanel.portTransportKeyPressEventHandle", frontPanel.portTransportKeyPressEventHandle,
            ProtocolTransportKeyPressEvent.conjugate()},
        {"keyScan.portConfigKeyPressEvent", keyScan.portConfigKeyPressEvent,
            ProtocolConfigKeyPressEvent.base()},
        {"keyScan.portPushButtonChange", keyScan.portPushButtonChange, ProtlPushButtonChange.conjugate()},
        {"keyScan.portTeskLEDsUpdate", keyScan.portTeskLEDsUpdate, ProtocolTeskLEDsUpdate.conjugate()},
    };
    // Comparing addresses is stricter than comparing tables: ProtocolConfigMessagesTransport in
    // place of ProtocolConfigMessages fails even where the signals in use are the same. The port
    // name is streamed because the addresses alone would not tell which row failed.
    for (const SideRow& row : rows)
        EXPECT_EQ(&row.held.getProtocolDescriptor(), &row.side) << row.port;
    // The number of indices is part of the port's contract too: indices 0 and 1 exist here, so two
    // peers can be connected at once.
    EXPECT_EQ(proxy.portConfigMessagesExternal.size(), 2);
    EXPECT_EQ(proxy.portConfigDataRead.size(), 2);
    // Five indices, so the highest one a peer can be connected to is 4.
    EXPECT_EQ(display.portDisplayUpdate.size(), 5);
}

} // namespace
