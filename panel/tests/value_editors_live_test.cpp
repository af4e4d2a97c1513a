// The request editors against a running configuration service, through the real configuration proxy and
// asynchronous handler: the format and delete-all editors with the media agent answering as the outside
// media daemon does (progress reports, slot changes), presets stored and recalled by it, the factory reset
// carried out by the service, and the hide-password switch. Keys and the 2-second holds run on the virtual
// clock; what comes back from the service is waited for as an event.
#include "capconfigmessagequeueproxy.h"
#include "capparameditorenumdeleteallclips.h"
#include "capparameditorenumdiskformatv2.h"
#include "capparameditorenumfactoryreset.h"
#include "capparameditorenumhidepassword.h"
#include "capparameditorpreset.h"
#include "liveservice.h"
#include "mediaagent.h"
#include "panelharness.h"
#include "scriptedparts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;

// An editor in the list editor's place on the menu side of the real proxy, which a scripted transport
// control and status end complete so that it serves; the display's instance 1 draws the editor,
// instance 4 the handler.
class LiveEditorBench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = LiveEditorBench;
        // clang-format off
        static const RTActorClass& cls = RTActorClass::define<C>("LiveEditorBench")
            .transitions({{"TOP", "portParamEdit", "*", &C::consume, rtStay}})
            .connectors({
                {"portParamEdit", "capParamEdit.portKeyPressEvent"},
                {"capParamEdit.portConfigMessages", "proxy.portConfigMessages[0]"},
                {"capParamEdit.portDisplayUpdate", "display.portDisplayUpdate[1]"},
                {"transport.portTransportServer", "proxy.portTransportMessages"},
                {"status.portStatusUpdate", "proxy.portStatusUpdate"},
                {"display.portDisplayUpdate[4]", "proxy.portDisplayUpdate"},
            })
            .build();
        // clang-format on
        return cls;
    }
    RTRole capParamEdit {this, "capParamEdit", &CapParamEditorBase::rtClass, RTRole::Optional};
    RTRole proxy {this, "proxy", &CapConfigMessageQueueProxy::rtClass, RTRole::Fixed};
    RTRole transport {this, "transport", &ScriptedTransport::rtClass, RTRole::Fixed};
    RTRole status {this, "status", &ScriptedMenu::rtClass, RTRole::Fixed};
    RTRole display {this, "display", &RecordingHardwareInterface::rtClass, RTRole::Fixed};
    RTProtocol portParamEdit {this, "portParamEdit", ProtocolParamEditControl.base(), {.isPublic = false}};
    RTFrame frame {this};

private:
    void consume() { }
};

std::string UserMessage(int number)
{
    return "portDisplayUpdate[1] sigInitUserStringMessage(" + std::to_string(number) + ")";
}

class LiveEditors : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(agent.listening());
        ASSERT_TRUE(config().SetUInt32(eParamID_SelectedSlot, eMediaSlot_S1));
        top = h.start<LiveEditorBench>();
        // Change notices reach the editor once the handler has the proxy's handle.
        ASSERT_TRUE(h.waitFor([&] {
            return h.trace().count({"capAsyncMessageHandler.portAsyncSetup", "sigConfigPointer"}) > 0;
        }));
    }

    void editor(const RTActorClass& cls, eParam_t id)
    {
        RTActorId made;
        h.onMain([&] { made = top->frame.incarnate(top->capParamEdit, cls, {.data = id}); });
        ASSERT_TRUE(made.isValid());
        ASSERT_STREQ(ed()->getCurrentStateString(), "S1");
    }
    CapParamEditorBase* ed() const { return dynamic_cast<CapParamEditorBase*>(top->capParamEdit.occupant()); }
    void keys(std::initializer_list<const char*> signals)
    {
        for (const char* s : signals)
            h.onMain([&] { top->portParamEdit.send(s); });
    }
    // The confirmation: press, release, press (the question), release, press held.
    void confirmAndHold()
    {
        keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustIncButton",
            "sigAdjustIncButtonRelease", "sigAdjustIncButton"});
    }
    // What the editor asked the display for.
    Lines shown()
    {
        Lines out;
        for (const std::string& line : h.trace().at("LiveEditorBench/display"))
            if (line.starts_with("portDisplayUpdate[1]"))
                out.push_back(line);
        return out;
    }
    // How often the editor showed a line. The echo of its own writes redraws the entry's value at any time
    // (the display keeps a message on the screen for it), so the order of the two is not fixed.
    int times(const std::string& line)
    {
        const Lines all = shown();
        return int(std::count(all.begin(), all.end(), line));
    }
    bool shows(const std::string& line)
    {
        return h.waitFor([&] { return h.trace().count({"LiveEditorBench/display", line}) > 0; });
    }

    Config& config() { return service.client(); }

    LiveService service;
    MediaAgent agent;
    Harness h;
    LiveEditorBench* top = nullptr;
};

struct MediaRow
{
    const char* name;
    const RTActorClass& (*cls)();
    eParam_t own;
    int confirm;
    int done;
    uint32_t ownAfter; // the format goes back to idle, the deletion stays armed
};

void PrintTo(const MediaRow& row, std::ostream* os)
{
    *os << row.name;
}

class LiveMediaAction : public LiveEditors, public testing::WithParamInterface<MediaRow>
{
};

TEST_P(LiveMediaAction, ShowsTheSlotsMessageWithTheDaemonAnswering)
{
    const MediaRow& row = GetParam();
    editor(row.cls(), row.own);
    confirmAndHold();
    EXPECT_EQ(times(UserMessage(row.confirm)), 1);
    h.advance(RTTimespec(2, 0));
    ASSERT_TRUE(shows(UserMessage(row.done))) << testing::PrintToString(shown());
    // The format's result waits for the daemon's report; the deletion's is shown once it is asked for.
    ASSERT_TRUE(h.waitFor([&] { return agent.answered() == 1; }));
    EXPECT_STREQ(ed()->getCurrentStateString(), "WaitForExitS");
    keys({"sigSelectNextButton"});
    EXPECT_STREQ(ed()->getCurrentStateString(), "DoneS");
    keys({"sigAdjustIncButtonRelease"});
    EXPECT_STREQ(ed()->getCurrentStateString(), "S1");
    ASSERT_TRUE(h.waitFor([&] { return config().GetUInt32(row.own) == row.ownAfter; }));
    ASSERT_TRUE(h.waitFor([&] { return config().GetUInt32(eParamID_ProgressBar) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(MediaEditors, LiveMediaAction,
    testing::Values(
        MediaRow {"FormatS1", &CapParamEditorEnumDiskFormatV2::rtClass, eParamID_FormatMedia, 23, 17, 0},
        MediaRow {
            "DeleteAllS1", &CapParamEditorEnumDeleteAllClips::rtClass, eParamID_DeleteAllClips, 26, 29, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveEditors, ASlotChangedByTheDaemonDuringTheHoldIsNotFormatted)
{
    editor(CapParamEditorEnumDiskFormatV2::rtClass(), eParamID_FormatMedia);
    confirmAndHold();
    EXPECT_EQ(times(UserMessage(23)), 1);
    ASSERT_TRUE(config().SetUInt32(eParamID_ChangeSlot, 6)); // the slot key of another client
    ASSERT_TRUE(h.waitFor([&] { return config().GetUInt32(eParamID_SelectedSlot) == eMediaSlot_S2; }));
    h.advance(RTTimespec(2, 0));
    EXPECT_EQ(times(UserMessage(7)), 1);
    EXPECT_STREQ(ed()->getCurrentStateString(), "CancelFormatS");
    keys({"sigAdjustIncButtonRelease"});
    EXPECT_STREQ(ed()->getCurrentStateString(), "S1");
    ASSERT_TRUE(h.waitFor([&] { return config().GetUInt32(eParamID_FormatMedia) == 0; }));
    EXPECT_EQ(agent.answered(), 1) << "the slot change only, no format request";
}

TEST_F(LiveEditors, BothKeysHeldTwoSecondsHaveTheServiceRestoreEveryDefault)
{
    ASSERT_TRUE(config().SetUInt32(eParamID_TakeNumber, 12));
    editor(CapParamEditorEnumFactoryReset::rtClass(), eParamID_FactoryReset);
    keys({"sigAdjustDecButton", "sigAdjustIncButton"});
    h.advance(RTTimespec(2, 0));
    // The service carries the reset out and returns the request to 0; the editor hears it.
    ASSERT_TRUE(h.waitFor([&] {
        return h.trace().count(
                   {"capParamEdit.portConfigMessages", "sigParamChanged", "_param=FactoryReset, _value=0"})
            > 0;
    })) << testing::PrintToString(h.trace().at("capParamEdit"));
    EXPECT_EQ(config().GetUInt32(eParamID_TakeNumber), 1u);
    EXPECT_EQ(config().GetUInt32(eParamID_FactoryReset), 0u);
    keys({"sigAdjustDecButtonRelease", "sigAdjustIncButtonRelease"});
    EXPECT_STREQ(ed()->getCurrentStateString(), "S1");
}

// Adjust-Up held 2 s: the factory preset is recalled, and what the service answers is what the operator
// reads, through the release and a redraw (the return from an alarm the new settings raise), until the
// next adjust press.
TEST_F(LiveEditors, TheFactoryResetShowsThatItWasDone)
{
    ASSERT_TRUE(config().SetUInt32(eParamID_VideoOutput, 5));
    editor(CapParamEditorEnumFactoryReset::rtClass(), eParamID_FactoryReset);
    const std::string done = UserMessage(CapParamEditorEnumFactoryReset::kMessageResetDone);
    keys({"sigAdjustIncButton"});
    h.advance(RTTimespec(2, 0));
    ASSERT_TRUE(shows(done)) << testing::PrintToString(shown());
    ASSERT_TRUE(h.waitFor([&] { return config().GetUInt32(eParamID_VideoOutput) == 1; }));
    keys({"sigAdjustIncButtonRelease", "sigInitializeParamDisplay"});
    EXPECT_EQ(times(done), 3) << testing::PrintToString(shown());
    EXPECT_EQ(shown().back(), done);
    keys({"sigAdjustIncButton"});
    EXPECT_EQ(shown().back(), UserMessage(12)) << "the next hold starts over";
    keys({"sigAdjustIncButtonRelease"});
    EXPECT_EQ(times(done), 3);
}

// The status line the preset editor shows for a committed number.
std::string PresetStatus(const char* param, int number, const char* status)
{
    return std::string("portDisplayUpdate[1] sigUpdateDisplayString({_param=") + param + ", _value="
        + std::to_string(number) + ", _blink=false, _stringValue=[" + status + "], _activeCharacter=0})";
}

// Presets committed on the editor as an operator does: the opening press, a step per number, Select-Next
// for the question, Adjust-Up for the write.
class LivePresets : public LiveEditors
{
protected:
    void commit(eParam_t id, int number)
    {
        // The editor opens on the entry's value; writing the entry would itself be a request.
        const int from = int(config().GetUInt32(id));
        if (top->capParamEdit.occupant())
            h.onMain([&] {
                RTActorId current = top->frame.occupantOf(top->capParamEdit);
                top->frame.destroy(current);
            });
        editor(CapParamEditorPreset::rtClass(), id);
        h.trace().clear();
        keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
        for (int i = from; i != number; i += number > from ? 1 : -1) {
            if (number > from)
                keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
            else
                keys({"sigAdjustDecButton", "sigAdjustDecButtonRelease"});
        }
        keys({"sigSelectNextButton", "sigSelectNextButtonRelease", "sigAdjustIncButton",
            "sigAdjustIncButtonRelease"});
    }
    std::string clipName()
    {
        std::string name;
        config().GetString(eParamID_CustomClipName, name);
        return name;
    }
};

TEST_F(LivePresets, AStoredPresetIsRecalledAndAFileThatIsNoPresetShowsFailed)
{
    ASSERT_TRUE(config().SetUInt32(eParamID_EncodeType, 3));
    ASSERT_TRUE(config().SetString(eParamID_CustomClipName, "Scene"));
    ASSERT_TRUE(config().SetUInt32(eParamID_AudioDelay, uint32_t(-40)));
    commit(eParamID_PresetStore, 2);
    ASSERT_TRUE(shows(PresetStatus("PresetStore", 2, "Done"))) << testing::PrintToString(shown());

    ASSERT_TRUE(config().SetUInt32(eParamID_EncodeType, 1));
    ASSERT_TRUE(config().SetString(eParamID_CustomClipName, "Other"));
    ASSERT_TRUE(config().SetUInt32(eParamID_AudioDelay, 0));
    commit(eParamID_PresetRecall, 2);
    ASSERT_TRUE(shows(PresetStatus("PresetRecall", 2, "Done"))) << testing::PrintToString(shown());
    EXPECT_EQ(config().GetUInt32(eParamID_EncodeType), 3u);
    EXPECT_EQ(clipName(), "Scene");
    EXPECT_EQ(config().GetUInt32(eParamID_AudioDelay), uint32_t(-40));

    // A preset never stored, and one whose file holds a value the setting cannot take.
    commit(eParamID_PresetRecall, 3);
    ASSERT_TRUE(shows(PresetStatus("PresetRecall", 3, "Empty"))) << testing::PrintToString(shown());
    {
        std::ofstream(service.path("/var/lib/presets/preset4.json"))
            << R"({"format": 1, "values": {"0x1302000a": "Bad", "0x0e01000a": 99}})";
    }
    commit(eParamID_PresetRecall, 4);
    ASSERT_TRUE(shows(PresetStatus("PresetRecall", 4, "Failed"))) << testing::PrintToString(shown());
    EXPECT_EQ(clipName(), "Scene");
    EXPECT_EQ(config().GetUInt32(eParamID_EncodeType), 3u);
}

TEST_F(LiveEditors, TheHideSwitchLocksThePasswordAndMarksTheFlagInTheService)
{
    ParamDescriptor* password = GetDescriptor(eParamID_WiFiPassword);
    ASSERT_NE(password, nullptr);
    editor(CapParamEditorEnumHidePassword::rtClass(), eParamID_WiFiHidePassword);
    keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
    EXPECT_TRUE(password->HasAttribute("readonly"));
    ASSERT_TRUE(h.waitFor([&] {
        return config().GetUInt32(eParamID_WiFiHidePassword) == 1
            && config().GetUInt32(eParamID_WiFiPasswordHideUsed) == 1;
    }));
    keys({"sigAdjustIncButton", "sigAdjustIncButtonRelease"});
    EXPECT_FALSE(password->HasAttribute("readonly"));
    ASSERT_TRUE(h.waitFor([&] { return config().GetUInt32(eParamID_WiFiHidePassword) == 0; }));
    EXPECT_EQ(config().GetUInt32(eParamID_WiFiPasswordHideUsed), 1u);
}

} // namespace
