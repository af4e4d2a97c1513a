// The transport and status pages against a paramstored of the benchmark's own over loopback, beside one
// configuration read as the anchor: what the pages read on each redraw, the whole redraws, and the
// drawing alone (the redraw less its reads), on the LCD stand-in.
#include <benchmark/benchmark.h>

#include "display_tavin.h"
#include "look_status_io_tavin.h"
#include "look_transport_tavin.h"
#include "lookhelper.h"
#include "statusmodeparam.h"
#include "timecode.h"
#include "transportmodeparam.h"

#include "mirex/shmstring.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Fixture
{
    std::string prefix = "panellook_bench_" + std::to_string(getpid()) + "_";
    paramstore::testing::ParamStoreProcess service {std::string(), true};
    std::unique_ptr<Config> config;
    std::unique_ptr<ShmString> recorderTimecode;
    std::unique_ptr<CTransportModeParam> transport;
    std::unique_ptr<CStatusModeParam> status;
    std::unique_ptr<zel::ui::look::tavin::CLook_Transport> transportPage;
    std::unique_ptr<zel::ui::look::tavin::CLook_Status_IO> statusPage;

    Fixture()
    {
        setenv("MOX_SHM_PREFIX", prefix.c_str(), 1);
        if (!service.start())
            return;
        config.reset(GetMappingConfig("udp", true, false));
        if (!config)
            return;
        CParam_ZPX::_pConfigAccess = config.get();
        config->SetString(eParamID_ClipName, "SC12ATK3.mov");
        config->SetString(eParamID_VolumeName, "Untitled");
        config->SetUInt32(eParamID_SelectedSlot, 1);
        config->SetUInt32(eParamID_MediaAvailable, 42);
        config->SetUInt32(eParamID_InputFormat, 3);
        recorderTimecode = std::make_unique<ShmString>(panelShmName("/mox_currentTimecode").c_str());
        recorderTimecode->create(64);
        recorderTimecode->set("01:00:00;00");
        transport = std::make_unique<CTransportModeParam>(eParamID_TransportState, config.get());
        status = std::make_unique<CStatusModeParam>(eParamID_TransportState, config.get());
        config->SetUInt32(eParamID_RecordFormat, 4);
        config->SetUInt32(eParamID_EncodeType, 1);
        config->SetUInt32(eParamID_VideoInput, 1);
        config->SetUInt32(eParamID_AudioInput, 2);
        zel::ui::look::tavin::_rPanelDisplay.Init();
        zel::ui::look::tavin::InitializeGraphicsWindow();
        transportPage = std::make_unique<zel::ui::look::tavin::CLook_Transport>(transport.get());
        statusPage = std::make_unique<zel::ui::look::tavin::CLook_Status_IO>(status.get());
    }

    ~Fixture()
    {
        transportPage.reset();
        statusPage.reset();
        transport.reset();
        recorderTimecode.reset();
        shm_unlink(("/" + prefix + "transport_timecode_shm").c_str());
        shm_unlink(("/" + prefix + "transport_timecode_mutex").c_str());
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool ready(benchmark::State& state)
{
    if (!fixture().transport) {
        state.SkipWithError("no paramstored");
        return false;
    }
    return true;
}

// The anchor: one synchronous configuration read.
void BM_ConfigGetRoundTrip(benchmark::State& state)
{
    if (!ready(state))
        return;
    Config* c = fixture().config.get();
    for (auto _ : state)
        benchmark::DoNotOptimize(c->GetUInt32(eParamID_TransportState));
}
BENCHMARK(BM_ConfigGetRoundTrip)->UseRealTime();

// The texts of the transport page's full redraw: loading, unformatted, clip, slot status (slot,
// alarms, fill level) and volume: seven reads, then the timecode.
void BM_TransportPageTexts(benchmark::State& state)
{
    if (!ready(state))
        return;
    CTransportModeParam& m = *fixture().transport;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.GetMediaLoadingFromConfig());
        benchmark::DoNotOptimize(m.GetMediaUnformattedAlarm());
        std::string clip = m.GetClipNameFromConfig();
        std::string slot = m.GetSlotStatusFromConfig();
        std::string reel = "Reel " + m.GetVolumeNameFromConfig();
        std::string timecode = m.GetTimecodeFromConfig();
        benchmark::DoNotOptimize(clip.data());
        benchmark::DoNotOptimize(slot.data());
        benchmark::DoNotOptimize(reel.data());
        benchmark::DoNotOptimize(timecode.data());
    }
}
BENCHMARK(BM_TransportPageTexts)->UseRealTime();

// The 100 ms timecode update: one read of the recorder's string.
void BM_TransportTimecode(benchmark::State& state)
{
    if (!ready(state))
        return;
    CTransportModeParam& m = *fixture().transport;
    for (auto _ : state) {
        std::string timecode = m.GetTimecodeFromConfig();
        benchmark::DoNotOptimize(timecode.data());
    }
}
BENCHMARK(BM_TransportTimecode);

// The status input/output page's update: input and record formats, encode type, video and audio
// sources (five reads and their descriptor texts).
void BM_StatusIOTexts(benchmark::State& state)
{
    if (!ready(state))
        return;
    CStatusModeParam& m = *fixture().status;
    zel::ui::look::LookHelper<CStatusModeParam> helper(&m);
    std::string in, record, encode, video, audio;
    for (auto _ : state) {
        helper.GetInputFormatString(in);
        helper.GetRecordFormatString(record);
        helper.GetEncodeTypeSuffixString(encode);
        helper.GetVideoSourceString(int(m.GetVideoSourceFromConfig()), video);
        helper.GetAudioSourceString(int(m.GetAudioSourceFromConfig()), audio);
        benchmark::DoNotOptimize(in.data());
    }
}
BENCHMARK(BM_StatusIOTexts)->UseRealTime();

// Timecode texts that differ from one call to the next, as the recorder's do while it runs.
const char* nextTimecode()
{
    static unsigned frame = 0;
    static char text[16];
    ++frame;
    std::snprintf(text, sizeof text, "01:00:%02u:%02u", frame / 30 % 60, frame % 30);
    return text;
}

// The transport page's full redraw (UpdateLook): the reads above and the drawing. Argument 1: the
// recorder's timecode changes before every redraw, so the timecode window is drawn too.
void BM_TransportPageUpdateLook(benchmark::State& state)
{
    if (!ready(state))
        return;
    Fixture& f = fixture();
    const bool ticking = state.range(0) != 0;
    for (auto _ : state) {
        if (ticking)
            f.recorderTimecode->set(nextTimecode());
        f.transportPage->UpdateLook();
    }
}
BENCHMARK(BM_TransportPageUpdateLook)->Arg(0)->Arg(1)->UseRealTime();

// The drawing of a full transport redraw without its reads: the four texts and the timecode, each in
// one update of the LCD.
void BM_TransportPageDraw(benchmark::State& state)
{
    if (!ready(state))
        return;
    Fixture& f = fixture();
    f.transportPage->UpdateLook();
    for (auto _ : state) {
        f.transportPage->Draw();
        f.transportPage->DrawTimecode();
    }
}
BENCHMARK(BM_TransportPageDraw);

// The 100 ms timecode update (UpdateLookTimecode). Argument 0: the timecode did not change (a read only);
// 1: it changed (a read and the timecode window's redraw).
void BM_TransportPageTimecodeUpdate(benchmark::State& state)
{
    if (!ready(state))
        return;
    Fixture& f = fixture();
    const bool ticking = state.range(0) != 0;
    f.transportPage->UpdateLook();
    for (auto _ : state) {
        if (ticking) {
            state.PauseTiming();
            f.recorderTimecode->set(nextTimecode());
            state.ResumeTiming();
        }
        f.transportPage->UpdateLookTimecode();
    }
}
BENCHMARK(BM_TransportPageTimecodeUpdate)->Arg(0)->Arg(1);

// The status input/output page's update (UpdateLook): the reads of BM_StatusIOTexts and the four windows.
void BM_StatusIOPageUpdateLook(benchmark::State& state)
{
    if (!ready(state))
        return;
    Fixture& f = fixture();
    for (auto _ : state)
        f.statusPage->UpdateLook();
}
BENCHMARK(BM_StatusIOPageUpdateLook)->UseRealTime();

// The status input/output page's drawing alone.
void BM_StatusIOPageDraw(benchmark::State& state)
{
    if (!ready(state))
        return;
    Fixture& f = fixture();
    f.statusPage->UpdateLook();
    for (auto _ : state)
        f.statusPage->Draw();
}
BENCHMARK(BM_StatusIOPageDraw);

} // namespace
