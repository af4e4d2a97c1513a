// The parameter editor base: start-up ordering (configuration bound, then display bound, then the keys and
// configuration messages held back), a parameter without descriptor, a mapping call without reply, the
// shared key release and redraw transitions, a display link bound again, a format whose end came while
// the links were away, and a refused Delete All Clips whose alarm took them.
#include "capparameditorbase.h"
#include "capparameditorenumdeleteallclips.h"
#include "capparameditorenumdiskformatv2.h"
#include "fakeconfigproxy.h"
#include "harnessparameditor.h"
#include "menutesting.h"
#include "panelharness.h"
#include "scriptedparts.h"

#include <gtest/gtest.h>

namespace {

using namespace panelharness;

// Answers nothing: every invoke on it comes back without a reply.
class SilentConfig : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<SilentConfig>("SilentConfig")
                  .transitions({{"TOP", "portConfigMessages", "*", &SilentConfig::consume, rtStay}})
                  .build();
        return cls;
    }
    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.base(), {.replication = 2}};

private:
    void consume() { }
};

// An editor with its three links, each made when the test incarnates the part at its far end.
template <class ConfigEnd> class EditorBench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = EditorBench;
        // clang-format off
        static const RTActorClass& cls = RTActorClass::define<C>("EditorBench")
            .transitions({{"TOP", "portParamEdit", "*", &C::consume, rtStay}})
            .connectors({
                {"portParamEdit", "capParamEdit.portKeyPressEvent"},
                {"capParamEdit.portConfigMessages", "config.portConfigMessages[0]"},
                {"capParamEdit.portDisplayUpdate", "display.portDisplayUpdate[1]"},
            })
            .build();
        // clang-format on
        return cls;
    }
    RTRole capParamEdit {this, "capParamEdit", &CapParamEditorBase::rtClass, RTRole::Optional};
    RTRole config {this, "config", &ConfigEnd::rtClass, RTRole::Optional};
    RTRole display {this, "display", &RecordingHardwareInterface::rtClass, RTRole::Optional};
    RTProtocol portParamEdit {this, "portParamEdit", ProtocolParamEditControl.base(), {.isPublic = false}};
    RTFrame frame {this};

private:
    void consume() { }
};

template <class ConfigEnd = FakeConfigProxy> struct Bench
{
    Harness h;
    EditorBench<ConfigEnd>* top = h.start<EditorBench<ConfigEnd>>();
    RTActorId editorId, configId, displayId;

    void editor(eParam_t id, const RTActorClass& cls = HarnessParamEditor::rtClass())
    {
        h.onMain([&] { editorId = top->frame.incarnate(top->capParamEdit, cls, {.data = id}); });
        ASSERT_TRUE(editorId.isValid());
    }
    void config()
    {
        h.onMain([&] { configId = top->frame.incarnate(top->config, ConfigEnd::rtClass()); });
    }
    void display()
    {
        h.onMain(
            [&] { displayId = top->frame.incarnate(top->display, RecordingHardwareInterface::rtClass()); });
    }
    void key(const char* signal)
    {
        h.onMain([&] { top->portParamEdit.send(signal); });
    }
    HarnessParamEditor* ed() const { return dynamic_cast<HarnessParamEditor*>(top->capParamEdit.occupant()); }
    ConfigEnd* proxy() const { return dynamic_cast<ConfigEnd*>(top->config.occupant()); }
    Lines shown() { return h.trace().at("EditorBench/display"); }
};

constexpr eParam_t kVideoInput = eParam_t(0x0201000a);
constexpr eParam_t kNoDescriptor = eParam_t(0x7e7e0001);

struct OrderRow
{
    const char* name;
    bool displayFirst;
};

class StartUpOrder : public ::testing::TestWithParam<OrderRow>
{
};

TEST_P(StartUpOrder, KeysAndChangesBeforeTheDisplayLinkActAfterTheFirstDrawingInOrder)
{
    Bench b;
    b.editor(kVideoInput);
    b.key("sigAdjustIncButton"); // before anything is bound
    if (GetParam().displayFirst)
        b.display();
    b.config();
    b.proxy()->table()->setValue(kVideoInput, 2);
    b.h.onMain([&] { b.proxy()->paramChanged(kVideoInput, 5); });
    b.key("sigAdjustDecButton");
    b.key("sigAdjustDecButton");
    // The descriptor is read before the first drawing, and nothing acts without the display; held back,
    // the keys come before the configuration's messages.
    Lines events {"init", "inc", "changed 5", "dec", "dec"};
    if (!GetParam().displayFirst) {
        EXPECT_EQ(b.ed()->events, Lines {"init"});
        EXPECT_EQ(b.ed()->getCurrentStateString(), std::string("WaitForDisplayPortS"));
        b.display();
        events = {"init", "inc", "dec", "dec", "changed 5"};
    }
    EXPECT_EQ(b.shown(),
        (Lines {"portDisplayUpdate[1] sigInitDisplay({_param=VideoInput, _value=0, _blink=false})",
            "portDisplayUpdate[1] sigUpdateDisplay({_param=VideoInput, _value=1, _blink=false})",
            "portDisplayUpdate[1] sigUpdateDisplay({_param=VideoInput, _value=0, _blink=false})",
            "portDisplayUpdate[1] sigUpdateDisplay({_param=VideoInput, _value=-1, _blink=false})"}));
    EXPECT_EQ(b.ed()->events, events);
    EXPECT_EQ(b.ed()->getCurrentStateString(), std::string("S1"));
}

INSTANTIATE_TEST_SUITE_P(EditorBase, StartUpOrder,
    ::testing::Values(OrderRow {"ConfigurationFirst", false}, OrderRow {"DisplayFirst", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorBase, AParameterWithoutDescriptorIsShownReadOnlyAndReported)
{
    RTDiagnostics::Capture errors;
    TableConfig values;
    values.setValue(kNoDescriptor, 7);
    FakeConfigProxy::useConfig(&values);
    Bench b;
    b.editor(kNoDescriptor);
    b.config();
    FakeConfigProxy::useConfig(nullptr);
    b.display();
    b.key("sigAdjustIncButton");
    EXPECT_EQ(errors.count(
                  "[UI] ERROR: EditorBench/capParamEdit::WaitForConfigPortS::rtBound:NULL param descriptor"),
        1);
    EXPECT_EQ(b.ed()->events, (Lines {"init", "inc"}));
    EXPECT_TRUE(b.ed()->readOnly());
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=0x7e7e0001, _value=7, _blink=false})"});
    EXPECT_TRUE(b.proxy()->writes().empty());
}

TEST(EditorBase, AMappingWithoutReplyIsReportedAndTheOwnIdIsUsed)
{
    RTDiagnostics::Capture errors;
    Bench<SilentConfig> b;
    b.editor(kVideoInput);
    b.config();
    b.display();
    EXPECT_EQ(errors.count("[UI] ERROR: EditorBench/capParamEdit::WaitForConfigPortS::rtBound:"
                           "EditorBench/capParamEdit:3MapParamID() Invoke failed!"),
        1);
    EXPECT_EQ(b.ed()->mappedParamID(), kVideoInput);
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=VideoInput, _value=0, _blink=false})"});
}

TEST(EditorBase, ReleasesRedrawsAndTheFactoryResetOfTheBase)
{
    RTDiagnostics::Capture errors;
    Bench b;
    b.editor(kVideoInput);
    b.config();
    b.display();
    b.key("sigAdjustIncButtonRelease"); // no timer pending: only the count is cleared
    b.key("sigInitializeParamDisplay");
    b.h.onMain([&] { b.ed()->ResetToFactoryDefault(); });
    EXPECT_EQ(b.shown(),
        (Lines {"portDisplayUpdate[1] sigInitDisplay({_param=VideoInput, _value=0, _blink=false})",
            "portDisplayUpdate[1] sigInitDisplay({_param=VideoInput, _value=0, _blink=false})"}));
    EXPECT_EQ(errors.count("[UI] Warning: "), 1);
    EXPECT_EQ(errors.count("ResetToFactoryDefault : virtual function not implemented"), 1);
    EXPECT_EQ(b.ed()->getCurrentStateString(), std::string("S1"));
}

TEST(EditorBase, ADisplayLinkBoundAgainRepeatsTheStartUpOnceTheConfigurationIsBackToo)
{
    Bench b;
    b.editor(kVideoInput);
    b.config();
    b.display();
    b.h.onMain([&] {
        b.top->frame.destroy(b.displayId);
        b.top->frame.destroy(b.configId);
    });
    EXPECT_EQ(b.ed()->getCurrentStateString(), std::string("WaitForConfigPortS"));
    b.key("sigAdjustIncButton");
    b.display();
    b.config();
    EXPECT_EQ(b.ed()->events, (Lines {"init", "init", "inc"}));
    EXPECT_EQ(b.h.trace().count({"EditorBench/display", "sigInitDisplay"}), 2);
    EXPECT_EQ(b.ed()->getCurrentStateString(), std::string("S1"));
}

// The menu takes the format editor's links away for the progress screen, and for an alarm shown after it;
// the end of the progress, reported meanwhile, never reaches the editor. Linked again, it reads the
// progress instead of waiting for good: with the screen its own it shows the format's result, which stays
// until a key; with the screen taken again at once (an alarm held during the progress, perhaps the
// format's own refusal), the entry comes back idle once the links do.
enum class Relink {
    Together, // the menu's import: both links made before either notice is served
    ConfigurationFirst,
    TakenAgainAtOnce, // made and taken again before their notices are served, then made again
};

struct MissedEndRow
{
    const char* name;
    Relink relink;
    Lines shown;
    const char* state;
};

class MissedFormatEnd : public ::testing::TestWithParam<MissedEndRow>
{
};

TEST_P(MissedFormatEnd, TheResultOrTheEntryComesBackWhenTheLinksDo)
{
    Bench b;
    b.config();
    b.display();
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 2);
    b.editor(eParamID_FormatMedia, CapParamEditorEnumDiskFormatV2::rtClass());
    for (const char* key : {"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustIncButton",
             "sigAdjustIncButtonRelease", "sigAdjustIncButton"})
        b.key(key);
    b.h.advance(RTTimespec(2, 0));
    b.h.onMain([&] { b.proxy()->paramChanged(eParamID_ProgressBar, 1); });
    ASSERT_EQ(b.top->capParamEdit.occupant()->getCurrentStateString(), std::string("S2"));
    const auto unlink = [&] {
        b.top->frame.destroy(b.displayId);
        b.top->frame.destroy(b.configId);
    };
    b.h.onMain(unlink);
    b.h.trace().clear();
    // A new configuration end reads ProgressBar 0: the format is over.
    const auto linkTogether = [&] {
        b.displayId = b.top->frame.incarnate(b.top->display, RecordingHardwareInterface::rtClass());
        b.configId = b.top->frame.incarnate(b.top->config, FakeConfigProxy::rtClass());
        b.proxy()->table()->setValue(eParamID_SelectedSlot, 2);
    };
    switch (GetParam().relink) {
    case Relink::Together:
        b.h.onMain(linkTogether);
        break;
    case Relink::ConfigurationFirst:
        b.config();
        b.display();
        break;
    case Relink::TakenAgainAtOnce:
        b.h.onMain([&] {
            linkTogether();
            unlink();
        });
        b.h.onMain(linkTogether);
        break;
    }
    EXPECT_EQ(b.top->capParamEdit.occupant()->getCurrentStateString(), std::string(GetParam().state));
    EXPECT_EQ(b.shown(), GetParam().shown);
    // A key leaves the result, the next release shows the entry.
    b.key("sigSelectNextButton");
    b.key("sigSelectNextButtonRelease");
    b.key("sigAdjustIncButtonRelease");
    EXPECT_EQ(b.top->capParamEdit.occupant()->getCurrentStateString(), std::string("S1"));
}

const Lines kEntry {"portDisplayUpdate[1] sigInitDisplay({_param=FormatMedia, _value=0, _blink=false})"};

INSTANTIATE_TEST_SUITE_P(EditorBase, MissedFormatEnd,
    ::testing::Values(MissedEndRow {"Together", Relink::Together,
                          {"portDisplayUpdate[1] sigInitUserStringMessage(18)"}, "WaitForExitS"},
        MissedEndRow {"ConfigurationFirst", Relink::ConfigurationFirst, kEntry, "S1"},
        MissedEndRow {"TakenAgainAtOnce", Relink::TakenAgainAtOnce, kEntry, "S1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Delete All Clips on a medium that refuses it: the media daemon raises the refusal's alarm, which takes the
// screen and the editor's links, before it answers. Whether the answer came before the links went or
// while they were away, no result is drawn under the alarm or after it: when the menu links the editor
// again, the entry comes back idle, and its keys with it.
struct RefusedRow
{
    const char* name;
    bool answeredBeforeTheAlarm;
};

class RefusedDeleteAll : public ::testing::TestWithParam<RefusedRow>
{
};

TEST_P(RefusedDeleteAll, TheEntryComesBackWhenTheLinksDo)
{
    Bench b;
    b.config();
    b.display();
    b.proxy()->table()->setValue(eParamID_SelectedSlot, 2);
    b.editor(eParamID_DeleteAllClips, CapParamEditorEnumDeleteAllClips::rtClass());
    for (const char* key : {"sigAdjustIncButton", "sigAdjustIncButtonRelease", "sigAdjustIncButton",
             "sigAdjustIncButtonRelease", "sigAdjustIncButton"})
        b.key(key);
    b.h.advance(RTTimespec(2, 0));
    if (GetParam().answeredBeforeTheAlarm) {
        b.proxy()->table()->setText(eParamID_ClipToDelete, "");
        b.h.onMain([&] { b.proxy()->paramChanged(eParamID_ClipToDelete, 0); });
        ASSERT_EQ(b.top->capParamEdit.occupant()->getCurrentStateString(), std::string("S2"));
    }
    b.h.trace().clear();
    b.h.onMain([&] {
        b.top->frame.destroy(b.displayId);
        b.top->frame.destroy(b.configId);
    });
    // The echo's time passes while the alarm is shown.
    b.h.advance(CapParamEditorEnumDeleteAllClips::kEchoTimeout);
    b.h.advance(RTTimespec(3, 0));
    EXPECT_TRUE(b.shown().empty());
    b.h.onMain([&] {
        b.displayId = b.top->frame.incarnate(b.top->display, RecordingHardwareInterface::rtClass());
        b.configId = b.top->frame.incarnate(b.top->config, FakeConfigProxy::rtClass());
        b.proxy()->table()->setValue(eParamID_SelectedSlot, 2);
    });
    EXPECT_EQ(b.shown(),
        Lines {"portDisplayUpdate[1] sigInitDisplay({_param=DeleteAllClips, _value=0, _blink=false})"});
    EXPECT_EQ(b.top->capParamEdit.occupant()->getCurrentStateString(), std::string("S1"));
    b.key("sigAdjustIncButton");
    EXPECT_EQ(b.top->capParamEdit.occupant()->getCurrentStateString(), std::string("S4")) << "armed again";
}

INSTANTIATE_TEST_SUITE_P(EditorBase, RefusedDeleteAll,
    ::testing::Values(RefusedRow {"AnsweredWhileAway", false}, RefusedRow {"AnsweredBeforeTheAlarm", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
