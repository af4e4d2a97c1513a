// What the transport and status pages ask of their models on each redraw, against a paramstored of
// the benchmark's own over loopback, beside one configuration read as the anchor. The drawing itself
// is the display's and is measured with the pages.
#include <benchmark/benchmark.h>

#include "lookhelper.h"
#include "statusmodeparam.h"
#include "timecode.h"
#include "transportmodeparam.h"

#include "mirex/shmstring.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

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
    }

    ~Fixture()
    {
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

} // namespace
