// Capture and playback on the simulated board: frame clock, interrupts on several handles, ProRes pictures
// that decode to their frame number, audio counters, timecode and ancillary packets consistent per tick.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using grv4sim::board;

constexpr GRV4VideoFormat kFormat = GRV4_VideoFormat_1920x1080p_2997;
constexpr unsigned kAudioCapacity = 3072000;

// A capture rig as the board object builds it: encoder, audio ring, ancillary extractor and the main
// sequencer with its ProRes, timecode, audio and ancillary tracks.
class CaptureRig : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        board().setProResRingSize(8);
        grv4sim::SdiInputSignal signal;
        signal.present = signal.valid = true;
        signal.format = kFormat;
        board().setSdiInput(0, signal);
        board().setRp188({true, grv4sim::Timecode{1, 0, 0, 0}});
        board().setLtc({true, grv4sim::Timecode{10, 0, 0, 0}});
        // Each frame also carries a packet naming its frame count.
        board().setAncScript([](uint64_t frame) {
            grv4sim::AncPacket packet;
            packet.did = 0x41;
            packet.sdid = 0x07;
            packet.data = {static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)};
            return std::vector<grv4sim::AncPacket>{packet};
        });

        ASSERT_EQ(factory.FindLocalDevices(), 2);
        ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
        ASSERT_EQ(dev->Open(), 2);
        encoder = dynamic_cast<GRV4ProResEncoderWidget*>(dev->GetWidget(GRV4_WidgetType_ProResEncoder, 0));
        auto* audbuf = dynamic_cast<GRV4AudioBufferWidget*>(dev->GetWidget(GRV4_WidgetType_AudioBuffer, 0));
        auto* anc = dynamic_cast<GRV4AncExtractorV2Widget*>(dev->GetWidget(GRV4_WidgetType_AncExtractor, 0));
        auto* syncgen = dynamic_cast<GRV4SyncGeneratorWidget*>(dev->GetWidget(GRV4_WidgetType_SyncGenerator, 0));
        auto* tcg = dynamic_cast<GRV4TimeCodeGenWidget*>(dev->GetWidget(GRV4_WidgetType_TimeCodeGen, 0));
        ASSERT_TRUE(encoder && audbuf && anc && syncgen && tcg);

        GRV4VideoConfiguration config(kFormat);
        ASSERT_EQ(syncgen->SetConfiguration(&config), 1);
        GRV4ProResCodecConfiguration codec;
        codec.SetVideoFormat(kFormat);
        codec.SetCodecQuality(2);  // 422 HQ
        ASSERT_EQ(encoder->SetConfiguration(&codec), 1);
        ASSERT_EQ(encoder->SetEncodeEnable(true), 1);
        GRV4RingBufferConfiguration ring;
        ring.SetDefaultFormat(GRV4_AudioFormat_16Channel_48kHz, GRV4_SampleFormat_1Sample_32Bit);
        ring.SetRingBufferSize(0xEA6000);
        ring.SetCaptureBufferAddress(1228800);
        ASSERT_EQ(audbuf->SetConfiguration(&ring), 1);
        ASSERT_EQ(audbuf->SetAudioSource(5), 1);
        GRV4AncBufferConfiguration ancConfig;
        ancConfig.SetBufferBaseAddress(0x1000000);
        ancConfig.SetBufferSize(0x10000);
        ASSERT_EQ(anc->SetConfiguration(&ancConfig), 1);
        ASSERT_EQ(anc->EnableExtraction(), 1);
        ASSERT_EQ(tcg->SetSource(GRV4_TimeCodeGenSource_AncExtractor), 1);

        seq = std::make_unique<GRV4Sequencer>("Sequencer");
        ASSERT_EQ(seq->Initialize(dev), 1);
        ASSERT_EQ(prores.Initialize(dev), 1);
        prores.AddWidget(encoder);
        prores.SetCaptureMode(true);
        ASSERT_EQ(seq->AddTrack(&prores), 1);
        ASSERT_EQ(timecode.Initialize(dev), 1);
        timecode.AddWidget(tcg);
        ASSERT_EQ(seq->AddTrack(&timecode), 1);
        ASSERT_EQ(audio.Initialize(dev), 1);
        audio.AddWidget(audbuf);
        audio.SetCaptureMode(true);
        audio.SetSyncTolerance(20000);
        ASSERT_EQ(seq->AddTrack(&audio), 1);
        ASSERT_EQ(ancillary.Initialize(dev), 1);
        ancillary.AddWidget(anc);
        ASSERT_EQ(seq->AddTrack(&ancillary), 1);
        seq->SetClockSource(GRV4_InterruptSource_VideoOutputFrame);
        seq->SetClockRate(config.GetVideoFrameRateScale(), config.GetVideoFrameRateDuration());
        seq->SetQueueSize(24);
        ASSERT_EQ(seq->Prepare(), 1);
        ASSERT_EQ(seq->Start(), 1);
    }

    void TearDown() override
    {
        board().setClockMode(grv4sim::ClockMode::Manual);
        if (seq) {
            seq->Stop();
            seq->Release();
        }
        seq.reset();
        if (dev)
            factory.ReleaseDevice(dev);
    }

    std::string transferProRes(unsigned& bufferNumber, uint64_t& tick)
    {
        unsigned max = 0;
        EXPECT_EQ(encoder->GetMaxFrameSize(max), 1);
        std::string frame(max * 130 / 100, '\0');
        GRV4FrameTrackBuffer buffer(frame.data(), static_cast<unsigned>(frame.size()), 0);
        EXPECT_EQ(prores.Transfer(buffer), 1);
        bufferNumber = buffer.bufferNumber;
        tick = buffer.sequenceTime;
        frame.resize(buffer.transferSize);
        return frame;
    }

    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    GRV4ProResEncoderWidget* encoder = nullptr;
    std::unique_ptr<GRV4Sequencer> seq;
    GRV4ProResEncoderTrack prores;
    GRV4TimeCodeReadTrack timecode;
    GRV4AudioTrack audio;
    GRV4AncExtractorTrack ancillary;
};

TEST_F(CaptureRig, ThreeHandlesSeeTheClockAndTheTracksAgreePerTick)
{
    // Two more handles wait for the output frame interrupt, as the VBI and peer-link threads do.
    GRV4Device* vbi = nullptr;
    GRV4Device* peer = nullptr;
    ASSERT_EQ(factory.CreateLocalDevice(0, vbi), 2);
    ASSERT_EQ(factory.CreateLocalDevice(0, peer), 2);
    ASSERT_EQ(vbi->Open(), 2);
    ASSERT_EQ(peer->Open(), 2);
    EXPECT_EQ(board().openHandles(), 3);
    std::vector<int> interrupts(3, 0);
    auto waiter = [&](GRV4Device* device, int slot) {
        auto* irq = dynamic_cast<GRV4InterruptIO*>(device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
        for (int i = 0; i < 10 && irq; ++i)
            interrupts[slot] += irq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 2000) == 1;
    };
    board().setClockMode(grv4sim::ClockMode::RealTime, 8.0);
    std::thread a(waiter, dev, 0), b(waiter, vbi, 1), c(waiter, peer, 2);
    a.join();
    b.join();
    c.join();
    board().setClockMode(grv4sim::ClockMode::Manual);
    EXPECT_EQ(interrupts, (std::vector<int>{10, 10, 10}));
    ASSERT_GE(prores.FrameReady(0), 10);

    const uint64_t ringSize = static_cast<uint64_t>(board().proResRingSize());
    uint64_t sampleCounter = 0;
    bool firstAudio = true;
    std::vector<uint32_t> audioBuffer(kAudioCapacity / 4);
    for (int k = 0; k < 10; ++k) {
        ASSERT_GE(timecode.FrameReady(0), 1);
        ASSERT_GE(audio.FrameReady(0), 1);
        ASSERT_GE(ancillary.FrameReady(0), 1);

        unsigned bufferNumber = 0;
        uint64_t tick = 0;
        const std::string frame = transferProRes(bufferNumber, tick);
        ASSERT_GE(frame.size(), 8u);
        const uint32_t sizeField = static_cast<uint8_t>(frame[0]) << 24 | static_cast<uint8_t>(frame[1]) << 16 |
                                   static_cast<uint8_t>(frame[2]) << 8 | static_cast<uint8_t>(frame[3]);
        EXPECT_EQ(sizeField, frame.size());  // the size header the capture path checks
        EXPECT_EQ(frame.substr(4, 4), "icpf");

        GRV4TimeCodeReadTrackData tc;
        EXPECT_GE(timecode.Transfer(tc), 1);
        GRV4AudioTrackTransfer sound(audioBuffer.data(), kAudioCapacity, kAudioCapacity);
        ASSERT_EQ(audio.Transfer(sound), 1);
        std::vector<uint8_t> ancBytes(65536);
        GRV4AncTrackBuffer anc(ancBytes.data(), 65536, 0, 0);
        ASSERT_EQ(ancillary.Transfer(anc), 1);

        // One tick, one frame on every track.
        EXPECT_EQ(tc.sequenceTime, tick);
        EXPECT_EQ(sound.sequenceTime, tick);
        EXPECT_EQ(anc.sequenceTime, tick);

        // Timecode runs from the RP 188 start with the frame clock.
        const grv4sim::Timecode read = grv4sim::unpackTimecode(tc.timecode1, tc.timecode2);
        EXPECT_EQ(grv4sim::timecodeToFrames(read, 30), grv4sim::timecodeToFrames({1, 0, 0, 0}, 30) + static_cast<int64_t>(tick));

        // Audio: the 29.97 cadence and a per-channel counter continuing sample by sample.
        const unsigned samples = sound.bytesTransferred / 64;
        EXPECT_TRUE(samples == 1601 || samples == 1602) << samples;
        EXPECT_EQ(sound.segment1Size + sound.segment2Size, sound.bytesTransferred);
        if (firstAudio)
            sampleCounter = audioBuffer[0] >> 8;
        firstAudio = false;
        for (unsigned s = 0; s < samples; s += 97)
            for (unsigned ch = 0; ch < 16; ch += 5)
                ASSERT_EQ(audioBuffer[s * 16 + ch], grv4sim::audioCounterSample(sampleCounter + s, ch));
        sampleCounter += samples;

        // Ancillary: the ATC packet carries the same timecode, the scripted packet the same tick.
        GRV4AncillaryList list;
        list.AddReceivedAncillaryData(ancBytes.data(), anc.bytesReceived);
        ASSERT_EQ(list.ParseAllAncillaryData(), 2);
        ASSERT_EQ(list.GetAncillaryDataList().size(), 2u);
        auto* atc = dynamic_cast<GRV4AncillaryData_Timecode_ATC*>(list.GetAncillaryDataList()[0]);
        ASSERT_NE(atc, nullptr);
        EXPECT_EQ(atc->GetAncillaryDataType(), GRV4AncillaryData::GRV4AncillaryData_Timecode_ATC);
        uint8_t ht, hu, mt, mu, st, su, ft, fu;
        atc->GetTimeDigits(ht, hu, mt, mu, st, su, ft, fu);
        EXPECT_EQ(ht * 10 + hu, read.hours);
        EXPECT_EQ(ft * 10 + fu, read.frames);
        const auto& payload = list.GetAncillaryDataList()[1]->GetPayload();
        ASSERT_EQ(payload.size(), 2u);
        EXPECT_EQ((payload[0] << 8 | payload[1]), static_cast<int>(tick & 0xFFFF));

        // The picture carries the frame count (modulo the ring of pre-encoded frames).
        bool decoded = false;
        EXPECT_EQ(grv4sim::decodeProResFrameNumber(frame.data(), frame.size(), decoded),
                  static_cast<int64_t>(tick % ringSize));
        EXPECT_TRUE(decoded);
    }
    factory.ReleaseDevice(vbi);
    factory.ReleaseDevice(peer);
}

// Wraps raw ProRes frames in a QuickTime file so that the ffmpeg program can read them.
bool writeMov(const std::string& path, const std::vector<std::string>& frames, int width, int height)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mov", path.c_str()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_PRORES;
    stream->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'h');
    stream->codecpar->width = width;
    stream->codecpar->height = height;
    stream->time_base = AVRational{1001, 30000};
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(frames[i].size()));
        std::memcpy(packet->data, frames[i].data(), frames[i].size());
        packet->stream_index = 0;
        packet->pts = packet->dts = av_rescale_q(static_cast<int64_t>(i), AVRational{1001, 30000}, stream->time_base);
        packet->duration = av_rescale_q(1, AVRational{1001, 30000}, stream->time_base);
        packet->flags |= AV_PKT_FLAG_KEY;
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_free(&packet);
    }
    ok = ok && av_write_trailer(out) >= 0;
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

TEST_F(CaptureRig, CapturedProResDecodesWithFfmpegToItsFrameNumber)
{
    board().tick(5);
    std::vector<std::string> frames;
    std::vector<uint64_t> ticks;
    for (int i = 0; i < 5; ++i) {
        unsigned bufferNumber = 0;
        uint64_t tick = 0;
        frames.push_back(transferProRes(bufferNumber, tick));
        ticks.push_back(tick);
        EXPECT_EQ(bufferNumber, static_cast<unsigned>(i));
    }
    const std::string path = testing::TempDir() + "/grv4_prores_" + std::to_string(::getpid()) + ".mov";
    ASSERT_TRUE(writeMov(path, frames, 1920, 1080));
    const std::string command = "ffmpeg -v error -i " + path + " -f rawvideo -pix_fmt gray -";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << "ffmpeg is needed";
    std::vector<uint8_t> gray(1920 * 1080);
    std::vector<int64_t> numbers;
    while (std::fread(gray.data(), 1, gray.size(), pipe) == gray.size())
        numbers.push_back(grv4sim::readBarCodeGray(gray.data(), 1920, 1080, 1920));
    EXPECT_EQ(::pclose(pipe), 0);
    std::remove(path.c_str());
    std::vector<int64_t> expected;
    for (uint64_t tick : ticks)
        expected.push_back(static_cast<int64_t>(tick % static_cast<uint64_t>(board().proResRingSize())));
    EXPECT_EQ(numbers, expected);
}

TEST_F(CaptureRig, EncoderOffGivesEmptyTransfersAndOverflowDropsOldestFrames)
{
    board().tick(2);
    ASSERT_EQ(encoder->SetEncodeEnable(false), 1);
    unsigned bufferNumber = 0;
    uint64_t tick = 0;
    EXPECT_TRUE(transferProRes(bufferNumber, tick).empty());

    board().tick(30);  // more than the 24-frame queue
    GRV4SequencerStatus status;
    ASSERT_EQ(seq->GetStatus(status), 1);
    EXPECT_EQ(status.state, static_cast<uint32_t>(GRV4_SequencerState_Running));
    EXPECT_EQ(status.level, 24u);
    EXPECT_EQ(status.dropped, 8u);  // the tracks never read lost 8 of their 32 frames
    const grv4sim::CaptureBacklog backlog = board().captureBacklog();
    EXPECT_EQ(backlog.level, 24u);
    EXPECT_EQ(backlog.queueSize, 24u);
    EXPECT_EQ(backlog.dropped, 8u);
    GRV4TransferBufferRecord record;
    ASSERT_EQ(prores.GetCurrentTransferBuffer(record), 1);
    EXPECT_EQ(record.currentBufferNumber, 31u);
    EXPECT_EQ(record.firstBufferNumber, 8u);

    board().injectFailure("ProResEncoderTrack.Transfer", -5, 1);
    GRV4FrameTrackBuffer buffer(nullptr, 0, 0);
    EXPECT_EQ(prores.Transfer(buffer), -5);
    ASSERT_EQ(seq->Flush(), 1);
    EXPECT_EQ(prores.FrameReady(0), 0);
}

TEST_F(CaptureRig, AudioCadenceAndToneFollowTheAudioBuffer)
{
    board().tick(5);
    std::vector<uint32_t> samples(kAudioCapacity / 4);
    unsigned total = 0;
    for (int i = 0; i < 5; ++i) {
        GRV4AudioTrackTransfer sound(samples.data(), kAudioCapacity, kAudioCapacity);
        ASSERT_EQ(audio.Transfer(sound), 1);
        total += sound.bytesTransferred / 64;
    }
    EXPECT_EQ(total, 8008u);  // five frames of 29.97 hold exactly 8008 samples

    auto* audbuf = dynamic_cast<GRV4AudioBufferWidget*>(dev->GetWidget(GRV4_WidgetType_AudioBuffer, 0));
    audbuf->SetCaptureTone(true);
    board().tick();
    GRV4AudioTrackTransfer sound(samples.data(), kAudioCapacity, kAudioCapacity);
    ASSERT_EQ(audio.Transfer(sound), 1);
    EXPECT_EQ(samples[0], samples[48 * 16]);  // 1 kHz: one period every 48 samples
    EXPECT_NE(samples[12 * 16], 0u);

    audbuf->SetCaptureTone(false);
    board().tick();  // captured with the input in ...
    board().unplug(0);  // embedded audio goes with the input
    board().tick();
    ASSERT_EQ(audio.Transfer(sound), 1);  // ... keeps its sound when read after the unplug
    EXPECT_NE(samples[100], 0u);
    ASSERT_EQ(audio.Transfer(sound), 1);
    EXPECT_EQ(samples[100], 0u);
}

TEST(Uncompressed, FrameBufferCaptureCarriesFrameNumberAndTimecodeAndPlaysBack)
{
    board().reset();
    grv4sim::SdiInputSignal signal;
    signal.present = signal.valid = true;
    signal.format = GRV4_VideoFormat_1920x1080i_2500;
    board().setSdiInput(0, signal);
    board().setRp188({true, grv4sim::Timecode{2, 0, 0, 0}});
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    ASSERT_EQ(factory.FindLocalDevices(), 2);
    ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
    ASSERT_EQ(dev->Open(), 2);
    auto* fbcapture = dynamic_cast<GRV4FrameBufferCaptureWidget*>(dev->GetWidget(GRV4_WidgetType_FrameBufferCapture, 0));
    auto* fbplay = dynamic_cast<GRV4FrameBufferPlayWidget*>(dev->GetWidget(GRV4_WidgetType_FrameBufferPlay, 0));
    GRV4FrameBufferConfiguration config;
    config.SetVideoFormat(GRV4_VideoFormat_1920x1080i_2500);
    config.SetPixelFormat(GRV4_PixelFormat_YCbCr422_10Bit);
    unsigned pictureSize = 0;
    ASSERT_EQ(config.GetPictureSize(pictureSize), 1);
    ASSERT_EQ(fbcapture->SetFrameBufferConfiguration(&config), 1);
    ASSERT_EQ(fbcapture->SetFrameBufferBaseAddress(0x2000000), 1);
    ASSERT_EQ(fbcapture->SetFrameBufferSize(0x800000), 1);
    ASSERT_EQ(fbplay->SetFrameBufferConfiguration(&config), 1);

    GRV4Sequencer seq("Sequencer");
    GRV4VideoTrack capture, play;
    seq.Initialize(dev);
    capture.Initialize(dev);
    capture.AddWidget(fbcapture);
    capture.SetCaptureMode(true);
    play.Initialize(dev);
    play.AddWidget(fbplay);
    play.SetCaptureMode(false);
    ASSERT_EQ(seq.AddTrack(&capture), 1);
    ASSERT_EQ(seq.AddTrack(&play), 1);
    seq.SetQueueSize(24);
    ASSERT_EQ(seq.Prepare(), 1);
    ASSERT_EQ(seq.Start(), 1);
    board().tick(3);

    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame(pictureSize);
        GRV4VideoTrackTransfer transfer(frame.data(), pictureSize);
        ASSERT_EQ(capture.Transfer(transfer), 1);
        EXPECT_EQ(grv4sim::readBarCode(frame.data(), 1920, 1080, GRV4_PixelFormat_YCbCr422_10Bit),
                  static_cast<int64_t>(transfer.sequenceTime));
        uint32_t w1 = 0, w2 = 0;
        grv4sim::packTimecode(grv4sim::timecodeFromFrames(2 * 3600 * 25 + static_cast<int64_t>(transfer.sequenceTime), 25, false),
                              25, w1, w2);
        EXPECT_EQ(grv4sim::readTimecodeBarCode(frame.data(), 1920, 1080, GRV4_PixelFormat_YCbCr422_10Bit), w1);
        EXPECT_EQ(transfer.boardAddress, 0x2000000u + transfer.bufferNumber * 0x800000u);
        frames.push_back(std::move(frame));
    }
    // A raw transfer leaves the frame in board memory and reports where it is.
    board().tick();
    GRV4VideoTrackTransfer raw(nullptr, pictureSize);
    ASSERT_EQ(capture.Transfer(raw), 1);
    EXPECT_EQ(raw.boardAddress, 0x2000000u + 3 * 0x800000u);

    // Played in reverse order, the board reports that order.
    for (int i = 2; i >= 0; --i) {
        ASSERT_EQ(play.FrameReady(0), 1);
        GRV4VideoTrackTransfer transfer(frames[i].data(), pictureSize);
        ASSERT_EQ(play.Transfer(transfer), 1);
    }
    board().tick(4);
    const auto played = board().playedFrames();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].frameNumber, 3);
    EXPECT_EQ(played[1].frameNumber, 2);
    EXPECT_EQ(played[2].frameNumber, 1);
    GRV4SequencerStatus status;
    seq.GetStatus(status);
    EXPECT_EQ(status.dropped, 1u);  // the fourth tick found nothing to play
    seq.Stop();
    factory.ReleaseDevice(dev);
}

struct PictureRow
{
    const char* name;
    GRV4VideoFormat format;
    GRV4PixelFormat pixelFormat;
};

class PictureFormats : public testing::TestWithParam<PictureRow>
{
};

TEST_P(PictureFormats, CapturedFrameCarriesItsNumber)
{
    const PictureRow& row = GetParam();
    board().reset();
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    factory.FindLocalDevices();
    ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
    ASSERT_EQ(dev->Open(), 2);
    auto* fbcapture = dynamic_cast<GRV4FrameBufferCaptureWidget*>(dev->GetWidget(GRV4_WidgetType_FrameBufferCapture, 2));
    GRV4FrameBufferConfiguration config(row.format, row.pixelFormat);
    unsigned size = 0;
    ASSERT_EQ(config.GetPictureSize(size), 1);
    ASSERT_EQ(fbcapture->SetFrameBufferConfiguration(&config), 1);
    GRV4Sequencer seq("Sequencer");
    GRV4VideoTrack track;
    seq.Initialize(dev);
    track.Initialize(dev);
    track.AddWidget(fbcapture);
    track.SetCaptureMode(true);
    seq.AddTrack(&track);
    seq.SetQueueSize(2);
    ASSERT_EQ(seq.Prepare(), 1);
    ASSERT_EQ(seq.Start(), 1);
    board().tick(300);
    std::vector<uint8_t> frame(size);
    GRV4VideoTrackTransfer small(frame.data(), size - 1);
    EXPECT_LT(track.Transfer(small), 1);  // a buffer too small is refused
    board().tick();
    GRV4VideoTrackTransfer transfer(frame.data(), size);
    ASSERT_EQ(track.Transfer(transfer), 1);
    EXPECT_EQ(grv4sim::readBarCode(frame.data(), GRV4VideoFormatInfo::GetImageWidth(row.format),
                                   GRV4VideoFormatInfo::GetImageHeight(row.format), row.pixelFormat),
              static_cast<int64_t>(transfer.sequenceTime));
    // The refused transfer left frames 299 and 300 queued; the next tick pushed 299 out of the full queue.
    EXPECT_EQ(transfer.sequenceTime, 300u);
    seq.Stop();
    factory.ReleaseDevice(dev);
}

INSTANTIATE_TEST_SUITE_P(Rows, PictureFormats,
                         testing::Values(PictureRow{"v210_1080i", GRV4_VideoFormat_1920x1080i_2997, GRV4_PixelFormat_YCbCr422_10Bit},
                                         PictureRow{"v210_720p_padded", GRV4_VideoFormat_1280x720p_5994, GRV4_PixelFormat_YCbCr422_10Bit},
                                         PictureRow{"twovuy_486i", GRV4_VideoFormat_720x486i_2997, GRV4_PixelFormat_YCbCr422_8Bit},
                                         PictureRow{"rgb_2k", GRV4_VideoFormat_2048x1080p_2500, GRV4_PixelFormat_RGB444_10Bit}),
                         [](const testing::TestParamInfo<PictureRow>& info) { return std::string(info.param.name); });

// The play log tells the same to a reader outside the process (it switches decoder checking on).
TEST_F(CaptureRig, DecoderCheckingTellsWhatWasPlayedInWhichOrder)
{
    const std::string playLog = testing::TempDir() + "grv4_play_log_" + std::to_string(getpid());
    std::remove(playLog.c_str());
    board().tick(4);
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) {
        unsigned bufferNumber = 0;
        uint64_t tick = 0;
        frames.push_back(transferProRes(bufferNumber, tick));
    }
    auto* decoder = dynamic_cast<GRV4ProResDecoderWidget*>(dev->GetWidget(GRV4_WidgetType_ProResDecoder, 0));
    GRV4ProResCodecConfiguration codec;
    codec.SetVideoFormat(kFormat);
    codec.SetCodecQuality(5);
    ASSERT_EQ(decoder->SetConfiguration(&codec), 1);
    GRV4VideoConfiguration output;
    ASSERT_EQ(decoder->GetOutputVideoConfiguration(&output), 1);
    EXPECT_TRUE(output.IsColorSpaceRGB());

    ASSERT_TRUE(board().setPlayLog(playLog));
    GRV4Sequencer playSeq("Sequencer");
    GRV4ProResDecoderTrack track;
    playSeq.Initialize(dev);
    track.Initialize(dev);
    track.AddWidget(decoder);
    track.SetCaptureMode(false);
    ASSERT_EQ(playSeq.AddTrack(&track), 1);
    playSeq.SetQueueSize(3);
    ASSERT_EQ(playSeq.Prepare(), 1);
    for (int i : {3, 1, 2}) {
        GRV4FrameTrackBuffer buffer(frames[i].data(), static_cast<unsigned>(frames[i].size()),
                                    static_cast<unsigned>(frames[i].size()));
        ASSERT_EQ(track.FrameReady(0), 1);
        ASSERT_EQ(track.Transfer(buffer), 1);
    }
    EXPECT_EQ(track.FrameReady(0), 0);  // queue of 3 full
    std::string junk(64, 'x');
    GRV4FrameTrackBuffer bad(junk.data(), 64, 64);
    EXPECT_LT(track.Transfer(bad), 1);

    GRV4SequencerStatus status;
    playSeq.GetStatus(status);
    EXPECT_EQ(status.level, 3u);
    GRV4TransferBufferRecord queued;
    EXPECT_LT(track.GetCurrentTransferBuffer(queued), 1);  // nothing on the outputs yet
    ASSERT_EQ(playSeq.Start(), 1);
    board().tick(3);
    const auto played = board().playedFrames();
    ASSERT_EQ(played.size(), 3u);
    const int64_t ring = board().proResRingSize();
    EXPECT_EQ(played[0].frameNumber, 4 % ring);
    EXPECT_EQ(played[1].frameNumber, 2 % ring);
    EXPECT_EQ(played[2].frameNumber, 3 % ring);
    EXPECT_TRUE(played[0].decodedOk);
    GRV4TransferBufferRecord record;
    ASSERT_EQ(track.GetCurrentTransferBuffer(record), 1);
    EXPECT_EQ(record.currentBufferNumber, 2u);
    playSeq.Stop();
    board().setPlayLog({});

    std::FILE* log = std::fopen(playLog.c_str(), "r");
    ASSERT_NE(log, nullptr);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), log));
    std::fclose(log);
    std::remove(playLog.c_str());
    std::string expected;
    for (size_t i = 0; i < played.size(); ++i)
        expected += "ProResDecoderTrack tick " + std::to_string(played[i].tick) + " buffer " + std::to_string(i) +
                    " frame " + std::to_string(played[i].frameNumber) + " bytes " +
                    std::to_string(played[i].bytes) + " decoded 1\n";
    EXPECT_EQ(text, expected);
}

} // namespace
