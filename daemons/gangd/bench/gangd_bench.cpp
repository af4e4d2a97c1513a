// Fan-out of one record start to 100 peers: from the set of GangRecordClipName on the configuration
// service to the second post received by the last peer, against the anchor, a Python client posting the same
// 200 requests from one thread of one process started before the runs (no process start in the
// timed part), and for reference curl --parallel, whose time includes starting its process (reported
// apart). The peers are 100 loopback addresses (127.0.N.2-101, port 80: run as root) served by one threaded
// recording server. The service's event delay (set to the listener's call) is reported apart.
// ZEL_BENCH_SMOKE set (CI's one short run of every benchmark): two runs of each instead of 20.
#include "gangfixture.h"
#include "gangmanager.h"

#include "paramstore/testing/paramstoreprocess.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kPeers = 100;
const int kRuns = std::getenv("ZEL_BENCH_SMOKE") ? 2 : 20;

// The manager, with the moment the record start's event reached it.
class TimedGang : public GangManager
{
public:
    using GangManager::GangManager;
    void ParamChanged(eParam_t id, std::string value, timeval when) override
    {
        if (id == eParamID_GangRecordClipName)
            arrived.store(Clock::now().time_since_epoch().count());
        GangManager::ParamChanged(id, std::move(value), when);
    }
    void ParamChanged(eParam_t id, unsigned value, timeval when) override
    {
        GangManager::ParamChanged(id, value, when);
    }
    std::atomic<Clock::rep> arrived {0};
};

struct Setup
{
    paramstore::testing::ParamStoreProcess service;
    gangtest::RecordingPeers peers;
    std::unique_ptr<Config> setget;
    std::unique_ptr<TimedGang> gang;
    std::string peerList;
    bool ok = false;

    Setup()
    {
        std::string error;
        if (!service.start() || !peers.start(kPeers, "gangd_bench", &error)) {
            std::fprintf(stderr, "gangd_bench: %s (port 80 needs root)\n", error.c_str());
            return;
        }
        setget.reset(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
        setget->SetUInt32(eParamID_GangMaster, 1);
        setget->SetUInt32(eParamID_GangEnable, 1);
        gang = std::make_unique<TimedGang>(ConfigFactoryImpl::GetInstance().Connect(service.configURI()),
            ConfigFactoryImpl::GetInstance().Connect(service.eventsURI()));
        ok = gang->init(false) == 0;
        for (unsigned i = 0; i < kPeers; ++i)
            peerList += (i ? "," : "") + peers.address(i);
        // Longer than the service keeps for the parameter: given to the manager directly.
        gang->ParamChanged(eParamID_GangPeerList, peerList, timeval {});
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

std::vector<double> g_gangd, g_python, g_curl;

// Of 20 runs the slowest is all a tail figure can be (a 99th percentile needs some hundreds).
double slowest(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Of an even count the mean of the middle two, as the benchmark library's own median aggregate.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t half = v.size() / 2;
    return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

void BM_GangdFanOut(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no setup");
        return;
    }
    double eventDelay = 0;
    int run = 0;
    for (auto _ : state) {
        s.peers.clear();
        const std::string name = "Bench_" + std::to_string(run++) + "_"
            + std::to_string(Clock::now().time_since_epoch().count());
        const Clock::time_point start = Clock::now();
        s.setget->SetString(eParamID_GangRecordClipName, name);
        if (!s.peers.waitForTotal(2 * kPeers, std::chrono::seconds(30))) {
            state.SkipWithError("not every peer got both posts");
            return;
        }
        const double seconds = std::chrono::duration<double>(s.peers.lastArrival() - start).count();
        state.SetIterationTime(seconds);
        g_gangd.push_back(seconds);
        eventDelay += std::chrono::duration<double>(
            Clock::time_point(Clock::duration(s.gang->arrived.load())) - start)
                          .count();
        s.gang->waitForPosts(std::chrono::seconds(30));
    }
    state.counters["event_delay_ms"] = eventDelay * 1000 / double(state.iterations());
}

// The anchor's client: one python3 process, started once, posting to every peer at once from one thread
// (non-blocking sockets and a selector; per peer the clip name, then the record command, a connection
// each, HTTP/1.0, as gangd posts). A line on its standard input starts a run.
const char* const kPythonClient = R"(import selectors, socket, sys
peers = sys.argv[1].split(",")
bodies = [b"paramName=MasterClipName&newValue=Bench_0", b"paramName=TransportCommand&newValue=3"]
def request(address, body):
    return (b"POST /options HTTP/1.0\r\nHost: " + address.encode()
            + b"\r\nContent-type: application/x-www-form-urlencoded\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\n\r\n" + body)
sel = selectors.DefaultSelector()
def start(address, step):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.connect_ex((address, 80))
    sel.register(s, selectors.EVENT_WRITE, [address, step, request(address, bodies[step])])
for line in sys.stdin:
    for a in peers:
        start(a, 0)
    while sel.get_map():
        for key, events in sel.select(30):
            s, (address, step, out) = key.fileobj, key.data
            if events & selectors.EVENT_WRITE:
                n = s.send(out)
                key.data[2] = out[n:]
                if not key.data[2]:
                    sel.modify(s, selectors.EVENT_READ, key.data)
            elif not s.recv(4096):
                sel.unregister(s)
                s.close()
                if step + 1 < len(bodies):
                    start(address, step + 1)
)";

void BM_PythonClientAnchor(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no setup");
        return;
    }
    const std::string script = s.service.directory() + "/client.py";
    {
        std::ofstream out(script);
        out << kPythonClient;
    }
    FILE* client = ::popen(("/usr/bin/python3 " + script + " " + s.peerList).c_str(), "w");
    if (!client) {
        state.SkipWithError("python3 did not start");
        return;
    }
    auto post = [&] {
        s.peers.clear();
        return std::fputs("run\n", client) >= 0 && std::fflush(client) == 0
            && s.peers.waitForTotal(2 * kPeers, std::chrono::seconds(30));
    };
    // Once untimed: the interpreter's start is not the anchor's cost.
    bool ok = post();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!ok || !post()) {
            state.SkipWithError("the python client failed");
            break;
        }
        const double seconds = std::chrono::duration<double>(s.peers.lastArrival() - start).count();
        state.SetIterationTime(seconds);
        g_python.push_back(seconds);
    }
    ::pclose(client);
}

void BM_CurlParallelAnchor(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no setup");
        return;
    }
    // The same 200 requests: per peer the clip name, then the record command.
    const std::string config = s.service.directory() + "/curl.cfg";
    {
        std::ofstream out(config);
        out << "http1.0\nsilent\nheader = \"Content-type: application/x-www-form-urlencoded\"\n";
        for (unsigned i = 0; i < kPeers; ++i) {
            for (const char* body :
                {"paramName=MasterClipName&newValue=Bench_0", "paramName=TransportCommand&newValue=3"}) {
                out << "next\nurl = \"http://" << s.peers.address(i) << "/options\"\ndata-binary = \"" << body
                    << "\"\noutput = \"/dev/null\"\n";
            }
        }
    }
    const std::string command = "curl --silent --parallel --parallel-max 100 -K " + config;
    for (auto _ : state) {
        s.peers.clear();
        const Clock::time_point start = Clock::now();
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
            || !s.peers.waitForTotal(2 * kPeers, std::chrono::seconds(30))) {
            state.SkipWithError("curl failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(s.peers.lastArrival() - start).count();
        state.SetIterationTime(seconds);
        g_curl.push_back(seconds);
    }
}

// What the anchor spends before its first request: starting a curl process that posts nothing.
void BM_CurlProcessStart(benchmark::State& state)
{
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const int status = std::system("curl --silent --version >/dev/null");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
}

const auto kMax = [](const std::vector<double>& v) { return slowest(v); };

BENCHMARK(BM_GangdFanOut)
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", kMax);
BENCHMARK(BM_PythonClientAnchor)
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", kMax);
BENCHMARK(BM_CurlParallelAnchor)
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", kMax);
BENCHMARK(BM_CurlProcessStart)
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", kMax);

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN); // a client that died fails its case instead
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const std::vector<double>& anchor) {
        return anchor.empty() ? 0.0 : median(g_gangd) / median(anchor);
    };
    if (!g_gangd.empty())
        std::printf(
            "gangd fan-out to %u peers: median %.2f ms, max %.2f ms; python client, one process: median "
            "%.2f ms, max %.2f ms; curl --parallel, process start included: median %.2f ms, max %.2f ms\n"
            "ratio of medians gangd/python %.3g, gangd/curl %.3g\n",
            kPeers, median(g_gangd) * 1e3, slowest(g_gangd) * 1e3, median(g_python) * 1e3,
            slowest(g_python) * 1e3, median(g_curl) * 1e3, slowest(g_curl) * 1e3, ratio(g_python),
            ratio(g_curl));
    return 0;
}
