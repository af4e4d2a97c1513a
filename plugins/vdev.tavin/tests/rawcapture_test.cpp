// Raw capture's frame ring and clip messages on the simulated peer link, and the link's watcher thread.
#include "boardfixture.h"

#include "p2pthread.h"
#include "rawcapture.h"

#include "grv4device.h"
#include "grv4widgets.h"

#include "msgschema/grv4tandemrecord.pb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <array>
#include <cstdio>

namespace tr = zel::grv4tandemrecord;
using grv4sim::board;

namespace {

// Declared in ascending order, which the permutation test relies on to start from the first
// ordering.
enum Part { Video, Audio, Anc };

// Runs a RawCapture against the simulated board: report() and frame() feed it DMA notices, and
// sent() reads back what reached the peer link. Only the link widget is taken from the opened
// device.
class RawCaptureTest : public tavintest::BoardTest
{
protected:
    void SetUp() override
    {
        // The base goes first, as the factory calls below need the simulated board. A failed
        // ASSERT here skips the test body, but gtest still runs TearDown.
        BoardTest::SetUp();
        GRV4DeviceFactory factory;
        ASSERT_GE(factory.FindLocalDevices(), 1);
        ASSERT_GE(factory.CreateLocalDevice(0, handle), 1);
        ASSERT_GE(handle->Open(), 1);
        device.p2p = dynamic_cast<GRV4P2PCommWidget*>(handle->GetWidget(GRV4_WidgetType_P2PComm, 0));
        ASSERT_NE(device.p2p, nullptr);
        capture = std::make_unique<RawCapture>();
        capture->Init(&device);
    }

    void TearDown() override
    {
        // Reverse of SetUp: the capture uses the link widget, which belongs to the device, so it
        // must be gone before the device is released.
        capture.reset();
        device.p2p = nullptr;
        GRV4DeviceFactory factory;
        factory.ReleaseDevice(handle);
        BoardTest::TearDown();
    }

    // One part of frame `key`; addresses tell the parts and frames apart.
    void report(quint32 key, Part part)
    {
        switch (part) {
        case Video:
            // For key 5 the video address is 0x1005. Near the top of the range the sum wraps in 32
            // bits: 0xFFFFFFFC gives 0xFFC.
            capture->BayerDataReadyForDMA(key, 0x1000 + key, 4096);
            break;
        case Audio:
            // Head address and length come first, then the tail's; the tail address is the same
            // for each frame.
            capture->AudioDataReadyForDMA(key, 0x2000 + key, 800, 0x3000, 8);
            break;
        case Anc:
            capture->AncillaryDataReadyForDMA(key, 0x4000 + key, 64, 0x5000 + key, 32);
            break;
        }
    }

    void frame(quint32 key)
    {
        // Anc comes last, so its report is the one that completes the frame.
        for (Part part : {Video, Audio, Anc})
            report(key, part);
    }

    std::vector<tr::BaseMessage> sent() const
    {
        std::vector<tr::BaseMessage> messages;
        for (const std::string& bytes : board().p2pSent()) {
            tr::BaseMessage base;
            // A message that can't be parsed fails the test but is still added, so indexes keep
            // matching the order of sending.
            EXPECT_TRUE(base.ParseFromString(bytes));
            messages.push_back(base);
        }
        return messages;
    }

    std::vector<quint32> sentFrameNumbers() const
    {
        std::vector<quint32> numbers;
        for (const tr::BaseMessage& base : sent())
            if (base.HasExtension(tr::new_frame))
                numbers.push_back(base.GetExtension(tr::new_frame).frame_number());
        return numbers;
    }

    // Filled in by the factory in SetUp and handed back to it in TearDown; tests don't delete it.
    GRV4Device* handle = nullptr;
    std::unique_ptr<RawCapture> capture;
};

TEST_F(RawCaptureTest, AFrameIsSentOnceWhenItsThirdPartArrivesInAnyOrder)
{
    // next_permutation stops after the last ordering, so only a sorted start visits all six.
    std::array<Part, 3> order {Video, Audio, Anc};
    quint32 key = 5;
    do {
        // Empties the list of sent messages, so each round can expect exactly one.
        board().reset();
        report(key, order[0]);
        report(key, order[1]);
        EXPECT_TRUE(board().p2pSent().empty());
        report(key, order[2]);
        const std::vector<tr::BaseMessage> messages = sent();
        ASSERT_EQ(messages.size(), 1u);
        ASSERT_TRUE(messages[0].HasExtension(tr::new_frame));
        const tr::NewFrameMessage& msg = messages[0].GetExtension(tr::new_frame);
        EXPECT_EQ(msg.frame_number(), key);
        EXPECT_EQ(msg.video_dma_addr(), 0x1000 + key);
        EXPECT_EQ(msg.video_dma_length(), 4096u);
        EXPECT_EQ(msg.audio_head_dma_addr(), 0x2000 + key);
        EXPECT_EQ(msg.audio_tail_dma_length(), 8u);
        EXPECT_EQ(msg.anc_f2_dma_addr(), 0x5000 + key);
        EXPECT_FALSE(msg.has_clip_name());
        // Keys run from 5 to 10, each newer than the frame sent before it; an older one would not
        // be sent.
        key += 1;
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(RawCaptureTest, ReusingASlotDropsTheIncompleteFrameAndMovesTheReadPosition)
{
    report(5, Video);
    // 37 is 5 + 32 and lands in the same slot, pushing out frame 5, which has only its video.
    report(37, Audio);
    EXPECT_EQ(capture->slotKey(5), 37u);
    // The read position moves just past the dropped frame 5. Frames 6 to 36 never arrive, yet they
    // don't hold back 37 once its other two parts are in.
    EXPECT_EQ(capture->readIndex(), 6u);
    report(37, Video);
    report(37, Anc);
    EXPECT_EQ(sentFrameNumbers(), std::vector<quint32>({37}));
}

TEST_F(RawCaptureTest, FramesKeepFlowingWhenTheSequenceTimeWraps)
{
    // A plain comparison would take 0 for older than 0xFFFFFFFE and stop sending there, so frame
    // order has to be judged across the wrap.
    for (quint32 key : {0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu, 0u, 1u, 2u})
        frame(key);
    EXPECT_EQ(sentFrameNumbers(), std::vector<quint32>({0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu, 0u, 1u, 2u}));
    // A frame older than the last one sent never goes.
    frame(1);
    // Frame 2 was the last one sent, so a complete frame 1 leaves the count at six.
    EXPECT_EQ(sentFrameNumbers().size(), 6u);
}

TEST_F(RawCaptureTest, ABusyLinkDropsFramesForOneSecond)
{
    board().setP2PBusy(1);
    // Both frames are complete, but they are dropped rather than queued: the final list holds 3
    // and 4 only.
    frame(1);
    frame(2);
    EXPECT_TRUE(board().p2pSent().empty());
    // Outlasts the one-second pause by 100 ms; with a shorter sleep frame 3 would be dropped too.
    QThread::msleep(1100);
    frame(3);
    frame(4);
    EXPECT_EQ(sentFrameNumbers(), std::vector<quint32>({3, 4}));
}

TEST_F(RawCaptureTest, ClipMessagesCarryNamesAndSequenceNumbers)
{
    capture->NameClip(QStringLiteral("A001C002"), QStringLiteral("A001")); // no StartClip: ignored
    capture->EndClip(); // sequence 0, nothing sent
    EXPECT_TRUE(logged(QStringLiteral("RawCapture - end clip with no name")));
    EXPECT_TRUE(board().p2pSent().empty());

    capture->StartClip();
    // Sends nothing itself: the name goes out with the next frame and the clip's end. So the
    // start, the frame and the end take sequence numbers 1, 2 and 3.
    capture->NameClip(QStringLiteral("A001C003"), QStringLiteral("A001"));
    frame(10);
    capture->EndClip();
    const std::vector<tr::BaseMessage> messages = sent();
    ASSERT_EQ(messages.size(), 3u);
    ASSERT_TRUE(messages[0].HasExtension(tr::start_clip));
    EXPECT_EQ(messages[0].GetExtension(tr::start_clip).sequence_number(), 1u);
    const tr::NewFrameMessage& msg = messages[1].GetExtension(tr::new_frame);
    EXPECT_EQ(msg.sequence_number(), 2u);
    EXPECT_EQ(msg.clip_name(), "A001C003");
    EXPECT_EQ(msg.reel_no(), "A001");
    ASSERT_TRUE(messages[2].HasExtension(tr::end_clip));
    EXPECT_EQ(messages[2].GetExtension(tr::end_clip).sequence_number(), 3u);
    EXPECT_EQ(messages[2].GetExtension(tr::end_clip).clip_name(), "A001C003");

    // After the end the frames carry no name.
    frame(11);
    EXPECT_FALSE(sent().back().GetExtension(tr::new_frame).has_clip_name());
}

TEST_F(RawCaptureTest, NothingHappensAfterShutdown)
{
    // Two parts are already held, so without the shutdown the Anc report below would complete the
    // frame and send it.
    report(3, Video);
    report(3, Audio);
    capture->Shutdown();
    report(3, Anc);
    capture->StartClip();
    capture->NameClip(QStringLiteral("A001C001"), QStringLiteral("A001"));
    capture->EndClip();
    capture->SendInt();
    EXPECT_TRUE(board().p2pSent().empty());
}

TEST_F(RawCaptureTest, SentBytesDecodeAsExtension103)
{
    frame(42);
    ASSERT_EQ(board().p2pSent().size(), 1u);
    const QString path = dir.filePath(QStringLiteral("frame.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written with an explicit length, as serialized messages can contain zero bytes. The file
    // must be closed before protoc reads it, or data could still sit in the buffer.
    const std::string bytes = board().p2pSent()[0];
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();

    QProcess protoc;
    protoc.setStandardInputFile(path);
    // Decodes without the schema, so the output shows the field numbers actually on the wire: 103
    // for the extension and 4 for the frame number. Renumbering either breaks this test even if
    // both sides of the C++ code still agree.
    protoc.start(QStringLiteral("protoc"), {QStringLiteral("--decode_raw")});
    // Also false when protoc can't be started, hence the hint in the message.
    ASSERT_TRUE(protoc.waitForFinished(30000)) << "protoc is needed";
    const QString text = QString::fromUtf8(protoc.readAllStandardOutput());
    EXPECT_TRUE(text.startsWith(QStringLiteral("103 {"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4: 42"))) << text.toStdString();
}

TEST_F(RawCaptureTest, TheLinkThreadDeliversArrivedMessages)
{
    // Taken through the link watcher and the queued ReceiveInt: the journal shows the successful Receive.
    board().p2pQueueMessage("peer answer");
    const auto received = [] {
        for (const std::string& line : board().journalLines())
            if (line.find("Receive") != std::string::npos && line.find("= 2") != std::string::npos)
                return true;
        return false;
    };
    QDeadlineTimer deadline(10000);
    // The queued ReceiveInt runs only while this thread processes events, so a plain sleep would
    // never see the message. The deadline turns a lost message into a failure instead of a hang.
    while (!received() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(received());
}

// ---- the link watcher on its own

class P2PThreadTest : public tavintest::BoardTest
{
};

TEST_F(P2PThreadTest, AnIdleLinkIsPolledWithBothSignalsInOrder)
{
    P2PThread thread(0);
    std::vector<char> order;
    QObject receiver;
    // With `receiver` as context, a signal from another thread is queued to this one and handled
    // in processEvents, so `order` needs no lock.
    QObject::connect(&thread, &P2PThread::p2pSend, &receiver, [&] { order.push_back('s'); });
    QObject::connect(&thread, &P2PThread::p2pReceive, &receiver, [&] { order.push_back('r'); });
    thread.enable();
    QDeadlineTimer deadline(10000);
    while (order.size() < 4 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    thread.disable();
    ASSERT_GE(order.size(), 4u);
    // Two full rounds, send before receive in each. More signals may have come in by now, so only
    // the first four are compared.
    EXPECT_EQ(std::vector<char>(order.begin(), order.begin() + 4), std::vector<char>({'s', 'r', 's', 'r'}));
}

TEST_F(P2PThreadTest, AFailingWaitIsRetriedWithoutSignals)
{
    board().injectFailure("WaitForInterrupts", GRV4_Status_Failure);
    P2PThread thread(0);
    // Connected without a context object, the lambdas run directly in the emitting thread. That is
    // why the counter is atomic, and why signals count although no events are processed during the
    // sleep.
    std::atomic<int> emitted {0};
    QObject::connect(&thread, &P2PThread::p2pSend, [&] { ++emitted; });
    QObject::connect(&thread, &P2PThread::p2pReceive, [&] { ++emitted; });
    thread.enable();
    QThread::msleep(500);
    // The thread is stopped before the failure is cleared; the other way round, a wait could
    // succeed and emit.
    thread.disable();
    EXPECT_EQ(emitted, 0);
    board().clearFailures();
}

TEST_F(P2PThreadTest, ABoardThatDoesNotOpenEndsTheThread)
{
    // Set before enable(), so that the thread's own attempt to open the board fails.
    board().injectFailure("Open", GRV4_Status_Failure);
    P2PThread thread(0);
    thread.enable();
    EXPECT_TRUE(logged(QStringLiteral("Failed to initialize")));
    EXPECT_TRUE(logged(QStringLiteral("Device open failed with 0")));
    // Called although the thread has already given up, so disable() has to cope with a thread that
    // ended by itself.
    thread.disable();
    board().clearFailures();
}

} // namespace

int main(int argc, char** argv)
{
    // Queued signals and processEvents need an application object, so this program has its own
    // main and keeps `app` alive until all tests have run.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
