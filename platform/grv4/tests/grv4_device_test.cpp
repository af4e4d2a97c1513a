// Device handles, widgets, failure injection, journal, crosspoints, board memory and interrupts.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using grv4sim::board;

// Tests the simulated board from both sides: board() sets up signals, failures and the clock, the
// GRV4 calls act as a client would, and the results are checked on either side. The fixture finds,
// creates and opens one handle, from which widgets are fetched by type and index and narrowed with
// dynamic_cast. Settings belong to the board and not to the handle, so the board is reset around a
// test. Statuses of 1 and 2 mean success and values below 1 mean failure. Time advances by
// board().tick(), except where a test turns on the real-time clock.
class Grv4Device : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        ASSERT_EQ(factory.FindLocalDevices(), 2);
        ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
        ASSERT_EQ(dev->Open(), 2);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an assertion in SetUp failed, so dev may still be
        // null here.
        if (dev)
            factory.ReleaseDevice(dev);
        board().reset();
    }

    // Gives null both when the board has no such widget and when the widget is of another class; a
    // test that must tell these apart calls GetWidget itself.
    template <typename W>
    W* widget(GRV4WidgetType type, unsigned index = 0)
    {
        return dynamic_cast<W*>(dev->GetWidget(type, index));
    }

    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
};

// Follows the handle count through a refused create, a second handle and its release, then changes
// the number of boards that a search finds.
TEST_F(Grv4Device, FactoryFindsOneBoardAndHandsOutHandles)
{
    EXPECT_EQ(factory.GetNumberOfLocalDevices(), 1);
    GRV4Device* other = nullptr;
    EXPECT_LT(factory.CreateLocalDevice(1, other), 1);  // only board 0 exists
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(board().openHandles(), 1);
    ASSERT_EQ(factory.CreateLocalDevice(0, other), 2);
    // Creating a handle is not enough to reach the widgets; until Open succeeds GetWidget gives
    // null.
    EXPECT_EQ(other->GetWidget(GRV4_WidgetType_SDIInput, 0), nullptr);  // not open yet
    ASSERT_EQ(other->Open(), 2);
    EXPECT_EQ(board().openHandles(), 2);
    EXPECT_EQ(factory.ReleaseDevice(other), 1);
    // ReleaseDevice takes the pointer by reference and clears it, so the variable can be used for
    // another create.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(board().openHandles(), 1);

    // A search that finds nothing succeeds with a count of 0; a failed search is injected by its name.
    board().setDeviceCount(0);
    EXPECT_EQ(factory.FindLocalDevices(), 2);
    EXPECT_EQ(factory.GetNumberOfLocalDevices(), 0);
    EXPECT_LT(factory.CreateLocalDevice(0, other), 1);
    board().setDeviceCount(1);
    // The last argument limits the failure to one call, so the first search returns -2 with a
    // count of 0 and the next one finds the board again.
    board().injectFailure("FindLocalDevices", -2, 1);
    EXPECT_EQ(factory.FindLocalDevices(), -2);
    EXPECT_EQ(factory.GetNumberOfLocalDevices(), 0);
    EXPECT_EQ(factory.FindLocalDevices(), 2);
    EXPECT_EQ(factory.GetNumberOfLocalDevices(), 1);
}

// State and error status share one return value here, so the comparisons below go through int
// where the number is not a named state.
TEST_F(Grv4Device, HardwareStateIsTheBoardsAndNeedsAnOpenHandle)
{
    EXPECT_EQ(dev->GetHardwareState(), GRV4_HardwareState_Enable);
    board().setHardwareState(GRV4_HardwareState_Sleep);
    EXPECT_EQ(dev->GetHardwareState(), GRV4_HardwareState_Sleep);
    // A number given to the board comes back unchanged and is not mapped to a known state.
    board().setHardwareState(9);
    EXPECT_EQ(static_cast<int>(dev->GetHardwareState()), 9);
    // The injected status takes the place of the state for one call, which lets a client be tested
    // with a read that returns 0.
    board().injectFailure("GetHardwareState", 0, 1);
    EXPECT_EQ(static_cast<int>(dev->GetHardwareState()), 0);
    GRV4Device* closed = nullptr;
    ASSERT_EQ(factory.CreateLocalDevice(0, closed), 2);
    // A handle that was never opened answers with the NotReady status where an open one gives a
    // state.
    EXPECT_EQ(static_cast<int>(closed->GetHardwareState()), GRV4_Status_NotReady);
    factory.ReleaseDevice(closed);
}

// One widget type with the number of indexes the board offers. The class check is a plain function
// pointer, so that rows for different C++ classes fit into one table.
struct WidgetRow
{
    const char* name;
    GRV4WidgetType type;
    unsigned count;
    bool (*isRightClass)(GRV4Widget*);
};

// Each instantiation is an ordinary function with the same signature, which is what lets its
// address go into a WidgetRow.
template <typename W>
bool is(GRV4Widget* w)
{
    return dynamic_cast<W*>(w) != nullptr;
}

class WidgetTable : public Grv4Device, public testing::WithParamInterface<WidgetRow>
{
};

// Asks for indexes 0 to count - 1 and then for count itself, which must be null. For csc with a
// count of 5, indexes 0 to 4 exist and 5 does not, so a row fails if the board has fewer or more.
TEST_P(WidgetTable, EveryIndexIsThereAndNarrowsToItsClass)
{
    const WidgetRow& row = GetParam();
    for (unsigned i = 0; i < row.count; ++i) {
        GRV4Widget* w = dev->GetWidget(row.type, i);
        ASSERT_NE(w, nullptr) << i;
        EXPECT_TRUE(row.isRightClass(w)) << i;
        // GetWidget can be called with the enum or with an int; both must lead to the identical
        // object and not to a second one with the same role.
        EXPECT_EQ(dev->GetWidget(static_cast<int>(row.type), i), w);  // by plain number too, same object
    }
    EXPECT_EQ(dev->GetWidget(row.type, row.count), nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Types, WidgetTable, testing::Values(
    WidgetRow{"control", GRV4_WidgetType_MirexNovaControl, 1, is<GRV4MirexNovaControlWidget>},
    WidgetRow{"boot", GRV4_WidgetType_MirexNovaBoot, 1, is<GRV4MirexBootWidget>},
    WidgetRow{"dma", GRV4_WidgetType_DmaIO, 1, is<GRV4DmaIO>},
    WidgetRow{"regio", GRV4_WidgetType_RegisterIO, 1, is<GRV4RegisterIO>},
    WidgetRow{"ancExtractor", GRV4_WidgetType_AncExtractor, 1, is<GRV4AncExtractorV2Widget>},
    WidgetRow{"audbuf", GRV4_WidgetType_AudioBuffer, 1, is<GRV4AudioBufferWidget>},
    WidgetRow{"hdmiout", GRV4_WidgetType_HDMI4kOut, 1, is<GRV4HDMI4kOutV2Widget>},
    WidgetRow{"ltc", GRV4_WidgetType_LTCIO, 1, is<GRV4LTCIOWidget>},
    WidgetRow{"syncgen", GRV4_WidgetType_SyncGenerator, 1, is<GRV4SyncGeneratorWidget>},
    WidgetRow{"proresDecoder", GRV4_WidgetType_ProResDecoder, 1, is<GRV4ProResDecoderWidget>},
    WidgetRow{"proresEncoder", GRV4_WidgetType_ProResEncoder, 1, is<GRV4ProResEncoderWidget>},
    WidgetRow{"panel", GRV4_WidgetType_PanelDisplay, 1, is<GRV4PanelDisplayWidget>},
    WidgetRow{"scaler", GRV4_WidgetType_Scaler4k2k, 1, is<GRV4Scaler4k2kWidget>},
    WidgetRow{"irq", GRV4_WidgetType_InterruptIO, 2, is<GRV4InterruptIO>},
    WidgetRow{"tcb", GRV4_WidgetType_TimeCodeBurn, 1, is<GRV4TimeCodeBurnWidget>},
    WidgetRow{"tcg", GRV4_WidgetType_TimeCodeGen, 1, is<GRV4TimeCodeGenWidget>},
    WidgetRow{"p2p", GRV4_WidgetType_P2PComm, 1, is<GRV4P2PCommWidget>},
    WidgetRow{"bayerFramer", GRV4_WidgetType_BayerFramer, 2, is<GRV4BayerFramerWidget>},
    WidgetRow{"csc", GRV4_WidgetType_CSC, 5, is<GRV4CSCWidget>},
    WidgetRow{"dlin", GRV4_WidgetType_DualLinkIn, 4, is<GRV4DualLinkInWidget>},
    WidgetRow{"dlout", GRV4_WidgetType_DualLinkOut, 5, is<GRV4DualLinkOutWidget>},
    WidgetRow{"sdiout", GRV4_WidgetType_SDIOutput, 5, is<GRV4SDIOutputV2Widget>},
    WidgetRow{"sdiin", GRV4_WidgetType_SDIInput, 4, is<GRV4SDIInputV2Widget>},
    WidgetRow{"debayer", GRV4_WidgetType_DeBayer, 4, is<GRV4DeBayerWidget>},
    WidgetRow{"fbplay", GRV4_WidgetType_FrameBufferPlay, 4, is<GRV4FrameBufferPlayWidget>},
    WidgetRow{"fbcapture", GRV4_WidgetType_FrameBufferCapture, 4, is<GRV4FrameBufferCaptureWidget>},
    WidgetRow{"lut", GRV4_WidgetType_LUT1D, 5, is<GRV4LUT1DWidget>},
    WidgetRow{"tsg", GRV4_WidgetType_TestSignal, 2, is<GRV4TestSignalWidget>}),
    [](const testing::TestParamInfo<WidgetRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Grv4Device, AbsentAndWrongClassWidgetsNarrowToNull)
{
    board().removeWidget(GRV4_WidgetType_InterruptIO, 1);
    // The widget stays in its place but as another class, so GetWidget succeeds and only the
    // dynamic_cast shows the difference. The removed interrupt widget fails one step earlier, with
    // a null from GetWidget.
    board().replaceWidgetClass(GRV4_WidgetType_BayerFramer, 1);
    EXPECT_NE(widget<GRV4InterruptIO>(GRV4_WidgetType_InterruptIO, 0), nullptr);
    EXPECT_EQ(dev->GetWidget(GRV4_WidgetType_InterruptIO, 1), nullptr);
    EXPECT_NE(widget<GRV4BayerFramerWidget>(GRV4_WidgetType_BayerFramer, 0), nullptr);
    GRV4Widget* wrong = dev->GetWidget(GRV4_WidgetType_BayerFramer, 1);
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(dynamic_cast<GRV4BayerFramerWidget*>(wrong), nullptr);
}

TEST_F(Grv4Device, FailureInjectionReachesTheChosenCallOnly)
{
    auto* fb0 = widget<GRV4FrameBufferCaptureWidget>(GRV4_WidgetType_FrameBufferCapture, 0);
    auto* fb1 = widget<GRV4FrameBufferCaptureWidget>(GRV4_WidgetType_FrameBufferCapture, 1);
    auto* enc = widget<GRV4ProResEncoderWidget>(GRV4_WidgetType_ProResEncoder);
    // A name with a widget and index hits that one instance, so fbcapture[0] is untouched. The
    // last number is how many calls fail.
    board().injectFailure("fbcapture[1].SetVideoMode", -7, 1);
    // The bare method name is enough to match, and without a count the failure stays until
    // clearFailures().
    board().injectFailure("SetEncodeEnable", 0);
    EXPECT_EQ(fb0->SetVideoMode(GRV4_FrameBufferVideoMode_Disable), 1);
    EXPECT_EQ(fb1->SetVideoMode(GRV4_FrameBufferVideoMode_Disable), -7);
    EXPECT_EQ(fb1->SetVideoMode(GRV4_FrameBufferVideoMode_Disable), 1);  // count of 1 used up
    EXPECT_EQ(enc->SetEncodeEnable(true), 0);
    EXPECT_EQ(enc->SetEncodeEnable(false), 0);  // until cleared
    // Starts as true so that the false checked below must come from the call and cannot be left
    // over.
    bool enabled = true;
    enc->GetEncodeEnable(enabled);
    EXPECT_FALSE(enabled);  // a failed call has no effect

    // Value objects and the factory fail the same way.
    board().injectFailure("SetCodecQuality", -1, 1);
    // This object is created without a device or widget, so its failure is chosen by method name
    // alone.
    GRV4ProResCodecConfiguration codec;
    EXPECT_EQ(codec.SetCodecQuality(2), -1);
    EXPECT_EQ(codec.SetCodecQuality(2), 1);
    board().injectFailure("device.Open", -2, 1);
    GRV4Device* second = nullptr;
    ASSERT_EQ(factory.CreateLocalDevice(0, second), 2);
    EXPECT_EQ(second->Open(), -2);
    // Only Open failed; the handle itself was created and still has to be released.
    factory.ReleaseDevice(second);

    board().clearFailures();
    EXPECT_EQ(enc->SetEncodeEnable(true), 1);
}

TEST_F(Grv4Device, JournalAndCrosspointTraceOfASmallRoute)
{
    auto* dlin = widget<GRV4DualLinkInWidget>(GRV4_WidgetType_DualLinkIn, 0);
    auto* csc = widget<GRV4CSCWidget>(GRV4_WidgetType_CSC, 0);
    auto* dlout = widget<GRV4DualLinkOutWidget>(GRV4_WidgetType_DualLinkOut, 0);
    auto* sdiout = widget<GRV4SDIOutputV2Widget>(GRV4_WidgetType_SDIOutput, 0);
    auto* enc = widget<GRV4ProResEncoderWidget>(GRV4_WidgetType_ProResEncoder);
    // Empties the journal so that the exact comparison below sees just the seven calls of this
    // route.
    board().clearJournal();

    // SDI in 1 -> dual-link in 1 -> CSC 1 -> dual-link out 1 -> SDI out 1; the encoder from the CSC.
    EXPECT_EQ(dlin->SetVideoSourceLinkA(GRV4_VideoSource_SDIIn1A), 1);
    EXPECT_EQ(dlin->SetVideoSourceLinkB(GRV4_VideoSource_SDIIn1B), 1);
    EXPECT_EQ(csc->SetCSC_InputSelect(GRV4_VideoSource_DualLinkIn1), 1);
    EXPECT_EQ(dlout->SetVideoSource(GRV4_VideoSource_CSC1), 1);
    EXPECT_EQ(sdiout->SetVideoSourceLinkA(GRV4_VideoSource_DualLinkOut1A), 1);
    EXPECT_EQ(enc->SetVideoSourceA(GRV4_VideoSource_CSC1), 1);
    EXPECT_EQ(enc->SetVideoSourceB(GRV4_VideoSource_Black), 1);

    // A journal line holds the widget, the method, the argument as a number and the status, in
    // call order. The selectors appear by enum value: 71 and 72 are links A and B of SDI input 1,
    // 29 the dual-link input, 14 the CSC and 8 black.
    const std::vector<std::string> expected = {
        "dlin[0].SetVideoSourceLinkA(71) = 1",   "dlin[0].SetVideoSourceLinkB(72) = 1",
        "csc[0].SetCSC_InputSelect(29) = 1",     "dlout[0].SetVideoSource(14) = 1",
        "sdiout[0].SetVideoSourceLinkA(33) = 1", "proresEncoder.SetVideoSourceA(14) = 1",
        "proresEncoder.SetVideoSourceB(8) = 1",
    };
    EXPECT_EQ(board().journalLines(), expected);
    EXPECT_EQ(board().journal().front().handle, dev->GetHandleId());

    // The trace starts at the output and repeatedly looks up the widget behind the selected
    // source: 33 leads to dlout[0], its 14 to csc[0], its 29 to dlin[0], and 71 to the SDI input,
    // where it ends. At the dual-link input it goes on through link A.
    EXPECT_EQ(board().traceBack("sdiout[0]", "LinkA"),
              (std::vector<std::string>{"sdiout[0].LinkA <- 33 dlout[0]", "dlout[0].Source <- 14 csc[0]",
                                        "csc[0].Input <- 29 dlin[0]", "dlin[0].LinkA <- 71 sdiin[0] (SDI input 1 link A)"}));
    EXPECT_EQ(board().traceBack("proresEncoder", "B"),
              std::vector<std::string>{"proresEncoder.B <- 8 (black)"});
    // Input C was never set, which the trace reports differently from an input deliberately set to
    // black.
    EXPECT_EQ(board().traceBack("proresEncoder", "C"),
              std::vector<std::string>{"proresEncoder.C <- (not routed)"});
    EXPECT_EQ(board().crosspoint("csc[0]", "Input"), GRV4_VideoSource_DualLinkIn1);
}

// Settings are read back in two ways: as text through board().setting(), and through a getter on a
// second handle.
TEST_F(Grv4Device, WidgetSettingsAreKeptAndSharedByHandles)
{
    auto* audbuf = widget<GRV4AudioBufferWidget>(GRV4_WidgetType_AudioBuffer);
    auto* hdmi = widget<GRV4HDMI4kOutV2Widget>(GRV4_WidgetType_HDMI4kOut);
    // 0xEA6000 is 15360000, so the offset is 15355903. It appears below as the second argument,
    // after 4, the number of the stream.
    EXPECT_EQ(audbuf->SetStreamReadOffset(GRV4_AudioStream_SDIOut1, 0xEA6000 - 4097), 1);
    EXPECT_EQ(hdmi->SetVendorName("ZelVideo"), 1);
    // A gain of 5 is outside what the widget accepts, and the refusal shows as a status below 1.
    EXPECT_LT(audbuf->SetAnalogInputGain(5), 1);
    EXPECT_EQ(board().setting("audbuf", "SetStreamReadOffset"), "4, 15355903");
    // Text arguments are kept with their quotes, so an expected value has to include them.
    EXPECT_EQ(board().setting("hdmiout", "SetVendorName"), "\"ZelVideo\"");

    // A second handle sees the board's state, not a copy.
    GRV4Device* other = nullptr;
    ASSERT_EQ(factory.CreateLocalDevice(0, other), 2);
    ASSERT_EQ(other->Open(), 2);
    // Written through the first handle after the second was opened, so a copy made at Open would
    // still hold the old value.
    EXPECT_EQ(hdmi->SetDynamicMode(true), 1);
    bool dynamic = false;
    ASSERT_EQ(dynamic_cast<GRV4HDMI4kOutV2Widget*>(other->GetWidget(GRV4_WidgetType_HDMI4kOut, 0))->GetDynamicMode(dynamic), 1);
    EXPECT_TRUE(dynamic);
    factory.ReleaseDevice(other);
}

// A device that does not encode (uncompressed capture, the shutdown set-up) sets quality 0 in its codec
// configuration; only the encoder needs a ProRes quality.
TEST_F(Grv4Device, CodecConfigurationTakesNoQualityTheEncoderDoesNot)
{
    GRV4ProResCodecConfiguration codec;
    // The configuration object accepts 0 but neither 6 nor -1; whether 0 is good enough is decided
    // later by the widget that receives the object.
    EXPECT_EQ(codec.SetCodecQuality(0), 1);
    EXPECT_LT(codec.SetCodecQuality(6), 1);
    EXPECT_LT(codec.SetCodecQuality(-1), 1);
    auto* enc = widget<GRV4ProResEncoderWidget>(GRV4_WidgetType_ProResEncoder);
    // The two refused values left the quality at 0, and that is what the encoder turns down. The
    // same object passes once its quality is 2.
    EXPECT_LT(enc->SetConfiguration(&codec), 1);
    ASSERT_EQ(codec.SetCodecQuality(2), 1);
    EXPECT_EQ(enc->SetConfiguration(&codec), 1);
}

// Writes four separate blocks, reads at the edge of the last one, then tries the end of the
// address space and injected errors.
TEST_F(Grv4Device, DmaGoesToSparseBoardMemory)
{
    auto* dma = widget<GRV4DmaIO>(GRV4_WidgetType_DmaIO);
    std::vector<uint8_t> blank(230400, 0xAB);
    // The blocks are 230400 bytes long but start 307200 apart, which leaves a gap of 76800
    // unwritten bytes after each.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(dma->Transfer(GRV4_DmaDirection_ToBoard, blank.data(), i * 307200, blank.size()), 1);
    // The limit shows that memory is held only for places that were written: the four blocks come
    // to 921600 bytes, against an address space of 2 GiB.
    EXPECT_LE(board().memoryPagesInUse(), 20u);
    std::vector<uint8_t> back(16, 0);
    // Reads the last 16 bytes of the fourth block, which ends at 921600 + 230400 = 1152000.
    EXPECT_EQ(dma->ReadFromBoard(back.data(), 3 * 307200 + 230400 - 16, 16), 1);
    EXPECT_EQ(back, std::vector<uint8_t>(16, 0xAB));
    // Starts at 1152000, the first byte of the gap. The buffer still holds 0xAB from the read
    // before, so the zeros must have been put there by this call.
    EXPECT_EQ(dma->ReadFromBoard(back.data(), 3 * 307200 + 230400, 16), 1);  // never written: zero
    EXPECT_EQ(back, std::vector<uint8_t>(16, 0));

    // The top of the 2 GiB space is reachable, beyond it is a DMA error; injected errors too.
    EXPECT_EQ(dma->WriteToBoard(blank.data(), 0x80000000u - 16, 16), 1);
    // Only the first 8 bytes fit below 0x80000000. The transfer before it ends exactly on the
    // limit and is accepted, so the check is on the end of the range and not just on its start.
    EXPECT_EQ(dma->WriteToBoard(blank.data(), 0x80000000u - 8, 16), GRV4_Status_DmaError);
    EXPECT_EQ(dma->WriteToBoard(nullptr, 0, 16), GRV4_Status_BadArgument);
    board().injectDmaErrors(1);
    EXPECT_EQ(dma->WriteToBoard(blank.data(), 0, 16), GRV4_Status_DmaError);
    EXPECT_EQ(dma->WriteToBoard(blank.data(), 0, 16), 1);
}

TEST_F(Grv4Device, InterruptWaitsReturnOnTheTickOrTimeOut)
{
    auto* irq = widget<GRV4InterruptIO>(GRV4_WidgetType_InterruptIO);
    // The clock is in manual mode and nobody ticks, so the wait can only run out.
    EXPECT_EQ(irq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 20), GRV4_Status_Timeout);

    // The tick has to come from a second thread, because the test thread is blocked in the wait.
    // The short sleep gives that wait time to begin.
    std::thread ticker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        board().tick();
    });
    EXPECT_EQ(irq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 5000), 1);
    // A std::thread that is still joinable when destroyed ends the process, so the join is needed
    // before the test leaves this scope.
    ticker.join();

    // SDI input 1 interrupts only with a valid input.
    board().tick();
    // Input 1 has no signal in this test, so the tick just made raised no interrupt for it.
    EXPECT_EQ(irq->WaitForInterrupt(GRV4_InterruptSource_SDIInput1Frame, 10), GRV4_Status_Timeout);

    // The injected timeout wins over a clock that is running: the first wait reports Timeout
    // although frames are coming, and the second returns normally.
    board().injectInterruptTimeouts(1);
    board().setClockMode(grv4sim::ClockMode::RealTime, 4.0);
    EXPECT_EQ(irq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 1000), GRV4_Status_Timeout);
    EXPECT_EQ(irq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 1000), 1);

    uint64_t sendMask = 0, receiveMask = 0, fired = 0;
    // SourceToMask turns a source into its bit, and the bits are joined with OR so that one call
    // waits for either direction of the peer link.
    irq->SourceToMask(GRV4_InterruptSource_P2PSend, sendMask);
    irq->SourceToMask(GRV4_InterruptSource_P2PReceive, receiveMask);
    // Back to manual mode, so that the tick made by the thread below is what ends the wait.
    board().setClockMode(grv4sim::ClockMode::Manual);
    board().p2pQueueMessage("hello");
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        board().tick();
    });
    // The wait on several sources answers 2 on success, unlike the single-source wait, which
    // answers 1, and it reports in fired which bits came.
    EXPECT_EQ(irq->WaitForInterrupts(sendMask | receiveMask, 5000, fired), 2);
    later.join();
    EXPECT_NE(fired & (sendMask | receiveMask), 0u);
}

TEST_F(Grv4Device, PeerLinkSendsReceivesAndReportsBusy)
{
    auto* p2p = widget<GRV4P2PCommWidget>(GRV4_WidgetType_P2PComm);
    EXPECT_EQ(p2p->Send(2, 1, std::string("start"), 1000), 1);
    // Makes just the next send fail with -3. The message is not queued by the failed call, so the
    // caller has to send it again.
    board().setP2PBusy(1);
    EXPECT_EQ(p2p->Send(2, 1, std::string("frame"), 200), -3);
    // Uses the overload with a pointer and a length; the result must be the same as with a
    // std::string.
    EXPECT_EQ(p2p->Send(2, 1, "frame", 5, 200), 1);
    // "frame" appears once although it was sent twice, because the busy attempt left nothing
    // behind.
    EXPECT_EQ(board().p2pSent(), (std::vector<std::string>{"start", "frame"}));
    int kind = 0;
    std::string bytes;
    EXPECT_LT(p2p->Receive(2, kind, bytes), 1);
    // Queued without a channel or kind, the message arrives on channel 2, where Receive finds it
    // below.
    board().p2pQueueMessage("ack");
    EXPECT_EQ(p2p->WaitForMessage(300), 2);
    EXPECT_EQ(p2p->Receive(2, kind, bytes), 2);
    EXPECT_EQ(bytes, "ack");
}

// A message has a channel, a kind and its bytes. The test checks that receiving, waiting and the
// list of sent messages keep the channels apart.
TEST_F(Grv4Device, PeerLinkChannelsKeepTheirOwnInboxesAndKinds)
{
    auto* p2p = widget<GRV4P2PCommWidget>(GRV4_WidgetType_P2PComm);
    ASSERT_TRUE(board().p2pQueueMessage(3, 2, "request"));
    // Channel 16 is refused here by a false result, and by Send below with a BadArgument status.
    EXPECT_FALSE(board().p2pQueueMessage(16, 2, "nowhere"));
    // A message nobody takes on channel 3 does not wake a wait for channel 2.
    EXPECT_EQ(p2p->WaitForMessage(20, 2), -3);
    EXPECT_EQ(p2p->WaitForMessage(20, 3), 2);
    // Without a channel the wait is satisfied by a message on a different one, here channel 3, so
    // its success does not promise that a Receive on channel 2 will find something.
    EXPECT_EQ(p2p->WaitForMessage(20), 2);
    int kind = 0;
    std::string bytes;
    EXPECT_LT(p2p->Receive(2, kind, bytes), 1);
    ASSERT_EQ(p2p->Receive(3, kind, bytes), 2);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(bytes, "request");
    // Receive took the only message away, so even the wait without a channel now runs out with -3.
    EXPECT_EQ(p2p->WaitForMessage(20), -3);

    EXPECT_EQ(p2p->Send(2, 1, std::string("frame"), 1000), 1);
    EXPECT_EQ(p2p->Send(2, 2, std::string("answer"), 1000), 1);
    EXPECT_EQ(p2p->Send(16, 2, std::string("nowhere"), 1000), GRV4_Status_BadArgument);
    EXPECT_EQ(p2p->Send(5, 7, std::string("other"), 1000), 1);
    // p2pSent() leaves out the message sent on channel 5, while p2pSentMessages() lists the three
    // accepted ones in sending order with channel and kind. The refused send on channel 16 is in
    // neither.
    EXPECT_EQ(board().p2pSent(), (std::vector<std::string> {"frame", "answer"}));
    EXPECT_EQ(board().p2pSentMessages(),
        (std::vector<grv4sim::P2PMessage> {{2, 1, "frame"}, {2, 2, "answer"}, {5, 7, "other"}}));
    grv4sim::P2PMessage taken;
    ASSERT_TRUE(board().p2pTakeSent(5, taken));
    EXPECT_EQ(taken, (grv4sim::P2PMessage {5, 7, "other"}));
    // Taking a sent message removes it, so a second take from the same channel finds nothing.
    EXPECT_FALSE(board().p2pTakeSent(5, taken));
}

// Reads input 1 first without a signal, then with a dual-link RGB signal in 2048x1080p 25, and
// last after unplugging it.
TEST_F(Grv4Device, SdiInputsReportTheScenarioAndCrop)
{
    auto* sdiin = widget<GRV4SDIInputV2Widget>(GRV4_WidgetType_SDIInput, 0);
    GRV4SDIInputStatus status;
    ASSERT_EQ(sdiin->GetInputStatus(status), 1);
    EXPECT_FALSE(status.valid);
    // Starts at 9, which is neither of the two expected answers, so the 0 and later the 2 must
    // have been written by the call.
    uint32_t inputState = 9;
    sdiin->GetInputState(inputState);
    EXPECT_EQ(inputState, 0u);

    grv4sim::SdiInputSignal signal;
    signal.present = signal.valid = true;
    signal.format = GRV4_VideoFormat_2048x1080p_2500;
    signal.rgb = true;
    signal.map = GRV4_TransportMap_DualLink_4444_10Bit;
    board().setSdiInput(0, signal);
    ASSERT_EQ(sdiin->GetInputStatus(status), 1);
    EXPECT_TRUE(status.hardwarePresent && status.valid && status.vpidPresent && status.vpidValid);
    EXPECT_TRUE(status.videoConfig.IsColorSpaceRGB());
    EXPECT_TRUE(status.sdiTransport.IsTransportDualLink());
    sdiin->GetInputState(inputState);
    EXPECT_EQ(inputState, 2u);

    GRV4SDIInputStatus crop, input;
    // The crop changes the width that follows the input from 2048 to 1920 and keeps the rate.
    // GetCropStatus therefore reports two formats: the cropped one and the one that arrives.
    ASSERT_EQ(sdiin->Set2kVideoCropMode(GRV4_VideoCropMode_Center), 1);
    ASSERT_EQ(sdiin->GetCropStatus(&crop, &input), 1);
    GRV4VideoFormat format = GRV4_VideoFormat_None;
    crop.videoConfig.GetVideoFormat(format);
    EXPECT_EQ(format, GRV4_VideoFormat_1920x1080p_2500);
    input.videoConfig.GetVideoFormat(format);
    EXPECT_EQ(format, GRV4_VideoFormat_2048x1080p_2500);
    // The input status may be left out by passing null, but a call with nowhere to put either
    // result is refused.
    EXPECT_EQ(sdiin->GetCropStatus(&crop, nullptr), 1);
    EXPECT_LT(sdiin->GetCropStatus(nullptr, nullptr), 1);

    board().unplug(0);
    GRV4VideoRate rate = GRV4_VideoRate_Unknown;
    // Without a signal there is no rate to report, so the call has to fail instead of returning an
    // old value.
    EXPECT_LT(sdiin->GetVideoRate(rate), 1);
}

TEST_F(Grv4Device, TimecodeGeneratorJamsRunsAndFollowsItsSource)
{
    auto* tcg = widget<GRV4TimeCodeGenWidget>(GRV4_WidgetType_TimeCodeGen);
    GRV4VideoConfiguration config(GRV4_VideoFormat_1920x1080i_2500);
    ASSERT_EQ(tcg->SetConfiguration(&config), 1);
    // The generator takes its counting rate from the configuration: 1080i at 25 gives 25 frames to
    // a timecode second.
    int fps = 0;
    ASSERT_EQ(tcg->GetFrameRate(fps), 1);
    EXPECT_EQ(fps, 25);

    uint32_t w1 = 0, w2 = 0;
    // Frame 24 is the last of its second at 25 fps, so the first tick after the start must carry
    // into the seconds.
    grv4sim::packTimecode({10, 20, 30, 24}, 25, w1, w2);
    ASSERT_EQ(tcg->SetTimeCode(w1, w2), 1);
    board().tick(3);  // not running: holds
    ASSERT_EQ(tcg->GetTimecode(w1, w2), 1);
    EXPECT_EQ(grv4sim::unpackTimecode(w1, w2), (grv4sim::Timecode{10, 20, 30, 24}));
    tcg->SetRunEnable(true);
    board().tick(2);
    tcg->GetTimecode(w1, w2);
    // From 10:20:30:24 the first tick gives 10:20:31:00 and the second 10:20:31:01. The three
    // ticks before SetRunEnable count for nothing.
    EXPECT_EQ(grv4sim::unpackTimecode(w1, w2), (grv4sim::Timecode{10, 20, 31, 1}));

    // With its source written, it follows the LTC input: the value of the frame before plus the source
    // advance, which is the input's value now.
    board().setLtc({true, grv4sim::Timecode{1, 0, 0, 0}});
    tcg->SetSource(GRV4_TimeCodeGenSource_LTCInput);
    tcg->SetSourceAdvance(1);
    tcg->SetSourceWrite(true, true);
    board().tick(5);
    tcg->GetTimecode(w1, w2);
    // Five ticks after the LTC was set the input is at 1:00:00:05. The generator gets there from
    // the value of the frame before, 4, plus the advance of 1; with no advance it would be one
    // frame behind.
    EXPECT_EQ(grv4sim::unpackTimecode(w1, w2), (grv4sim::Timecode {1, 0, 0, 5}));
    GRV4TimeCodeGenSource source = GRV4_TimeCodeGenSource_Internal;
    tcg->GetSource(source);
    EXPECT_EQ(source, GRV4_TimeCodeGenSource_LTCInput);

    // RP 188 needs a valid SDI input 1.
    auto* anc = widget<GRV4AncExtractorV2Widget>(GRV4_WidgetType_AncExtractor);
    board().setRp188({true, grv4sim::Timecode{5, 0, 0, 0}});
    // Both variables start with values that would be wrong, so the check on present proves that
    // the call wrote its answer.
    bool present = true;
    uint8_t type = 9;
    anc->GetTimecodeStatus(present, type);
    EXPECT_FALSE(present);
    EXPECT_LT(anc->GetTimecode(w1, w2), 1);
}

// The timecode tracks of a sequencer clocked by the output frame: the read track takes the generator's
// value with each captured frame, the write track loads the generator as each played frame goes out.
class Grv4TimecodeTrack : public Grv4Device
{
protected:
    void SetUp() override
    {
        Grv4Device::SetUp();
        tcg = widget<GRV4TimeCodeGenWidget>(GRV4_WidgetType_TimeCodeGen);
        ASSERT_NE(tcg, nullptr);
        GRV4VideoConfiguration config(GRV4_VideoFormat_1920x1080i_2997);
        ASSERT_EQ(tcg->SetConfiguration(&config), 1);
        grv4sim::SdiInputSignal input;
        input.present = input.valid = true;
        input.format = GRV4_VideoFormat_1920x1080i_2997;
        board().setSdiInput(0, input);
        board().setRp188({true, grv4sim::Timecode {1, 0, 0, 0}});
        // Remembers the frame at which the RP 188 started, so that a test can work out the input's
        // timecode for a later frame.
        rp188Frame = board().frameCount();
    }

    // Attaches the generator to a track and brings the sequencer up in a fixed order: track, clock
    // source and queue size are set before Prepare, and Start comes last. The flag chooses between
    // capturing from the generator and playing into it.
    void start(GRV4Track& track, bool capture)
    {
        ASSERT_EQ(track.Initialize(dev), 1);
        ASSERT_EQ(track.AddWidget(tcg), 1);
        ASSERT_EQ(track.SetCaptureMode(capture), 1);
        ASSERT_EQ(seq.Initialize(dev), 1);
        ASSERT_EQ(seq.AddTrack(&track), 1);
        ASSERT_EQ(seq.SetClockSource(GRV4_InterruptSource_VideoOutputFrame), 1);
        ASSERT_EQ(seq.SetQueueSize(8), 1);
        ASSERT_EQ(seq.Prepare(), 1);
        ASSERT_EQ(seq.Start(), 1);
    }

    // Packs at a nominal 30 also for the 59.94 test, since timecode frame numbers stay below 30
    // there and the field flag tells the two halves apart.
    void jam(const grv4sim::Timecode& tc)
    {
        uint32_t w1 = 0, w2 = 0;
        grv4sim::packTimecode(tc, 30, w1, w2);
        ASSERT_EQ(tcg->SetTimeCode(w1, w2), 1);
    }

    grv4sim::Timecode generator()
    {
        uint32_t w1 = 0, w2 = 0;
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_EQ(tcg->GetTimecode(w1, w2), 1);
        return grv4sim::unpackTimecode(w1, w2);
    }

    GRV4TimeCodeGenWidget* tcg = nullptr;
    uint64_t rp188Frame = 0;
    GRV4Sequencer seq {"Sequencer"};
};

// Reads captured frames back in order, first with the generator counting by itself and then with
// it following the RP 188 of the input.
TEST_F(Grv4TimecodeTrack, CapturedFramesCarryTheGeneratorAndNotTheInput)
{
    GRV4TimeCodeReadTrack track;
    start(track, true);
    GRV4TimeCodeReadTrackData data;
    EXPECT_EQ(track.Transfer(data), GRV4_Status_NotReady); // nothing captured yet

    // Counting on its own (the internal source): the frames carry its count, not the input's RP 188.
    jam({10, 0, 0, 0});
    ASSERT_EQ(tcg->SetRunEnable(true), 1);
    // The generator steps before the track takes its value, so after a jam to 10:00:00:00 the two
    // captured frames hold frames 1 and 2, not 0 and 1.
    board().tick(2);
    for (const grv4sim::Timecode& expected :
        {grv4sim::Timecode {10, 0, 0, 1}, grv4sim::Timecode {10, 0, 0, 2}}) {
        ASSERT_EQ(track.Transfer(data), GRV4_Status_Success2);
        EXPECT_EQ(grv4sim::unpackTimecode(data.timecode1, data.timecode2), expected);
    }

    // Following the RP 188 of the input: each frame carries the input's value at that frame.
    ASSERT_EQ(tcg->SetSource(GRV4_TimeCodeGenSource_AncExtractor), 1);
    ASSERT_EQ(tcg->SetSourceAdvance(1), 1);
    ASSERT_EQ(tcg->SetSourceWrite(true, true), 1);
    board().tick(2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(track.Transfer(data), GRV4_Status_Success2);
        // One hour is 108000 frames at 30, and the frames since the RP 188 started are added. With
        // a sequenceTime of rp188Frame + 3 the expected count is 108003, so each value is tied to
        // its own frame and not just to the order of arrival.
        EXPECT_EQ(grv4sim::timecodeToFrames(grv4sim::unpackTimecode(data.timecode1, data.timecode2), 30),
            grv4sim::timecodeToFrames({1, 0, 0, 0}, 30)
                + static_cast<int64_t>(data.sequenceTime - rp188Frame));
    }
}

// Above 30 fps the generator counts two frames to a timecode frame, the second with the field flag, as the
// input's RP 188 does.
TEST_F(Grv4TimecodeTrack, AboveThirtyFramesTheGeneratorCountsFramePairs)
{
    // Replaces the 29.97 configuration from SetUp; the input gets the matching format further
    // down, so that both sides count in pairs.
    GRV4VideoConfiguration config(GRV4_VideoFormat_1920x1080p_5994);
    ASSERT_EQ(tcg->SetConfiguration(&config), 1);
    jam({10, 0, 0, 0});
    ASSERT_EQ(tcg->SetRunEnable(true), 1);
    // From 10:00:00:00 the ticks give frame 0 with the field flag, frame 1 without it, and frame 1
    // with it.
    board().tick(3);
    grv4sim::Timecode expected {10, 0, 0, 1};
    expected.field = true;
    EXPECT_EQ(generator(), expected);

    grv4sim::SdiInputSignal input;
    input.present = input.valid = true;
    input.format = GRV4_VideoFormat_1920x1080p_5994;
    board().setSdiInput(0, input);
    ASSERT_EQ(tcg->SetSource(GRV4_TimeCodeGenSource_AncExtractor), 1);
    ASSERT_EQ(tcg->SetSourceAdvance(1), 1);
    ASSERT_EQ(tcg->SetSourceWrite(true, true), 1);
    auto* anc = widget<GRV4AncExtractorV2Widget>(GRV4_WidgetType_AncExtractor);
    // Two ticks meet both halves of a pair, with and without the field flag, and the generator
    // must agree with the extractor on each.
    for (int i = 0; i < 2; ++i) {
        board().tick();
        uint32_t w1 = 0, w2 = 0;
        ASSERT_EQ(anc->GetTimecode(w1, w2), 1);
        EXPECT_EQ(generator(), grv4sim::unpackTimecode(w1, w2)) << i;
    }
}

TEST_F(Grv4TimecodeTrack, PlayedFramesLoadTheGeneratorAsTheyGoOut)
{
    // With counting and source following both switched off, the track is the only thing left that
    // can change the generator.
    ASSERT_EQ(tcg->SetRunEnable(false), 1);
    ASSERT_EQ(tcg->SetSourceWrite(false, false), 1);
    // A value that is in none of the played frames, so a load that comes too early would be seen.
    jam({9, 0, 0, 0});
    GRV4TimeCodeWriteTrack track;
    start(track, false);
    // Frames in any order, as cue, rewind and step play them; a drop-frame value keeps its flag.
    const std::vector<grv4sim::Timecode> played {
        {2, 0, 0, 0}, {1, 59, 59, 29}, {5, 0, 0, 10}, {3, 10, 0, 2, true}};
    // The four frames are handed over before the first tick and fit into the queue of 8 set by
    // start().
    for (const grv4sim::Timecode& tc : played) {
        GRV4TimeCodeWriteTrackData data;
        grv4sim::packTimecode(tc, 30, data.timecode1, data.timecode2);
        ASSERT_EQ(track.Transfer(data), 1);
    }
    EXPECT_EQ(generator(), (grv4sim::Timecode {9, 0, 0, 0})); // nothing out yet
    for (const grv4sim::Timecode& tc : played) {
        board().tick();
        // One queued frame goes out per tick, and the whole timecode is compared, so the
        // drop-frame flag of the last one counts as well.
        EXPECT_EQ(generator(), tc);
    }
    // Nothing more to play (pause, still): it holds the last frame's value.
    board().tick(3);
    EXPECT_EQ(generator(), played.back());
}

// The backlight reads -1 until it is first set. A refused level, here 16, must leave the earlier
// 14 in place.
TEST_F(Grv4Device, BootWidgetGivesTheProductIdAndKeepsTheBacklight)
{
    auto* boot = widget<GRV4MirexNovaBootWidget>(GRV4_WidgetType_MirexNovaBoot);
    uint32_t id = 0;
    ASSERT_EQ(boot->GetProductID(id), 1);
    EXPECT_EQ(id, grv4sim::kDefaultProductId);
    EXPECT_EQ(board().lcdIntensity(), -1);
    EXPECT_EQ(boot->SetLCDIntensity(14), 1);
    EXPECT_EQ(board().lcdIntensity(), 14);
    EXPECT_LT(boot->SetLCDIntensity(16), 1);
    EXPECT_EQ(board().lcdIntensity(), 14);
}

TEST_F(Grv4Device, ScenarioFileSetsInputsAndClock)
{
    const std::string path = testing::TempDir() + "/grv4_scenario_" + std::to_string(::getpid()) + ".json";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The second input is given as present but not valid, while the first leaves "valid" out and
    // so shows that it defaults to true.
    std::fputs(R"({"sdi": [{"format": 29}, {"format": 29, "valid": false}], "productId": 3221225473,
                   "reference": {"format": 19}, "ltc": {"start": "10:00:00:00"}, "ringSize": 4,
                   "hardwareState": "disable", "failures": [{"call": "dma.Transfer", "status": -5, "count": 1}],
                   "removedWidgets": [[20, 0]], "otherClassWidgets": [[76, 0]]})",
        f);
    std::fclose(f);
    std::string error;
    ASSERT_TRUE(board().loadScenario(path, &error)) << error;
    EXPECT_TRUE(board().sdiInput(0).valid);
    EXPECT_TRUE(board().sdiInput(1).present);
    EXPECT_FALSE(board().sdiInput(1).valid);
    EXPECT_EQ(board().proResRingSize(), 4);
    auto* ltc = widget<GRV4LTCIOWidget>(GRV4_WidgetType_LTCIO);
    uint32_t w1 = 0, w2 = 0;
    ASSERT_EQ(ltc->GetTimecode(w1, w2), 1);
    EXPECT_EQ(grv4sim::unpackTimecode(w1, w2).hours, 10);
    EXPECT_EQ(dev->GetHardwareState(), GRV4_HardwareState_Disable);
    // The scenario lists widgets as pairs of type number and index: 20 is the register widget,
    // which is gone, and 76 is the boot widget, which is there as another class and so narrows to
    // null.
    EXPECT_EQ(dev->GetWidget(GRV4_WidgetType_RegisterIO, 0), nullptr);
    EXPECT_EQ(widget<GRV4MirexBootWidget>(GRV4_WidgetType_MirexNovaBoot), nullptr);
    board().clearFailures();
    board().reset();
    // The handle is opened again after the reset, before widgets are fetched through it.
    ASSERT_EQ(dev->Open(), 2);

    // The assignment to f happens while the arguments are evaluated, so the file is open before
    // fputs writes to it; mode "w" also drops the text of the scenario before.
    std::fputs(R"({"productId": 3221225473})", f = std::fopen(path.c_str(), "w"));
    std::fclose(f);
    ASSERT_TRUE(board().loadScenario(path, &error)) << error;
    uint32_t id = 0;
    // 3221225473 is 0xC0000001, which is above the largest signed 32-bit value and must still come
    // through whole.
    ASSERT_EQ(widget<GRV4MirexBootWidget>(GRV4_WidgetType_MirexNovaBoot)->GetProductID(id), 1);
    EXPECT_EQ(id, 0xC0000001u);
    // This scenario does not mention the hardware state, so it is back at enable and the "disable"
    // of the first file has not survived the reset.
    EXPECT_EQ(dev->GetHardwareState(), GRV4_HardwareState_Enable);

    // A refused file changes nothing.
    for (const char* refused :
        {R"({"sdi": [{"format": 57}]})", R"({"sdi": [{"format": 29}], "hardwareState": "off"})",
            R"({"sdi": [{"format": 29}], "failures": [{"status": -1}]})",
            R"({"sdi": [{"format": 29}], "removedWidgets": [[76]]})",
            // Clock speeds the clock thread could not keep (holding the board for ever) or convert.
            R"({"sdi": [{"format": 29}], "clock": {"mode": "realtime", "speed": 1e6}})",
            R"({"sdi": [{"format": 29}], "clock": {"mode": "realtime", "speed": 1e-300}})",
            R"({"sdi": [{"format": 29}], "clock": {"mode": "realtime", "speed": 0}})",
            R"({"sdi": [{"format": 29}], "clock": {"mode": "realtime", "speed": "fast"}})",
            // Product ids that are no 32-bit word.
            R"({"sdi": [{"format": 29}], "productId": -60})",
            R"({"sdi": [{"format": 29}], "productId": 4294967296})"}) {
        std::fputs(refused, f = std::fopen(path.c_str(), "w"));
        std::fclose(f);
        EXPECT_FALSE(board().loadScenario(path, &error)) << refused;
        // In the rows with a bad clock, product id or list, the sdi entry is fine by itself. Input
        // 1 staying invalid shows that the file is judged as a whole before anything is applied.
        // 4294967296 is 2 to the power of 32, one more than a 32-bit word can hold.
        EXPECT_FALSE(board().sdiInput(0).valid) << refused;
    }
    std::remove(path.c_str());
}

TEST(Scenarios, ShippedScenarioFilesLoad)
{
    for (const char* name : {"capture-1080p2997.json", "quad-2160p25-rgb.json", "no-input.json", "demo-1080i2997.json",
                             "quad-2160p5994.json", "quad-2160p2997.json"}) {
        // Gives each file a fresh board, so that nothing set by the one before can help it or get
        // in its way.
        board().reset();
        std::string error;
        EXPECT_TRUE(board().loadScenario(std::string(ZEL_SOURCE_DIR) + "/platform/grv4/scenarios/" + name, &error))
            << name << ": " << error;
    }
    // Only the last file of the list is still loaded at this point, so this looks at the clock
    // mode it set; changing the order of the list changes what is checked.
    EXPECT_EQ(board().clockMode(), grv4sim::ClockMode::RealTime);
    // There is no fixture here to clean up, so the test itself has to stop the running clock for
    // the tests after it.
    board().reset();
    EXPECT_EQ(board().clockMode(), grv4sim::ClockMode::Manual);
}

} // namespace
