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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using grv4sim::board;

// The rate of 30000/1001 frames a second decides the expected numbers below: timecode counted to
// 30 and 1601.6 sound samples a frame.
constexpr GRV4VideoFormat kFormat = GRV4_VideoFormat_1920x1080p_2997;
// In bytes, so the 32-bit sample buffers have a quarter as many elements. One frame needs at most
// 1602 x 64 = 102528 bytes.
constexpr unsigned kAudioCapacity = 3072000;

// A capture rig as the board object builds it: encoder, audio ring, ancillary extractor and the main
// sequencer with its ProRes, timecode, audio and ancillary tracks.
class CaptureRig : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        // Encoded pictures come from a ring of 8 prepared frames, so a decoded frame number is the
        // tick modulo 8.
        board().setProResRingSize(8);
        grv4sim::SdiInputSignal signal;
        signal.present = signal.valid = true;
        signal.format = kFormat;
        board().setSdiInput(0, signal);
        // RP 188 and LTC start nine hours apart, so a timecode read later shows which of them it
        // came from.
        board().setRp188({true, grv4sim::Timecode{1, 0, 0, 0}});
        board().setLtc({true, grv4sim::Timecode{10, 0, 0, 0}});
        // Each frame also carries a packet naming its frame count.
        board().setAncScript([](uint64_t frame) {
            grv4sim::AncPacket packet;
            packet.did = 0x41;
            packet.sdid = 0x07;
            // High byte first; the test puts the two bytes together again and compares them with
            // the low 16 bits of the tick.
            packet.data = {static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)};
            return std::vector<grv4sim::AncPacket>{packet};
        });

        // Factory and device calls are checked against 2, widget, track and sequencer calls
        // against 1.
        ASSERT_EQ(factory.FindLocalDevices(), 2);
        ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
        ASSERT_EQ(dev->Open(), 2);
        encoder = dynamic_cast<GRV4ProResEncoderWidget*>(dev->GetWidget(GRV4_WidgetType_ProResEncoder, 0));
        auto* audbuf = dynamic_cast<GRV4AudioBufferWidget*>(dev->GetWidget(GRV4_WidgetType_AudioBuffer, 0));
        auto* anc = dynamic_cast<GRV4AncExtractorV2Widget*>(dev->GetWidget(GRV4_WidgetType_AncExtractor, 0));
        auto* syncgen = dynamic_cast<GRV4SyncGeneratorWidget*>(dev->GetWidget(GRV4_WidgetType_SyncGenerator, 0));
        auto* tcg = dynamic_cast<GRV4TimeCodeGenWidget*>(dev->GetWidget(GRV4_WidgetType_TimeCodeGen, 0));
        // A failed cast gives null, so all five are checked before the first is used.
        ASSERT_TRUE(encoder && audbuf && anc && syncgen && tcg);

        GRV4VideoConfiguration config(kFormat);
        ASSERT_EQ(syncgen->SetConfiguration(&config), 1);
        GRV4ProResCodecConfiguration codec;
        codec.SetVideoFormat(kFormat);
        codec.SetCodecQuality(2);  // 422 HQ
        ASSERT_EQ(encoder->SetConfiguration(&codec), 1);
        ASSERT_EQ(encoder->SetEncodeEnable(true), 1);
        ASSERT_EQ(encoder->SetVideoSourceA(GRV4VideoSource(71)), 1); // SDI input 1, link A
        GRV4RingBufferConfiguration ring;
        ring.SetDefaultFormat(GRV4_AudioFormat_16Channel_48kHz, GRV4_SampleFormat_1Sample_32Bit);
        // 0xEA6000 is 15360000 bytes. At 16 channels of 4 bytes that is 240000 sample times, or
        // five seconds at 48 kHz. Starting at 1228800 the ring ends at 0xFD2000, just below the
        // ancillary buffer at 0x1000000, so enlarging it means moving that buffer.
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
        ASSERT_EQ(tcg->SetSourceAdvance(1), 1);
        ASSERT_EQ(tcg->SetSourceWrite(true, true), 1);

        // Each track is initialized and given its widget before it joins the sequencer, and clock
        // source, rate and queue size are set before Prepare. Start comes last, so the first tick
        // finds every track in place.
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
        // The rate comes from the same configuration the sync generator got, which keeps the
        // sequencer and the output on one frame rate.
        seq->SetClockRate(config.GetVideoFrameRateScale(), config.GetVideoFrameRateDuration());
        seq->SetQueueSize(24);
        ASSERT_EQ(seq->Prepare(), 1);
        ASSERT_EQ(seq->Start(), 1);
    }

    // The clock returns to manual first, so no real-time tick arrives during the teardown. The
    // sequencer then goes before the device, and the null checks cover a SetUp that stopped early.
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

    // Reads one frame from the encoder track and reports its buffer number and tick. An empty
    // string means the transfer succeeded but carried no bytes.
    std::string transferProRes(unsigned& bufferNumber, uint64_t& tick)
    {
        unsigned max = 0;
        EXPECT_EQ(encoder->GetMaxFrameSize(max), 1);
        // The buffer gets 30 percent more than the encoder's stated maximum and is cut to the real
        // size after the transfer.
        std::string frame(max * 130 / 100, '\0');
        // The last argument is the number of bytes supplied, which is 0 for a capture; playback
        // passes the frame size there.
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
    // The sequencer holds these tracks by address, so they must outlive it. TearDown resets the
    // sequencer while they still exist.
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
    // The rig's own handle and the two opened here.
    EXPECT_EQ(board().openHandles(), 3);
    // Each thread counts in its own element, so no lock is needed; the vector must not be resized
    // while they run.
    std::vector<int> interrupts(3, 0);
    auto waiter = [&](GRV4Device* device, int slot) {
        auto* irq = dynamic_cast<GRV4InterruptIO*>(device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
        // Every wait that returns 1 adds one. A failed cast ends the loop at once and leaves the
        // count at 0, which the comparison after the joins then reports.
        for (int i = 0; i < 10 && irq; ++i)
            interrupts[slot] += irq->WaitForInterrupt(GRV4_InterruptSource_VideoOutputFrame, 2000) == 1;
    };
    board().setClockMode(grv4sim::ClockMode::RealTime, 8.0);
    std::thread a(waiter, dev, 0), b(waiter, vbi, 1), c(waiter, peer, 2);
    // The threads use `interrupts` and the lambda by reference, so all are joined before anything
    // reads the counts.
    a.join();
    b.join();
    c.join();
    // Stopping the real-time clock keeps the queues from moving while they are read.
    board().setClockMode(grv4sim::ClockMode::Manual);
    EXPECT_EQ(interrupts, (std::vector<int>{10, 10, 10}));
    // Ten is a lower limit: the clock may tick further before the last thread has finished.
    ASSERT_GE(prores.level(), 10u);
    EXPECT_EQ(prores.FrameReady(0), 2); // a frame waits

    const uint64_t ringSize = static_cast<uint64_t>(board().proResRingSize());
    uint64_t sampleCounter = 0;
    bool firstAudio = true;
    std::vector<uint32_t> audioBuffer(kAudioCapacity / 4);
    // Each track has its own queue, so every pass takes exactly one frame from all four. Skipping
    // one track would shift it against the others for the rest of the loop.
    for (int k = 0; k < 10; ++k) {
        ASSERT_GE(timecode.FrameReady(0), 1);
        ASSERT_GE(audio.FrameReady(0), 1);
        ASSERT_GE(ancillary.FrameReady(0), 1);

        unsigned bufferNumber = 0;
        uint64_t tick = 0;
        const std::string frame = transferProRes(bufferNumber, tick);
        ASSERT_GE(frame.size(), 8u);
        // The first four bytes are the frame size, high byte first. The casts matter because a
        // plain char may be signed, and a byte such as 0x80 would then set all the higher bits.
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

        // The generator follows the RP 188 of the input: the timecode runs from its start with the frame
        // clock.
        const grv4sim::Timecode read = grv4sim::unpackTimecode(tc.timecode1, tc.timecode2);
        EXPECT_EQ(grv4sim::timecodeToFrames(read, 30), grv4sim::timecodeToFrames({1, 0, 0, 0}, 30) + static_cast<int64_t>(tick));

        // Audio: the 29.97 cadence and a per-channel counter continuing sample by sample.
        const unsigned samples = sound.bytesTransferred / 64;
        EXPECT_TRUE(samples == 1601 || samples == 1602) << samples;
        // The sound comes from a ring, so one frame can be split where the ring wraps; the two
        // parts must add up to the whole.
        EXPECT_EQ(sound.segment1Size + sound.segment2Size, sound.bytesTransferred);
        // The counter sits above the low 8 bits of the word. Only the first frame sets it; later
        // frames must continue from the computed value, so a lost or repeated sample shows.
        if (firstAudio)
            sampleCounter = audioBuffer[0] >> 8;
        firstAudio = false;
        // Checks a spread instead of every word: with 1601 samples that is 17 sample times on
        // channels 0, 5, 10 and 15, or 68 comparisons a frame.
        for (unsigned s = 0; s < samples; s += 97)
            for (unsigned ch = 0; ch < 16; ch += 5)
                ASSERT_EQ(audioBuffer[s * 16 + ch], grv4sim::audioCounterSample(sampleCounter + s, ch));
        sampleCounter += samples;

        // Ancillary: the ATC packet carries the same timecode, the scripted packet the same tick.
        GRV4AncillaryList list;
        list.AddReceivedAncillaryData(ancBytes.data(), anc.bytesReceived);
        ASSERT_EQ(list.ParseAllAncillaryData(), 2);
        ASSERT_EQ(list.GetAncillaryDataList().size(), 2u);
        // The timecode packet comes first in the list and the scripted one second.
        auto* atc = dynamic_cast<GRV4AncillaryData_Timecode_ATC*>(list.GetAncillaryDataList()[0]);
        ASSERT_NE(atc, nullptr);
        EXPECT_EQ(atc->GetAncillaryDataType(), GRV4AncillaryData::GRV4AncillaryData_Timecode_ATC);
        uint8_t ht, hu, mt, mu, st, su, ft, fu;
        // Every number arrives as a tens and a units digit, so 12 hours would be 1 and 2. Hours
        // tell the source apart and frames follow the tick.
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
    // TearDown releases only the rig's own handle, so these two are returned here.
    factory.ReleaseDevice(vbi);
    factory.ReleaseDevice(peer);
}

// Wraps raw ProRes frames in a QuickTime file so that the ffmpeg program can read them.
bool writeMov(const std::string& path, const std::vector<std::string>& frames, int width, int height)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mov", path.c_str()) < 0)
        return false;
    // No encoder is involved, so the stream parameters the muxer needs are filled in by hand.
    AVStream* stream = avformat_new_stream(out, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_PRORES;
    // The tag names the ProRes profile in the file, 422 HQ, which is what the rig's encoder is set
    // to.
    stream->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'h');
    stream->codecpar->width = width;
    stream->codecpar->height = height;
    stream->time_base = AVRational{1001, 30000};
    // The && chain opens the file before writing the header and skips everything after the first
    // failure.
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(frames[i].size()));
        std::memcpy(packet->data, frames[i].data(), frames[i].size());
        packet->stream_index = 0;
        // Writing the header may change the stream's time base, so times are converted from frame
        // units after it. With a base of 1/30000, frame 2 gets 2002.
        packet->pts = packet->dts = av_rescale_q(static_cast<int64_t>(i), AVRational{1001, 30000}, stream->time_base);
        packet->duration = av_rescale_q(1, AVRational{1001, 30000}, stream->time_base);
        // ProRes codes every picture by itself, so every packet is a key frame.
        packet->flags |= AV_PKT_FLAG_KEY;
        // The muxer takes over the packet's data; av_packet_free then releases the packet
        // structure itself.
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_free(&packet);
    }
    // The trailer holds the index without which a reader cannot find the frames, and it is valid
    // only after a written header.
    ok = ok && av_write_trailer(out) >= 0;
    // The context does not own the opened file, so the file is closed first and the context freed
    // after it.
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
        // Buffer numbers count from 0 at the start of the sequencer, apart from the tick numbers.
        EXPECT_EQ(bufferNumber, static_cast<unsigned>(i));
    }
    // The process id keeps test runs in parallel from sharing a file.
    const std::string path = testing::TempDir() + "/grv4_prores_" + std::to_string(::getpid()) + ".mov";
    ASSERT_TRUE(writeMov(path, frames, 1920, 1080));
    // Raw gray video on standard output has one byte per pixel and no headers, so each picture is
    // exactly 1920 x 1080 = 2073600 bytes.
    const std::string command = "ffmpeg -v error -i " + path + " -f rawvideo -pix_fmt gray -";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << "ffmpeg is needed";
    std::vector<uint8_t> gray(1920 * 1080);
    std::vector<int64_t> numbers;
    // A short read means the end of the stream; only complete pictures are decoded.
    while (std::fread(gray.data(), 1, gray.size(), pipe) == gray.size())
        numbers.push_back(grv4sim::readBarCodeGray(gray.data(), 1920, 1080, 1920));
    // popen only tells that the shell could be started. Whether ffmpeg ran and succeeded shows in
    // this exit status.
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
    // Both waiting frames were captured with the encoder on, and the transfer is still empty: the
    // switch counts when a frame is read.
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
    // The 32 ticks used buffers 0 to 31. With 24 kept, the oldest one still held is 32 - 24 = 8.
    EXPECT_EQ(record.currentBufferNumber, 31u);
    EXPECT_EQ(record.firstBufferNumber, 8u);

    // The name picks the call that fails, and the given code must reach the caller unchanged. The
    // empty buffer does not matter, as the injected result comes in place of a transfer.
    board().injectFailure("ProResEncoderTrack.Transfer", -5, 1);
    GRV4FrameTrackBuffer buffer(nullptr, 0, 0);
    EXPECT_EQ(prores.Transfer(buffer), -5);
    ASSERT_EQ(seq->Flush(), 1);
    // A flush drops all waiting frames without stopping the sequencer, so nothing is ready until
    // another tick.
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
    // 48000 x 1001 / 30000 is 1601.6 samples a frame, and five times that is a whole number, 8008.
    // A constant 1601 or 1602 would give 8005 or 8010.
    EXPECT_EQ(total, 8008u);  // five frames of 29.97 hold exactly 8008 samples

    auto* audbuf = dynamic_cast<GRV4AudioBufferWidget*>(dev->GetWidget(GRV4_WidgetType_AudioBuffer, 0));
    // The queue is empty after the five reads, so the next frame read is the one captured with the
    // tone on.
    audbuf->SetCaptureTone(true);
    board().tick();
    GRV4AudioTrackTransfer sound(samples.data(), kAudioCapacity, kAudioCapacity);
    ASSERT_EQ(audio.Transfer(sound), 1);
    // Indexes count words across all 16 channels, so 48 * 16 is channel 0, 48 samples later.
    EXPECT_EQ(samples[0], samples[48 * 16]);  // 1 kHz: one period every 48 samples
    // Silence would also pass the comparison above. A sample a quarter of a period in must differ
    // from zero.
    EXPECT_NE(samples[12 * 16], 0u);

    audbuf->SetCaptureTone(false);
    board().tick();  // captured with the input in ...
    board().unplug(0);  // embedded audio goes with the input
    board().tick();
    ASSERT_EQ(audio.Transfer(sound), 1);  // ... keeps its sound when read after the unplug
    // Word 100 is sample 6 on channel 4.
    EXPECT_NE(samples[100], 0u);
    // The frame after the unplug is still delivered, filled with silence, so the sound track keeps
    // step with the others.
    ASSERT_EQ(audio.Transfer(sound), 1);
    EXPECT_EQ(samples[100], 0u);
}

TEST(Uncompressed, FrameBufferCaptureCarriesFrameNumberAndTimecodeAndPlaysBack)
{
    // Builds its own small setup with two uncompressed tracks, one for capture and one for play,
    // on a single sequencer.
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
    // 1080 v210 rows of 5120 bytes make 5529600 bytes, which fits into the 0x800000 bytes given to
    // each frame below.
    ASSERT_EQ(config.GetPictureSize(pictureSize), 1);
    ASSERT_EQ(fbcapture->SetFrameBufferConfiguration(&config), 1);
    ASSERT_EQ(fbcapture->SetFrameBufferBaseAddress(0x2000000), 1);
    ASSERT_EQ(fbcapture->SetFrameBufferSize(0x800000), 1);
    ASSERT_EQ(fbcapture->SetVideoSource(GRV4VideoSource(71)), 1);
    ASSERT_EQ(fbplay->SetFrameBufferConfiguration(&config), 1);

    GRV4Sequencer seq("Sequencer");
    GRV4VideoTrack capture, play;
    seq.Initialize(dev);
    capture.Initialize(dev);
    capture.AddWidget(fbcapture);
    // The flag decides what a tick does with the track's queue: a capture track gains a frame, a
    // play track gives one up.
    capture.SetCaptureMode(true);
    play.Initialize(dev);
    play.AddWidget(fbplay);
    play.SetCaptureMode(false);
    ASSERT_EQ(seq.AddTrack(&capture), 1);
    ASSERT_EQ(seq.AddTrack(&play), 1);
    seq.SetQueueSize(24);
    ASSERT_EQ(seq.Prepare(), 1);
    ASSERT_EQ(seq.Start(), 1);
    // The first tick after the start is number 1, so these frames carry 1, 2 and 3 while their
    // buffers are 0, 1 and 2.
    board().tick(3);

    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame(pictureSize);
        GRV4VideoTrackTransfer transfer(frame.data(), pictureSize);
        ASSERT_EQ(capture.Transfer(transfer), 1);
        // The number is read from the pixels and compared with the transfer's own tick, which ties
        // the picture to the record describing it.
        EXPECT_EQ(grv4sim::readBarCode(frame.data(), 1920, 1080, GRV4_PixelFormat_YCbCr422_10Bit),
                  static_cast<int64_t>(transfer.sequenceTime));
        uint32_t w1 = 0, w2 = 0;
        // Two hours at 25 frames a second are 180000 frames; tick 3 makes 180003, or 02:00:00:03.
        grv4sim::packTimecode(grv4sim::timecodeFromFrames(2 * 3600 * 25 + static_cast<int64_t>(transfer.sequenceTime), 25, false),
                              25, w1, w2);
        EXPECT_EQ(grv4sim::readTimecodeBarCode(frame.data(), 1920, 1080, GRV4_PixelFormat_YCbCr422_10Bit), w1);
        // Buffers lie one after another at steps of the frame buffer size; buffer 2 starts at
        // 0x3000000.
        EXPECT_EQ(transfer.boardAddress, 0x2000000u + transfer.bufferNumber * 0x800000u);
        frames.push_back(std::move(frame));
    }
    // A raw transfer leaves the frame in board memory and reports where it is.
    board().tick();
    GRV4VideoTrackTransfer raw(nullptr, pictureSize);
    ASSERT_EQ(capture.Transfer(raw), 1);
    // The fourth frame lies in buffer 3, at 0x3800000.
    EXPECT_EQ(raw.boardAddress, 0x2000000u + 3 * 0x800000u);

    // Played in reverse order, the board reports that order.
    for (int i = 2; i >= 0; --i) {
        ASSERT_EQ(play.FrameReady(0), 1);
        GRV4VideoTrackTransfer transfer(frames[i].data(), pictureSize);
        ASSERT_EQ(play.Transfer(transfer), 1);
    }
    // Three ticks play the three frames and a fourth runs into the empty queue.
    board().tick(4);
    const auto played = board().playedFrames();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].frameNumber, 3);
    EXPECT_EQ(played[1].frameNumber, 2);
    EXPECT_EQ(played[2].frameNumber, 1);
    GRV4SequencerStatus status;
    seq.GetStatus(status);
    // The ticks that passed before the first frame was queued for play are not in this count.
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

// Runs one capture per raster and pixel layout, since the number must be found again in each
// packing.
class PictureFormats : public testing::TestWithParam<PictureRow>
{
};

TEST_P(PictureFormats, CapturedFrameCarriesItsNumber)
{
    const PictureRow& row = GetParam();
    board().reset();
    grv4sim::SdiInputSignal signal;
    signal.present = signal.valid = true;
    signal.format = row.format;
    board().setSdiInput(0, signal);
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
    ASSERT_EQ(fbcapture->SetVideoSource(GRV4VideoSource(71)), 1);
    GRV4Sequencer seq("Sequencer");
    GRV4VideoTrack track;
    seq.Initialize(dev);
    track.Initialize(dev);
    track.AddWidget(fbcapture);
    track.SetCaptureMode(true);
    seq.AddTrack(&track);
    // A queue of only two overruns many times within the 300 ticks, so the test also covers
    // reading after a long overflow.
    seq.SetQueueSize(2);
    ASSERT_EQ(seq.Prepare(), 1);
    ASSERT_EQ(seq.Start(), 1);
    board().tick(300);
    std::vector<uint8_t> frame(size);
    // The memory is large enough, but the stated size is one byte short; the refusal rests on the
    // stated size.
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

// v210 rows are filled up to a multiple of 48 pixels, stored in 128 bytes. 1920 is 40 such groups,
// 5120 bytes with no filling; 1280 needs 27 groups, 3456 bytes, so its rows end in padding. The
// two rows cover both cases.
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
    // Removes a leftover log, as the text is compared as a whole at the end.
    std::remove(playLog.c_str());
    board().tick(4);
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) {
        unsigned bufferNumber = 0;
        uint64_t tick = 0;
        // frames[i] holds the picture of tick i + 1.
        frames.push_back(transferProRes(bufferNumber, tick));
    }
    auto* decoder = dynamic_cast<GRV4ProResDecoderWidget*>(dev->GetWidget(GRV4_WidgetType_ProResDecoder, 0));
    GRV4ProResCodecConfiguration codec;
    codec.SetVideoFormat(kFormat);
    codec.SetCodecQuality(5);
    ASSERT_EQ(decoder->SetConfiguration(&codec), 1);
    GRV4VideoConfiguration output;
    ASSERT_EQ(decoder->GetOutputVideoConfiguration(&output), 1);
    // The output was never set up directly: quality 5 in the decoder's configuration is enough to
    // make it RGB.
    EXPECT_TRUE(output.IsColorSpaceRGB());

    ASSERT_TRUE(board().setPlayLog(playLog));
    // This is a second sequencer on the same device. The rig's capture sequencer keeps running and
    // gains a frame at each tick as well.
    GRV4Sequencer playSeq("Sequencer");
    GRV4ProResDecoderTrack track;
    playSeq.Initialize(dev);
    track.Initialize(dev);
    track.AddWidget(decoder);
    track.SetCaptureMode(false);
    ASSERT_EQ(playSeq.AddTrack(&track), 1);
    playSeq.SetQueueSize(3);
    ASSERT_EQ(playSeq.Prepare(), 1);
    // Frames are queued before Start. Indexes 3, 1, 2 are ticks 4, 2, 3, an order that is neither
    // rising nor falling, so only true queue order gives the numbers checked below.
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
    // Still three, so the refused transfer left nothing in the queue.
    EXPECT_EQ(status.level, 3u);
    GRV4TransferBufferRecord queued;
    EXPECT_LT(track.GetCurrentTransferBuffer(queued), 1);  // nothing on the outputs yet
    ASSERT_EQ(playSeq.Start(), 1);
    board().tick(3);
    const auto played = board().playedFrames();
    ASSERT_EQ(played.size(), 3u);
    const int64_t ring = board().proResRingSize();
    // With 8 frames in the ring the modulo changes nothing here; it keeps the check right if the
    // ring is made smaller.
    EXPECT_EQ(played[0].frameNumber, 4 % ring);
    EXPECT_EQ(played[1].frameNumber, 2 % ring);
    EXPECT_EQ(played[2].frameNumber, 3 % ring);
    EXPECT_TRUE(played[0].decodedOk);
    GRV4TransferBufferRecord record;
    ASSERT_EQ(track.GetCurrentTransferBuffer(record), 1);
    // Buffers are numbered in the order they were queued, so after three ticks the last one, 2, is
    // on the outputs.
    EXPECT_EQ(record.currentBufferNumber, 2u);
    playSeq.Stop();
    board().setPlayLog({});

    std::FILE* log = std::fopen(playLog.c_str(), "r");
    ASSERT_NE(log, nullptr);
    std::string text(4096, '\0');
    // Cuts the text to what was read. 4096 bytes leave ample room for three lines.
    text.resize(std::fread(text.data(), 1, text.size(), log));
    std::fclose(log);
    std::remove(playLog.c_str());
    std::string expected;
    // Expected lines are built from playedFrames(), so the log and the in-process list must agree
    // on tick, order, number and size. Scan 0 and matches 1 are fixed, because the frames and the
    // decoder are both progressive.
    for (size_t i = 0; i < played.size(); ++i)
        expected += "ProResDecoderTrack tick " + std::to_string(played[i].tick) + " buffer "
            + std::to_string(i) + " frame " + std::to_string(played[i].frameNumber) + " bytes "
            + std::to_string(played[i].bytes) + " decoded 1 scan 0 matches 1\n";
    EXPECT_EQ(text, expected);
}

// ---- what the pictures show

using grv4sim::PictureContent;
using grv4sim::PictureKind;

// Gives null when the widget at that index is not a W, so the caller has to pass the type constant
// that belongs to W.
template <typename W> W* widget(GRV4Device* dev, GRV4WidgetType type, unsigned index)
{
    return dynamic_cast<W*>(dev->GetWidget(type, index));
}

// One crosspoint setup with the picture it must lead to. Source numbers in `shows` count from one,
// while widget indexes count from zero.
struct RouteRow
{
    const char* name;
    std::function<void(GRV4Device*)> route; // routes something in front of fbcapture[0]
    PictureContent shows;
};

// Prints the name only; googletest would otherwise dump the bytes of the row, which say nothing
// for a std::function.
void PrintTo(const RouteRow& row, std::ostream* os)
{
    *os << row.name;
}

class PictureRoutes : public testing::TestWithParam<RouteRow>
{
protected:
    void SetUp() override
    {
        board().reset();
        // All three inputs have the same format, so a wrong route shows only in the source number
        // carried by the picture.
        for (int i = 0; i < 3; ++i) {
            grv4sim::SdiInputSignal signal;
            signal.present = true;
            signal.valid = i < 2; // input 3 has a carrier but no lock
            signal.format = kFormat;
            board().setSdiInput(i, signal);
        }
        factory.FindLocalDevices();
        ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
        ASSERT_EQ(dev->Open(), 2);
        capture = widget<GRV4FrameBufferCaptureWidget>(dev, GRV4_WidgetType_FrameBufferCapture, 0);
        GRV4FrameBufferConfiguration config(kFormat, GRV4_PixelFormat_YCbCr422_10Bit);
        ASSERT_EQ(config.GetPictureSize(size), 1);
        ASSERT_EQ(capture->SetFrameBufferConfiguration(&config), 1);
        seq.Initialize(dev);
        track.Initialize(dev);
        track.AddWidget(capture);
        track.SetCaptureMode(true);
        seq.AddTrack(&track);
        seq.SetQueueSize(4);
        // The sequencer is started before any route exists. Each test then switches the
        // crosspoints of a running capture.
        ASSERT_EQ(seq.Prepare(), 1);
        ASSERT_EQ(seq.Start(), 1);
    }
    void TearDown() override
    {
        seq.Stop();
        seq.Release();
        factory.ReleaseDevice(dev);
    }

    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    GRV4FrameBufferCaptureWidget* capture = nullptr;
    unsigned size = 0;
    GRV4Sequencer seq {"Sequencer"};
    GRV4VideoTrack track;
};

// A stage wired to another source than meant shows in the captured picture: each crosspoint path ends
// at the picture its origin gives.
TEST_P(PictureRoutes, CapturedPictureShowsWhatTheCrosspointsSelect)
{
    const RouteRow& row = GetParam();
    row.route(dev);
    // Compares in full what the crosspoints select before any frame exists; the rest of the test
    // checks that the pixels show the same.
    EXPECT_EQ(board().pictureAt("fbcapture[0]", "Source"), row.shows);
    board().tick();
    std::vector<uint8_t> frame(size);
    GRV4VideoTrackTransfer transfer(frame.data(), size);
    ASSERT_EQ(track.Transfer(transfer), 1);
    const PictureContent read
        = grv4sim::readPicture(frame.data(), 1920, 1080, GRV4_PixelFormat_YCbCr422_10Bit);
    EXPECT_EQ(read.kind, row.shows.kind);
    // A black picture carries no source to read back, even where the row names one, as
    // UnlockedInput does with input 3.
    if (row.shows.kind != PictureKind::Black) {
        EXPECT_EQ(read.source, row.shows.source);
    }
    // Only input pictures are compared with the tick; the rows for test signals state no number.
    if (row.shows.kind == PictureKind::Input) {
        EXPECT_EQ(read.number, static_cast<int64_t>(transfer.sequenceTime));
    }
}

// Sets the last step of each route, the source of fbcapture[0]. Stages in front of it are set up
// by the rows themselves.
void source(GRV4Device* dev, int src)
{
    widget<GRV4FrameBufferCaptureWidget>(dev, GRV4_WidgetType_FrameBufferCapture, 0)
        ->SetVideoSource(GRV4VideoSource(src));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Routes, PictureRoutes, testing::Values(
    RouteRow{"InputOne", [](GRV4Device* d) { source(d, 71); }, {PictureKind::Input, 1}},
    RouteRow{"InputTwoLinkB", [](GRV4Device* d) { source(d, 75); }, {PictureKind::Input, 2}},
    RouteRow{"UnlockedInput", [](GRV4Device* d) { source(d, 77); }, {PictureKind::Black, 3}},
    RouteRow{"NothingRouted", [](GRV4Device*) {}, {PictureKind::Black}},
    RouteRow{"BlackSource", [](GRV4Device* d) { source(d, 8); }, {PictureKind::Black}},
    RouteRow{"BarsGenerator", [](GRV4Device* d) {
        // Widget 1 is the second generator, selected as source 87 and reported as source 2; 86
        // selects widget 0.
        widget<GRV4TestSignalWidget>(d, GRV4_WidgetType_TestSignal, 1)->WriteColorBars(1, true);
        source(d, 87);
    }, {PictureKind::TestSignal, 2}},
    RouteRow{"BlackGenerator", [](GRV4Device* d) {
        widget<GRV4TestSignalWidget>(d, GRV4_WidgetType_TestSignal, 0)->WriteBlackMatte();
        source(d, 86);
    }, {PictureKind::Black}},
    RouteRow{"ThroughLutAndConverter", [](GRV4Device* d) {
        // The chain is source 74 into converter 2, converter output 16 into lookup table 2, and
        // table output 11 into the capture. The picture must still be that of input 2 after both
        // stages.
        widget<GRV4CSCWidget>(d, GRV4_WidgetType_CSC, 2)->SetCSC_InputSelect(GRV4VideoSource(74));
        widget<GRV4LUT1DWidget>(d, GRV4_WidgetType_LUT1D, 2)->SetVideoSource(GRV4VideoSource(16));
        source(d, 11);
    }, {PictureKind::Input, 2}},
    RouteRow{"ThroughBoardMemory", [](GRV4Device* d) {
        auto* writer = widget<GRV4FrameBufferCaptureWidget>(d, GRV4_WidgetType_FrameBufferCapture, 1);
        // Writer and player are linked only by this address. If one of the two moves, the player
        // no longer shows what the writer stores.
        writer->SetFrameBufferBaseAddress(0x2000000);
        writer->SetVideoSource(GRV4VideoSource(74));
        widget<GRV4FrameBufferPlayWidget>(d, GRV4_WidgetType_FrameBufferPlay, 3)->SetFrameBufferBaseAddress(0x2000000);
        source(d, 60);
    }, {PictureKind::Input, 2}},
    RouteRow{"PlayerOfAnAreaNobodyWrites", [](GRV4Device* d) {
        // No capture in this row writes to this area, so the player has no picture to give and
        // black is expected.
        widget<GRV4FrameBufferPlayWidget>(d, GRV4_WidgetType_FrameBufferPlay, 2)->SetFrameBufferBaseAddress(0x3000000);
        source(d, 59);
    }, {PictureKind::Black}}),
    [](const testing::TestParamInfo<RouteRow>& info) { return std::string(info.param.name); });
// clang-format on

// The encoder codes what its input A shows at the tick each frame was captured: the input, black from
// the moment the input is lost, the generator's bars once it is routed there.
TEST_F(CaptureRig, EncodedPicturesFollowTheRouteFrameByFrame)
{
    // One tick is taken in each of three states, and nothing is read until all three are captured.
    board().tick();
    board().unplug(0);
    board().tick();
    auto* tsg = dynamic_cast<GRV4TestSignalWidget*>(dev->GetWidget(GRV4_WidgetType_TestSignal, 0));
    // The bars are written before the encoder is switched to the generator, so the third tick
    // already finds them.
    ASSERT_EQ(tsg->WriteColorBars(1, true), 1);
    ASSERT_EQ(encoder->SetVideoSourceA(GRV4VideoSource(86)), 1);
    board().tick();
    // The input picture is number 1 from input 1, since this is the first tick after the start.
    // The other two carry no frame number.
    const PictureContent expected[]
        = {{PictureKind::Input, 1, 1}, {PictureKind::Black}, {PictureKind::TestSignal, 1}};
    for (const PictureContent& shows : expected) {
        unsigned bufferNumber = 0;
        uint64_t tick = 0;
        const std::string frame = transferProRes(bufferNumber, tick);
        bool decoded = false;
        // All frames are read with the last route in place, so a picture chosen at reading time
        // would show bars three times.
        EXPECT_EQ(grv4sim::decodeProResPicture(frame.data(), frame.size(), decoded), shows) << tick;
        EXPECT_TRUE(decoded);
    }
}

struct ScanRow
{
    const char* name;
    GRV4VideoFormat format;
    // 0 is progressive, 1 is interlaced with the top field first, 2 is interlaced with the bottom
    // field first.
    int scan; // as the ProRes frame header says it
};

class RingScan : public testing::TestWithParam<ScanRow>
{
};

// Interlaced formats are coded as interlaced ProRes with the format's field order, as the board's codec
// codes them; libavcodec reads the same from the frames.
TEST_P(RingScan, FrameHeaderCarriesTheFormatsFieldOrder)
{
    const ScanRow& row = GetParam();
    const std::string frame = grv4sim::proResRingFrame(row.format, 4, 1, 0);
    ASSERT_FALSE(frame.empty());
    unsigned width = 0, height = 0;
    // One call gives the scan as its result and the raster through the two pointers, all taken
    // from the coded frame.
    EXPECT_EQ(grv4sim::proResFrameScan(frame.data(), frame.size(), &width, &height), row.scan);
    EXPECT_EQ(width, GRV4VideoFormatInfo::GetImageWidth(row.format));
    EXPECT_EQ(height, GRV4VideoFormatInfo::GetImageHeight(row.format));

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    // libavcodec may read a little past the end of its input, so the data must be followed by this
    // many zero bytes. The packet size below leaves them out.
    std::vector<uint8_t> padded(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), frame.data(), frame.size());
    packet->data = padded.data();
    packet->size = static_cast<int>(frame.size());
    ctx->codec_tag = MKTAG('a', 'p', 'c', 'o'); // Proxy, as coded
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    ASSERT_EQ(avcodec_send_packet(ctx, packet), 0);
    // ProRes has no references between pictures, so a single packet gives its picture at once,
    // with no flush.
    ASSERT_EQ(avcodec_receive_frame(ctx, picture), 0);
    EXPECT_EQ(picture->interlaced_frame != 0, row.scan != 0);
    // The field order means something only for interlaced pictures, so progressive rows skip it.
    if (row.scan != 0) {
        EXPECT_EQ(picture->top_field_first != 0, row.scan == 1);
    }
    // The bytes belong to `padded`, not to the packet, so the packet lets go of them before it is
    // freed.
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&ctx);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, RingScan, testing::Values(
    ScanRow{"Hd1080i2997TopFirst", GRV4_VideoFormat_1920x1080i_2997, 1},
    ScanRow{"Sd625iTopFirst", GRV4_VideoFormat_720x576i_2500, 1},
    ScanRow{"Sd525iBottomFirst", GRV4_VideoFormat_720x486i_2997, 2},
    ScanRow{"Hd1080pProgressive", GRV4_VideoFormat_1920x1080p_2500, 0},
    ScanRow{"Hd1080psfProgressive", GRV4_VideoFormat_1920x1080psf_2500, 0}),
    [](const testing::TestParamInfo<ScanRow>& info) { return std::string(info.param.name); });
// clang-format on

// The decoder takes every frame and notes whether its header agrees with the format it was set up for.
TEST_F(CaptureRig, DecoderChecksTheScanAndRasterOfWhatItIsGiven)
{
    // The first frame fits the decoder's setup, the second has the same raster but another scan,
    // and the third has another raster.
    const std::string interlaced = grv4sim::proResRingFrame(GRV4_VideoFormat_1920x1080i_2997, 4, 1, 0);
    const std::string progressive = grv4sim::proResRingFrame(GRV4_VideoFormat_1920x1080p_2997, 4, 1, 0);
    const std::string small = grv4sim::proResRingFrame(GRV4_VideoFormat_1280x720p_5994, 4, 1, 0);
    auto* decoder = dynamic_cast<GRV4ProResDecoderWidget*>(dev->GetWidget(GRV4_WidgetType_ProResDecoder, 0));
    GRV4ProResCodecConfiguration codec;
    codec.SetVideoFormat(GRV4_VideoFormat_1920x1080i_2997);
    codec.SetCodecQuality(4);
    ASSERT_EQ(decoder->SetConfiguration(&codec), 1);
    GRV4Sequencer playSeq("Sequencer");
    GRV4ProResDecoderTrack track;
    playSeq.Initialize(dev);
    track.Initialize(dev);
    track.AddWidget(decoder);
    ASSERT_EQ(playSeq.AddTrack(&track), 1);
    playSeq.SetQueueSize(3);
    ASSERT_EQ(playSeq.Prepare(), 1);
    for (const std::string* frame : {&interlaced, &progressive, &small}) {
        // The buffer needs writable memory, hence the copy. It is gone at the end of the pass,
        // long before the frame is played, so the track cannot go on using it.
        std::string bytes = *frame;
        GRV4FrameTrackBuffer buffer(
            bytes.data(), static_cast<unsigned>(bytes.size()), static_cast<unsigned>(bytes.size()));
        // A mismatch with the format does not refuse the transfer; it shows only in the played
        // record.
        ASSERT_EQ(track.Transfer(buffer), 1);
    }
    ASSERT_EQ(playSeq.Start(), 1);
    board().tick(3);
    const auto played = board().playedFrames();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].scan, 1);
    EXPECT_TRUE(played[0].matchesFormat);
    EXPECT_EQ(played[1].scan, 0);
    EXPECT_FALSE(played[1].matchesFormat);
    // Only the disagreement is checked here; the raster alone is enough to cause it.
    EXPECT_FALSE(played[2].matchesFormat);
    playSeq.Stop();
}

// Sound is counted on the board's frame clock: a track that starts late begins with the sample count of
// the board frame it starts at, so sound and pictures of one frame carry the same frame.
TEST(SoundClock, SoundOfAFrameStartsAtTheCadencesSumUpToIt)
{
    board().reset();
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    factory.FindLocalDevices();
    ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
    ASSERT_EQ(dev->Open(), 2);
    // The board counts 100 frames before a sequencer exists, so a track counting from its own
    // start would begin at the wrong sample.
    board().tick(100);
    GRV4Sequencer seq("Sequencer");
    GRV4AudioTrack audio;
    seq.Initialize(dev);
    audio.Initialize(dev);
    audio.SetCaptureMode(true);
    seq.AddTrack(&audio);
    seq.SetQueueSize(4);
    ASSERT_EQ(seq.Prepare(), 1);
    ASSERT_EQ(seq.Start(), 1);
    board().tick(2);
    std::vector<uint32_t> samples(kAudioCapacity / 4);
    // The two ticks after the start are board frames 101 and 102.
    for (uint64_t frame : {101, 102}) {
        GRV4AudioTrackTransfer sound(samples.data(), kAudioCapacity, kAudioCapacity);
        ASSERT_EQ(audio.Transfer(sound), 1);
        EXPECT_EQ(sound.sequenceTime, frame);
        // 29.97: frame 101 starts at ceil(101 x 1601.6) = 161762.
        EXPECT_EQ(samples[0], grv4sim::audioCounterSample(grv4sim::frameSampleStart(frame, 30000, 1001), 0));
        // The length of a frame is the distance between two rounded starts. Frame 102 starts at
        // 163364 and frame 103 at 164965, so frame 101 has 1602 samples and frame 102 has 1601.
        EXPECT_EQ(sound.bytesTransferred / 64,
            grv4sim::frameSampleStart(frame + 1, 30000, 1001)
                - grv4sim::frameSampleStart(frame, 30000, 1001));
    }
    // The checks in the loop use the same helper for their expected values; this fixed number ties
    // the helper itself to the 1601.6 cadence.
    EXPECT_EQ(grv4sim::frameSampleStart(101, 30000, 1001), 161762u);
    seq.Stop();
    factory.ReleaseDevice(dev);
}

} // namespace
