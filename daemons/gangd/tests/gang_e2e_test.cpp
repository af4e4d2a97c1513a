// Two units ganged on the loopback: each a configuration service and mox on a simulated board; gangd on
// the master with the peer list "127.0.N.2", optionsd as the peer's web server there. Record and stop on
// the master reach the peer, which names its movie after the master's. The peer starts later by the post
// and its own mode change: the offset is measured from the two services' TransportState events and
// reported, not assumed to be zero.
#include "daemonprocess.h"
#include "moviecheck.h"
#include "moxsystem.h"
#include "recordertestsupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

using namespace std::chrono_literals;
using daemontest::DaemonProcess;

namespace {

using Clock = std::chrono::steady_clock;
// How long another process may take to show an effect on a loaded machine; a wait ends with the effect.
constexpr auto kPatience = 60s;

// When a unit's service announced each transport state, as this process heard it.
class StateTimes : public ConfigEventListener
{
public:
    void ParamChanged(eParam_t id, unsigned int value, timeval) override
    {
        if (id != eParamID_TransportState)
            return;
        std::lock_guard lock(_mutex);
        _times.emplace_back(value, Clock::now());
    }
    void ParamChanged(eParam_t id, std::string, timeval) override
    {
        if (id != eParamID_GangRecordClipName)
            return;
        std::lock_guard lock(_mutex);
        if (!_clipNamed)
            _clipNamed = Clock::now();
    }

    // When the recorder first published the name of the movie it opened.
    std::optional<Clock::time_point> clipNamed()
    {
        std::lock_guard lock(_mutex);
        return _clipNamed;
    }
    // The first time the state became `value`, if it did.
    std::optional<Clock::time_point> first(unsigned value)
    {
        std::lock_guard lock(_mutex);
        for (const auto& [state, when] : _times)
            if (state == value)
                return when;
        return std::nullopt;
    }

private:
    std::mutex _mutex;
    std::vector<std::pair<unsigned, Clock::time_point>> _times;
    std::optional<Clock::time_point> _clipNamed;
};

class GangEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(master.setUp()) << master.error().toStdString();
        ASSERT_TRUE(peer.setUp()) << peer.error().toStdString();
        work = master.root().toStdString() + "/..";
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::fprintf(stderr,
                "---- gangd\n%s\n---- optionsd\n%s\n---- master mox\n%s\n---- peer mox\n%s\n"
                "---- master real time\n%s\n---- peer real time\n%s\n",
                gangd.output().c_str(), optionsd.output().c_str(), qPrintable(master.moxOutput()),
                qPrintable(peer.moxOutput()), qPrintable(master.timing()), qPrintable(peer.timing()));
        }
        master.config()->RemoveListener(&masterStates);
        peer.config()->RemoveListener(&peerStates);
        gangd.signal(SIGTERM);
        optionsd.signal(SIGTERM);
        gangd.wait(10s);
        optionsd.wait(10s);
    }

    static std::vector<std::string> environmentOf(const MoxSystem& unit)
    {
        std::vector<std::string> entries;
        for (const QString& entry : unit.unitEnvironment())
            entries.push_back(entry.toStdString());
        return entries;
    }

    // optionsd for the peer on 127.0.N.2:80, N free of other tests.
    bool startPeerServer()
    {
        const unsigned seed = unsigned(::getpid()) % 200;
        for (unsigned attempt = 0; attempt < 50; ++attempt) {
            peerAddress = "127.0." + std::to_string(20 + (seed + attempt * 7) % 200) + ".2";
            optionsd = DaemonProcess();
            if (!optionsd.start(OPTIONSD_PATH,
                    {"--listen", peerAddress + ":80", "--log", work + "/optionsd.log"}, environmentOf(peer),
                    work + "/optionsd.out"))
                return false;
            if (recordertest::waitUntil(
                    [&] {
                        return !optionsd.running()
                            || optionsd.output().find("listening on") != std::string::npos;
                    },
                    10s)
                && optionsd.running())
                return true;
        }
        return false;
    }
    std::string requestLog()
    {
        std::ifstream in(work + "/optionsd.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    MoxSystem master;
    MoxSystem peer;
    std::string work;
    std::string peerAddress;
    DaemonProcess optionsd;
    DaemonProcess gangd;
    StateTimes masterStates;
    StateTimes peerStates;
};

TEST_F(GangEndToEnd, ThePeerRecordsAndStopsWithTheMasterUnderTheMastersClipName)
{
    ASSERT_TRUE(startPeerServer()) << optionsd.output();
    ASSERT_TRUE(master.set(eParamID_GangEnable, 1) && master.set(eParamID_GangMaster, 1));
    ASSERT_TRUE(peer.set(eParamID_GangEnable, 1) && peer.set(eParamID_GangMaster, 0)
        && peer.set(eParamID_GangSlaveUsesMasterName, 0));
    ASSERT_TRUE(master.startMox()) << master.moxOutput().toStdString();
    ASSERT_TRUE(peer.startMox()) << peer.moxOutput().toStdString();

    // The peer list is kept: gangd reads it at start. It listens once a stop on the stopped master reaches
    // the peer's server.
    ASSERT_TRUE(master.config()->SetString(eParamID_GangPeerList, peerAddress));
    ASSERT_TRUE(gangd.start(GANGD_PATH, {"-d"}, environmentOf(master), work + "/gangd.out"));
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            master.command(eTransportCommand_Stop);
            return recordertest::waitUntil(
                [&] { return requestLog().find("newValue=4") != std::string::npos; }, 500ms);
        },
        kPatience))
        << gangd.output();
    ASSERT_TRUE(master.config()->AddListener(&masterStates));
    ASSERT_TRUE(peer.config()->AddListener(&peerStates));

    ASSERT_TRUE(master.command(eTransportCommand_Record));
    ASSERT_TRUE(master.waitState(eTransportState_Record, kPatience));
    ASSERT_TRUE(peer.waitState(eTransportState_Record, kPatience)) << requestLog();
    // Both movies have pictures in them.
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            return master.movies().size() == 1 && peer.movies().size() == 1
                && QFileInfo(master.movies()[0]).size() > 0 && QFileInfo(peer.movies()[0]).size() > 0;
        },
        kPatience));
    recordertest::waitUntil([] { return false; }, 3s); // what is recorded
    ASSERT_TRUE(master.command(eTransportCommand_Stop));
    ASSERT_TRUE(master.waitState(eTransportState_Stopped, kPatience));
    EXPECT_TRUE(peer.waitState(eTransportState_Stopped, kPatience)) << requestLog();

    // The peer reaches Record later than the master: the master names its movie once its first frame is
    // in, gangd posts that name and the record command, and the peer changes mode. Not frame-aligned.
    const auto masterRecord = masterStates.first(eTransportState_Record);
    const auto masterNamed = masterStates.clipNamed();
    const auto peerRecord = peerStates.first(eTransportState_Record);
    ASSERT_TRUE(masterRecord && masterNamed && peerRecord);
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double offsetMs = ms(*peerRecord - *masterRecord);
    const double gangMs = ms(*peerRecord - *masterNamed);
    const double frameMs = 1001.0 / 30.0;
    std::printf(
        "peer reached Record %.1f ms (%.1f frames at 29.97) after the master; %.1f ms of it before the "
        "master's movie was named, %.1f ms from the name to the peer's Record\n",
        offsetMs, offsetMs / frameMs, offsetMs - gangMs, gangMs);
    RecordProperty("record_offset_ms", std::to_string(offsetMs));
    RecordProperty("record_offset_frames", std::to_string(offsetMs / frameMs));
    RecordProperty("name_to_peer_record_ms", std::to_string(gangMs));
    // The figures are reported, not bounded: they measure how soon three other processes are scheduled
    // (and the times are when each service's event reached this test, so the name can even arrive after
    // the peer's Record).
    // The peer's service announced its way back to Stop.
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return peerStates.first(eTransportState_Stopped).has_value(); }, kPatience));

    EXPECT_EQ(master.shutdown(), 0);
    EXPECT_EQ(peer.shutdown(), 0);
    const QStringList masterMovies = master.movies(), peerMovies = peer.movies();
    ASSERT_EQ(masterMovies.size(), 1);
    ASSERT_EQ(peerMovies.size(), 1);
    EXPECT_EQ(QFileInfo(peerMovies[0]).fileName(), QFileInfo(masterMovies[0]).fileName());
    for (const QString& movie : {masterMovies[0], peerMovies[0]}) {
        const moviecheck::Report report = moviecheck::check(movie.toStdString(), 16);
        EXPECT_TRUE(report.problems.empty())
            << movie.toStdString() << ": " << (report.problems.empty() ? "" : report.problems[0]);
        EXPECT_GT(report.videoFrames, 30);
    }
    std::string masterName;
    ASSERT_TRUE(peer.config()->GetString(eParamID_MasterClipName, masterName));
    EXPECT_EQ(masterName + ".mov", QFileInfo(masterMovies[0]).fileName().toStdString());
    // The peer's server took the clip name, then the record command, then the stop.
    const std::string log = requestLog();
    const size_t clip = log.find("paramName=MasterClipName&newValue=");
    const size_t record = log.find("paramName=TransportCommand&newValue=3");
    EXPECT_NE(clip, std::string::npos);
    EXPECT_LT(clip, record);
    EXPECT_NE(log.find("newValue=4", record), std::string::npos);
}

} // namespace
