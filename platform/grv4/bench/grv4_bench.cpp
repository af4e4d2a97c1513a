// Simulated board throughput: ProRes capture from the pre-encoded ring, uncompressed capture, and the
// cost of one frame-clock tick. ZEL_BENCH_SMOKE set (CI's one short run of every benchmark): rings of two
// and three frames, so the encoding that sets them up stays short.
#include "grv4.h"
#include "grv4sim.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using grv4sim::board;

const bool kSmoke = std::getenv("ZEL_BENCH_SMOKE") != nullptr;

struct Rig
{
    Rig(GRV4VideoFormat format, int quality, bool allTracks, int ringSize = kSmoke ? 2 : 16)
    {
        board().reset();
        board().setProResRingSize(ringSize);
        grv4sim::SdiInputSignal signal;
        signal.present = signal.valid = true;
        signal.format = format;
        board().setSdiInput(0, signal);
        board().setRp188({true, grv4sim::Timecode{1, 0, 0, 0}});
        factory.FindLocalDevices();
        factory.CreateLocalDevice(0, dev);
        dev->Open();
        encoder = dynamic_cast<GRV4ProResEncoderWidget*>(dev->GetWidget(GRV4_WidgetType_ProResEncoder, 0));
        GRV4VideoConfiguration config(format);
        dynamic_cast<GRV4SyncGeneratorWidget*>(dev->GetWidget(GRV4_WidgetType_SyncGenerator, 0))->SetConfiguration(&config);
        GRV4ProResCodecConfiguration codec;
        codec.SetVideoFormat(format);
        codec.SetCodecQuality(quality);
        encoder->SetConfiguration(&codec);
        encoder->SetEncodeEnable(true);
        encoder->SetVideoSourceA(GRV4VideoSource(71)); // SDI input 1
        dynamic_cast<GRV4AncExtractorV2Widget*>(dev->GetWidget(GRV4_WidgetType_AncExtractor, 0))->EnableExtraction();
        seq.Initialize(dev);
        prores.Initialize(dev);
        prores.AddWidget(encoder);
        prores.SetCaptureMode(true);
        seq.AddTrack(&prores);
        if (allTracks) {
            for (GRV4Track* track : std::initializer_list<GRV4Track*>{&timecode, &audio, &ancillary}) {
                track->Initialize(dev);
                track->SetCaptureMode(true);
                seq.AddTrack(track);
            }
        }
        seq.SetQueueSize(24);
        seq.Prepare();  // encodes the ring
        seq.Start();
        unsigned max = 0;
        encoder->GetMaxFrameSize(max);
        buffer.resize(max * 130 / 100);
    }
    ~Rig()
    {
        seq.Stop();
        seq.Release();
        factory.ReleaseDevice(dev);
    }

    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    GRV4ProResEncoderWidget* encoder = nullptr;
    GRV4Sequencer seq{"Sequencer"};
    GRV4ProResEncoderTrack prores;
    GRV4TimeCodeReadTrack timecode;
    GRV4AudioTrack audio;
    GRV4AncExtractorTrack ancillary;
    std::vector<char> buffer;
};

// One captured ProRes frame: tick, ready query, transfer into a host buffer.
void BM_ProResCapture(benchmark::State& state)
{
    const auto format = static_cast<GRV4VideoFormat>(state.range(0));
    Rig rig(format, static_cast<int>(state.range(1)), false);
    uint64_t bytes = 0;
    for (auto _ : state) {
        board().tick();
        benchmark::DoNotOptimize(rig.prores.FrameReady(0));
        GRV4FrameTrackBuffer frame(rig.buffer.data(), static_cast<unsigned>(rig.buffer.size()), 0);
        rig.prores.Transfer(frame);
        bytes += frame.transferSize;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ProResCapture)
    ->ArgNames({"format", "quality"})
    ->Args({GRV4_VideoFormat_1920x1080p_2997, 2})   // 1080p ProRes 422 HQ
    ->Args({GRV4_VideoFormat_3840x2160p_2997, 5});  // 2160p ProRes 4444

// One full capture frame: picture, timecode, audio and ancillary packets.
void BM_FullCaptureFrame(benchmark::State& state)
{
    Rig rig(GRV4_VideoFormat_1920x1080p_2997, 2, true);
    std::vector<uint32_t> sound(3072000 / 4);
    std::vector<uint8_t> anc(65536);
    for (auto _ : state) {
        board().tick();
        GRV4FrameTrackBuffer frame(rig.buffer.data(), static_cast<unsigned>(rig.buffer.size()), 0);
        rig.prores.Transfer(frame);
        GRV4TimeCodeReadTrackData tc;
        rig.timecode.Transfer(tc);
        GRV4AudioTrackTransfer audio(sound.data(), 3072000, 3072000);
        rig.audio.Transfer(audio);
        GRV4AncTrackBuffer packets(anc.data(), 65536, 0, 0);
        rig.ancillary.Transfer(packets);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullCaptureFrame);

// One uncompressed 1080 v210 frame rendered with its bar codes and transferred.
void BM_UncompressedCapture(benchmark::State& state)
{
    board().reset();
    grv4sim::SdiInputSignal signal;
    signal.present = signal.valid = true;
    signal.format = GRV4_VideoFormat_1920x1080p_2997;
    board().setSdiInput(0, signal);
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    factory.FindLocalDevices();
    factory.CreateLocalDevice(0, dev);
    dev->Open();
    auto* fb = dynamic_cast<GRV4FrameBufferCaptureWidget*>(dev->GetWidget(GRV4_WidgetType_FrameBufferCapture, 0));
    GRV4FrameBufferConfiguration config(GRV4_VideoFormat_1920x1080p_2997, GRV4_PixelFormat_YCbCr422_10Bit);
    fb->SetFrameBufferConfiguration(&config);
    fb->SetVideoSource(GRV4VideoSource(71));
    unsigned size = 0;
    config.GetPictureSize(size);
    std::vector<uint8_t> frame(size);
    GRV4Sequencer seq("Sequencer");
    GRV4VideoTrack track;
    seq.Initialize(dev);
    track.Initialize(dev);
    track.AddWidget(fb);
    track.SetCaptureMode(true);
    seq.AddTrack(&track);
    seq.SetQueueSize(24);
    seq.Prepare();
    seq.Start();
    for (auto _ : state) {
        board().tick();
        GRV4VideoTrackTransfer transfer(frame.data(), size);
        track.Transfer(transfer);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    seq.Stop();
    factory.ReleaseDevice(dev);
}
BENCHMARK(BM_UncompressedCapture);

// The frame clock alone: with no sequencer, and with a running capture sequencer of four tracks whose
// queues stay full (the worst case: every tick also drops the oldest frame).
void BM_Tick(benchmark::State& state)
{
    std::unique_ptr<Rig> rig;
    if (state.range(0))
        rig = std::make_unique<Rig>(GRV4_VideoFormat_1920x1080p_2997, 4, true);
    else
        board().reset();
    for (auto _ : state)
        board().tick();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tick)->ArgName("tracks")->Arg(0)->Arg(1);

// Setting up the ProRes ring of 17 distinct frames (once per format and quality in a process).
void BM_EncodeRing(benchmark::State& state)
{
    for (auto _ : state) {
        // A ring size no other benchmark encoded, so that it is not taken from the cache.
        Rig rig(static_cast<GRV4VideoFormat>(state.range(0)), static_cast<int>(state.range(1)), false,
            kSmoke ? 3 : 17);
    }
}
BENCHMARK(BM_EncodeRing)
    ->ArgNames({"format", "quality"})
    ->Args({GRV4_VideoFormat_1920x1080p_2997, 2})
    ->Args({GRV4_VideoFormat_3840x2160p_2997, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
