// The gang manager in process, against a configuration service of the test's own and recording peers
// on 127.0.N.x port 80: what each combination of gang state and events posts, the gang alarm bit, the
// peer list, the bytes of one post and peers that do not answer.
#include "gangfixture.h"
#include "gangmanager.h"
#include "peerlookups.h"
#include "unresolvedlog.h"

#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

using gangtest::RecordingPeers;
using gangtest::StartValues;
using optionsd::FormField;

namespace {

using Pair = std::pair<std::string, std::string>; // posted paramName, newValue

std::string testName()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

class GangTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        setget.reset(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
        ASSERT_TRUE(setget);
        std::string error;
        ASSERT_TRUE(peers.start(3, testName(), &error)) << error;
    }
    void TearDown() override
    {
        if (gang)
            waitForPosts();
        gang.reset();
    }

    // The manager with the start-up reads the service holds, but for those given here.
    void startGang(std::map<eParam_t, unsigned> startValues = {})
    {
        Config* own = ConfigFactoryImpl::GetInstance().Connect(service.configURI());
        Config* events = ConfigFactoryImpl::GetInstance().Connect(service.eventsURI());
        ASSERT_TRUE(own && events);
        gang = std::make_unique<GangManager>(new StartValues(own, std::move(startValues)), events);
        gang->setTimeouts({1000, 3000});
        ASSERT_EQ(gang->init(false), 0);
    }
    std::string peerList() { return peers.address(0) + ", " + peers.address(1) + "\r\n" + peers.address(2); }

    // As the configuration library would deliver them, on this thread.
    void event(eParam_t id, unsigned value) { gang->ParamChanged(id, value, timeval {}); }
    void event(eParam_t id, const std::string& value) { gang->ParamChanged(id, value, timeval {}); }

    bool waitForPosts(std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        return gang->waitForPosts(timeout);
    }
    std::vector<Pair> posts(const std::string& address)
    {
        std::vector<Pair> pairs;
        for (const optionsd::Request& request : peers.received(address)) {
            Pair pair;
            for (const FormField& field : request.form)
                (field.name == "paramName" ? pair.first : pair.second) = field.value;
            pairs.push_back(pair);
        }
        return pairs;
    }

    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<Config> setget;
    RecordingPeers peers;
    std::unique_ptr<GangManager> gang;
};

// ---- gang state and events against posts and the alarm bit

struct Event
{
    eParam_t id;
    unsigned value = 0;
    std::optional<std::string> text = std::nullopt;
};

struct GangRow
{
    const char* name;
    std::map<eParam_t, unsigned> start; // start-up reads
    std::vector<Event> events; // after the peer list
    std::vector<Pair> posts; // what each of the three peers gets, in order
    bool alarm = false; // the gang alarm bit at the end
    unsigned otherAlarms = 0x00010001; // bits of SystemAlarmMask that are not gangd's, kept throughout
    bool alarmAtStart = false;
};

void PrintTo(const GangRow& row, std::ostream* os)
{
    *os << row.name;
}

class GangEvents : public GangTest, public testing::WithParamInterface<GangRow>
{
};

TEST_P(GangEvents, PostToEveryPeerAndSetTheAlarmBit)
{
    const GangRow& row = GetParam();
    ASSERT_TRUE(setget->SetUInt32(
        eParamID_SystemAlarmMask, row.otherAlarms | (row.alarmAtStart ? GangManager::kGangAlarm : 0)));
    startGang(row.start);
    event(eParamID_GangPeerList, peerList());
    // Each event's posts are done before the next: two posts to all at once race each other per peer.
    for (const Event& e : row.events) {
        if (e.text)
            event(e.id, *e.text);
        else
            event(e.id, e.value);
        ASSERT_TRUE(waitForPosts());
    }
    const size_t expected = row.posts.size() * 3;
    ASSERT_TRUE(peers.waitForTotal(expected)) << peers.total() << " of " << expected;
    ASSERT_TRUE(waitForPosts());
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(posts(peers.address(i)), row.posts) << peers.address(i);
    EXPECT_EQ(peers.total(), expected);
    if (row.posts.empty()) {
        EXPECT_EQ(gang->postsStarted(), 0u);
    }
    EXPECT_EQ(setget->GetUInt32(eParamID_SystemAlarmMask),
        row.otherAlarms | (row.alarm ? GangManager::kGangAlarm : 0));
}

const std::map<eParam_t, unsigned> kActive = {{eParamID_GangMaster, 1}, {eParamID_GangEnable, 1}};
const Pair kStop = {"TransportCommand", "4"};
const Pair kRecord = {"TransportCommand", "3"};
Pair name(const std::string& clip)
{
    return {"MasterClipName", clip};
}
Event text(eParam_t id, const std::string& value)
{
    return {id, 0, value};
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, GangEvents, testing::Values(
    GangRow{"StopOnActiveMaster",        kActive, {{eParamID_TransportCommand, 4}}, {kStop}},
    GangRow{"ShutdownPostsStop",         kActive, {{eParamID_TransportCommand, 15}}, {kStop}},
    GangRow{"RecordStartPostsNameThenRecord", kActive, {text(eParamID_GangRecordClipName, "Take_001")},
            {name("Take_001"), kRecord}},
    GangRow{"RepeatedNameIsPostedAgain", kActive, {text(eParamID_GangRecordClipName, "A"), text(eParamID_GangRecordClipName, "A")},
            {name("A"), kRecord, name("A"), kRecord}},
    GangRow{"RecordAndPlayCommandsPostNothingButClearTheAlarm", kActive,
            {{eParamID_TransportCommand, 3}, {eParamID_TransportCommand, 1}, {eParamID_TransportCommand, 7}},
            {}, false, 0x00010001, true},
    GangRow{"EmptyNameRaisesTheAlarm",   kActive, {text(eParamID_GangRecordClipName, "")}, {}, true},
    GangRow{"StopAfterEmptyNameClears",  kActive, {text(eParamID_GangRecordClipName, ""), {eParamID_TransportCommand, 4}},
            {kStop}, false},
    GangRow{"NamedStartAfterEmptyNameClears", kActive,
            {text(eParamID_GangRecordClipName, ""), text(eParamID_GangRecordClipName, "B")}, {name("B"), kRecord}},
    GangRow{"InhibitedEmptyNameKeepsTheAlarmClear", kActive,
            {{eParamID_GangInhibit, 1}, text(eParamID_GangRecordClipName, "")}, {}, false},
    GangRow{"InhibitedPostsNothing",     kActive,
            {{eParamID_GangInhibit, 1}, text(eParamID_GangRecordClipName, "C"), {eParamID_TransportCommand, 4}}, {}},
    GangRow{"InhibitLiftedPostsAgain",   kActive,
            {{eParamID_GangInhibit, 1}, {eParamID_GangInhibit, 0}, {eParamID_TransportCommand, 4}}, {kStop}},
    GangRow{"SlavePostsNothing",         {{eParamID_GangMaster, 0}, {eParamID_GangEnable, 1}},
            {text(eParamID_GangRecordClipName, "D"), {eParamID_TransportCommand, 4}, text(eParamID_GangRecordClipName, "")}, {}},
    GangRow{"DisabledPostsNothing",      {{eParamID_GangMaster, 1}, {eParamID_GangEnable, 0}},
            {text(eParamID_GangRecordClipName, "E"), {eParamID_TransportCommand, 4}}, {}},
    GangRow{"StoredTwoCountsAsMaster",   {{eParamID_GangMaster, 2}, {eParamID_GangEnable, 2}},
            {{eParamID_TransportCommand, 4}}, {kStop}},
    GangRow{"EventTwoIsNotMaster",       kActive, {{eParamID_GangMaster, 2}, {eParamID_TransportCommand, 4}}, {}},
    GangRow{"EventTwoIsNotEnabled",      kActive, {{eParamID_GangEnable, 2}, {eParamID_TransportCommand, 4}}, {}},
    GangRow{"EventsMakeAMaster",         {{eParamID_GangMaster, 0}, {eParamID_GangEnable, 0}},
            {{eParamID_GangEnable, 1}, {eParamID_GangMaster, 1}, {eParamID_TransportCommand, 15}}, {kStop}},
    GangRow{"EmptyPeerListPostsNothing", kActive,
            {text(eParamID_GangPeerList, " , ,\r\n"), text(eParamID_GangRecordClipName, "F")}, {}}),
    [](const testing::TestParamInfo<GangRow>& info) { return std::string(info.param.name); });
// clang-format on

// ---- the peer list

struct ListRow
{
    const char* name;
    std::string text;
    std::vector<std::string> peers;
};

void PrintTo(const ListRow& row, std::ostream* os)
{
    *os << row.name;
}

class ParseCSV : public testing::TestWithParam<ListRow>
{
};

TEST_P(ParseCSV, SplitsAtCommaBlankCrAndLf)
{
    GangManager gang(nullptr, nullptr);
    std::string text = GetParam().text;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gang.parseCSV(text.data()), GetParam().peers.size());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gang.peers(), GetParam().peers);
}

std::string manyNames(unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i)
        text += "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ",";
    return text;
}

std::vector<std::string> firstNames(unsigned count)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i)
        names.push_back("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    return names;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ParseCSV, testing::Values(
    ListRow{"CommaBlankCrLf",       "a, b\r\nc", {"a", "b", "c"}},
    ListRow{"OnlySeparators",       " , ,,\r\n ", {}},
    ListRow{"Empty",                "", {}},
    ListRow{"LeadingAndTrailing",   ",,unit-2.local ,", {"unit-2.local"}},
    ListRow{"Utf8Kept",             "caf\xC3\xA9", {"caf\xC3\xA9"}},
    ListRow{"ControlCharactersDropped", "a,b\x01x,c\td,e\x7f,f", {"a", "f"}},
    ListRow{"At most 1023",         manyNames(1500), firstNames(1023)}),
    [](const testing::TestParamInfo<ListRow>& info) {
        std::string name = info.param.name;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });
// clang-format on

TEST_F(GangTest, ALaterListReplacesTheEarlierOne)
{
    startGang(kActive);
    event(eParamID_GangPeerList, peerList());
    event(eParamID_GangPeerList, peers.address(1));
    EXPECT_EQ(gang->peers(), std::vector<std::string> {peers.address(1)});
    event(eParamID_TransportCommand, 4);
    ASSERT_TRUE(peers.waitForTotal(1));
    ASSERT_TRUE(waitForPosts());
    EXPECT_EQ(posts(peers.address(1)), std::vector<Pair> {kStop});
    EXPECT_EQ(peers.total(), 1u);
}

// ---- one post, byte for byte, through the configuration service

// What a standard form parser (Python's) reads from a body: "name=value" lines, values hex-encoded.
std::string parsedByPython(const std::string& body)
{
    char path[] = "/tmp/gang-body-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return "no temporary file";
    (void)!::write(fd, body.data(), body.size());
    ::close(fd);
    const std::string command
        = std::string("python3 -c 'import sys, urllib.parse\n"
                      "body = open(sys.argv[1], \"rb\").read().decode(\"ascii\")\n"
                      "for k, v in urllib.parse.parse_qsl(body, keep_blank_values=True, "
                      "strict_parsing=True, encoding=\"latin-1\"):\n"
                      "    print(k + \"=\" + v.encode(\"latin-1\").hex())' ")
        + path;
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[1024];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    std::remove(path);
    return out;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes)
        text += {digits[c >> 4], digits[c & 15]};
    return text;
}

TEST_F(GangTest, OnePostByteForByteThroughTheService)
{
    ASSERT_TRUE(setget->SetUInt32(eParamID_GangMaster, 1));
    ASSERT_TRUE(setget->SetUInt32(eParamID_GangEnable, 1));
    startGang();
    const std::string host = peers.address(0);
    ASSERT_TRUE(setget->SetString(eParamID_GangPeerList, host));
    const std::string clip = "Take 1&x=2+50% caf\xC3\xA9";
    ASSERT_TRUE(setget->SetString(eParamID_GangRecordClipName, clip));
    ASSERT_TRUE(peers.waitForTotal(2));

    const std::vector<optionsd::Request> got = peers.received(host);
    ASSERT_EQ(got.size(), 2u);
    const std::string body = "paramName=MasterClipName&newValue=Take%201%26x%3D2%2B50%25%20caf%C3%A9";
    EXPECT_EQ(got[0].raw,
        "POST /options HTTP/1.0\r\n"
        "Host: "
            + host
            + "\r\n"
              "Content-type: application/x-www-form-urlencoded\r\n"
              "Content-length: "
            + std::to_string(body.size())
            + "\r\n"
              "\r\n"
            + body + "\r\n");
    EXPECT_EQ(parsedByPython(body), "paramName=" + hex("MasterClipName") + "\nnewValue=" + hex(clip) + "\n");
    EXPECT_EQ(got[1].form, (std::vector<FormField> {{"paramName", "TransportCommand"}, {"newValue", "3"}}));
    const std::string second = "\r\n\r\nparamName=TransportCommand&newValue=3\r\n";
    EXPECT_EQ(got[1].raw.substr(got[1].raw.size() - std::min(got[1].raw.size(), second.size())), second);
}

TEST(GangPost, ContentLengthCountsTheBodyWithoutItsFinalCrLf)
{
    const std::string body = GangManager::HTTPFormBody("TransportCommand", "4");
    ASSERT_EQ(body, "paramName=TransportCommand&newValue=4\r\n");
    const std::string request = GangManager::HTTPRequest("10.1.2.3", "/options", body);
    EXPECT_NE(request.find("\r\nContent-length: 37\r\n"), std::string::npos) << request;
    // An ordinary name goes out as it is.
    EXPECT_EQ(GangManager::HTTPFormBody("MasterClipName", "Clip_01.A-B~c"),
        "paramName=MasterClipName&newValue=Clip_01.A-B~c\r\n");
}

// ---- clip names that need encoding reach the peer as they were

class ClipNames : public GangTest, public testing::WithParamInterface<std::pair<const char*, std::string>>
{
};

TEST_P(ClipNames, AreDecodedByThePeerAsTheMasterHadThem)
{
    startGang(kActive);
    event(eParamID_GangPeerList, peers.address(0));
    event(eParamID_GangRecordClipName, GetParam().second);
    ASSERT_TRUE(peers.waitForTotal(2));
    const std::vector<optionsd::Request> got = peers.received(peers.address(0));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, 200);
    EXPECT_EQ(got[0].form,
        (std::vector<FormField> {{"paramName", "MasterClipName"}, {"newValue", GetParam().second}}));
    EXPECT_EQ(got[1].form, (std::vector<FormField> {{"paramName", "TransportCommand"}, {"newValue", "3"}}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, ClipNames, testing::Values(
    std::pair<const char*, std::string>{"Ampersand", "a&paramName=GangInhibit&newValue=1"},
    std::pair<const char*, std::string>{"Equals",    "a=b"},
    std::pair<const char*, std::string>{"Plus",      "a+b"},
    std::pair<const char*, std::string>{"Percent",   "100%25"},
    std::pair<const char*, std::string>{"Blanks",    " two  blanks "},
    std::pair<const char*, std::string>{"Utf8",      "\xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9"},
    std::pair<const char*, std::string>{"CrLf",      "a\r\nHost: x"},
    std::pair<const char*, std::string>{"Longest",   std::string(255, 'n')},
    std::pair<const char*, std::string>{"LongestEncoded", std::string(255, '&')}),
    [](const auto& info) { return std::string(info.param.first); });
// clang-format on

// ---- peers that do not answer

enum class Dead { Refuses, NeverAnswers, ClosesEarly, DoesNotResolve };

// A peer that takes connections and never reads or answers, or resets each at once.
class DeadPeer
{
public:
    DeadPeer(Dead mode, const std::string& address)
        : _mode(mode)
    {
        if (mode != Dead::NeverAnswers && mode != Dead::ClosesEarly)
            return;
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where {};
        where.sin_family = AF_INET;
        where.sin_port = htons(80);
        ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        const int on = 1;
        ::setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        _ok = ::bind(_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && ::listen(_fd, 16) == 0;
        if (mode == Dead::ClosesEarly)
            _thread = std::thread([this] {
                for (;;) {
                    const int c = ::accept(_fd, nullptr, nullptr);
                    if (c < 0)
                        return;
                    const linger reset {1, 0}; // a reset, not an orderly close
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    ::close(c);
                }
            });
    }
    ~DeadPeer()
    {
        if (_fd >= 0)
            ::shutdown(_fd, SHUT_RDWR);
        if (_thread.joinable())
            _thread.join();
        if (_fd >= 0)
            ::close(_fd);
    }
    bool ok() const { return _mode == Dead::Refuses || _mode == Dead::DoesNotResolve || _ok; }

private:
    Dead _mode;
    int _fd = -1;
    bool _ok = false;
    std::thread _thread;
};

using Outcome = GangManager::PeerOutcome;

struct DeadRow
{
    const char* name;
    Dead mode;
    std::vector<Outcome> outcomes; // how the dead peer's posts may end
};

void PrintTo(const DeadRow& row, std::ostream* os)
{
    *os << row.name;
}

class DeadPeers : public GangTest, public testing::WithParamInterface<DeadRow>
{
};

TEST_P(DeadPeers, DelayNeitherTheOthersNorTheMaster)
{
    startGang(kActive);
    const std::string dead
        = GetParam().mode == Dead::DoesNotResolve ? "no..such.peer" : peers.unusedAddress();
    DeadPeer peer(GetParam().mode, dead);
    ASSERT_TRUE(peer.ok());
    event(eParamID_GangPeerList, dead + "," + peers.address(0) + "," + peers.address(1));

    testing::internal::CaptureStderr();
    event(eParamID_TransportCommand, 4);
    ASSERT_TRUE(peers.waitForTotal(2));
    EXPECT_EQ(posts(peers.address(0)), std::vector<Pair> {kStop});
    EXPECT_EQ(posts(peers.address(1)), std::vector<Pair> {kStop});
    if (GetParam().mode == Dead::NeverAnswers) {
        EXPECT_TRUE(gang->lastResults().empty())
            << "the others were served while the dead peer was waited for";
    }
    ASSERT_TRUE(waitForPosts(std::chrono::seconds(20)));
    const std::string messages = testing::internal::GetCapturedStderr();

    const std::vector<GangManager::PeerResult> results = gang->lastResults();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].host, dead);
    EXPECT_NE(std::count(GetParam().outcomes.begin(), GetParam().outcomes.end(), results[0].outcome), 0)
        << "outcome " << int(results[0].outcome);
    EXPECT_EQ(results[1].outcome, Outcome::Posted);
    EXPECT_EQ(results[2].outcome, Outcome::Posted);
    if (GetParam().mode == Dead::DoesNotResolve) {
        EXPECT_NE(messages.find(" gethostbyname error for host: no..such.peer: "), std::string::npos)
            << messages;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, DeadPeers, testing::Values(
    DeadRow{"Refuses",        Dead::Refuses,        {Outcome::Unreachable}},
    DeadRow{"NeverAnswers",   Dead::NeverAnswers,   {Outcome::TimedOut}},
    // The reset may come before the connection is reported made, or after the request was written.
    DeadRow{"ClosesEarly",    Dead::ClosesEarly,    {Outcome::Unreachable, Outcome::Failed}},
    DeadRow{"DoesNotResolve", Dead::DoesNotResolve, {Outcome::Unresolved}}),
    [](const testing::TestParamInfo<DeadRow>& info) { return std::string(info.param.name); });
// clang-format on

// A peer whose web server holds its first post until the test lets it go, and keeps what it got.
class HeldPeer
{
public:
    explicit HeldPeer(const std::string& address)
    {
        optionsd::OptionsServer::Limits limits;
        limits.timeout = std::chrono::seconds(60);
        _server = std::make_unique<optionsd::OptionsServer>(
            [this](const optionsd::Request&) {
                std::unique_lock lock(_mutex);
                _holding = !_released;
                _changed.notify_all();
                _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _released; });
                _holding = false;
                return 200;
            },
            limits);
        _server->onClosed([this](const optionsd::Request& request) {
            Pair pair;
            for (const FormField& field : request.form)
                (field.name == "paramName" ? pair.first : pair.second) = field.value;
            std::lock_guard lock(_mutex);
            _got.push_back(pair);
            _changed.notify_all();
        });
        _ok = _server->listen(address, 80) && _server->start();
    }
    ~HeldPeer()
    {
        release();
        _server->stop();
    }
    bool ok() const { return _ok; }
    bool waitUntilHolding()
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _holding; });
    }
    void release()
    {
        std::lock_guard lock(_mutex);
        _released = true;
        _changed.notify_all();
    }
    std::vector<Pair> got()
    {
        std::lock_guard lock(_mutex);
        return _got;
    }
    bool waitForCount(size_t count)
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _got.size() >= count; });
    }

private:
    std::unique_ptr<optionsd::OptionsServer> _server;
    bool _ok = false;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _holding = false;
    bool _released = false;
    std::vector<Pair> _got;
};

// Commands come faster than a peer answers: nothing piles up for it. It finishes the command under way,
// then gets the latest of each kind in the order they were last given, so it ends in the master's state;
// a peer that keeps up gets every command. A list replaced meanwhile does not take back what a peer
// that leaves it was owed, and its new peers get only what comes after.
TEST_F(GangTest, APeerSlowToAnswerGetsTheLatestCommandsInOrder)
{
    startGang(kActive);
    gang->setTimeouts({1000, 30000});
    const std::string slow = peers.unusedAddress();
    HeldPeer held(slow);
    ASSERT_TRUE(held.ok());
    event(eParamID_GangPeerList, slow + "," + peers.address(0));

    event(eParamID_GangRecordClipName, "X");
    ASSERT_TRUE(held.waitUntilHolding());
    ASSERT_TRUE(peers.waitForTotal(2));
    size_t quick = 2;
    const std::vector<std::pair<Event, size_t>> commands
        = {{{eParamID_TransportCommand, 4}, 1}, {text(eParamID_GangRecordClipName, "A"), 2},
            {{eParamID_TransportCommand, 4}, 1}, {text(eParamID_GangRecordClipName, "B"), 2}};
    for (const auto& [e, count] : commands) {
        if (e.text)
            event(e.id, *e.text);
        else
            event(e.id, e.value);
        quick += count;
        ASSERT_TRUE(peers.waitForTotal(quick)) << peers.total() << " of " << quick;
    }
    event(eParamID_GangPeerList, peers.address(1));
    event(eParamID_TransportCommand, 4);
    ASSERT_TRUE(peers.waitForTotal(quick + 1));
    EXPECT_TRUE(held.got().empty());
    held.release();
    ASSERT_TRUE(waitForPosts());
    held.waitForCount(5);

    EXPECT_EQ(held.got(), (std::vector<Pair> {name("X"), kRecord, kStop, name("B"), kRecord}));
    EXPECT_EQ(posts(peers.address(0)),
        (std::vector<Pair> {name("X"), kRecord, kStop, name("A"), kRecord, kStop, name("B"), kRecord}));
    EXPECT_EQ(posts(peers.address(1)), std::vector<Pair> {kStop});
}

// A lookup that does not come back until the test lets it (a name server that never answers).
struct HangingLookup
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;

    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST_F(GangTest, NameThatResolvesSlowlyHoldsUpOnlyItsOwnPeer)
{
    startGang(kActive);
    gang->setTimeouts({1000, 3000, 500});
    auto hanging = std::make_shared<HangingLookup>();
    gang->setResolver([hanging](const std::string& host, in_addr& address, std::string& error) {
        if (host != "slow.peer")
            return GangManager::systemResolver(host, address, error);
        hanging->wait();
        error = "released";
        return GangManager::Lookup::Unknown;
    });
    event(eParamID_GangPeerList, peers.address(0) + ",slow.peer," + peers.address(1));

    testing::internal::CaptureStderr();
    event(eParamID_GangRecordClipName, "Take_9");
    // The good peers get the name and Record while the slow name is still being looked up.
    const bool served = peers.waitForTotal(4, std::chrono::seconds(3));
    // The post to all ends at the lookup's deadline, the lookup still hanging.
    const bool ended = served && waitForPosts(std::chrono::seconds(10));
    hanging->release();
    ASSERT_TRUE(served) << peers.total() << " of 4";
    ASSERT_TRUE(ended);
    EXPECT_EQ(posts(peers.address(0)), (std::vector<Pair> {name("Take_9"), kRecord}));
    EXPECT_EQ(posts(peers.address(1)), (std::vector<Pair> {name("Take_9"), kRecord}));
    const std::string messages = testing::internal::GetCapturedStderr();
    const std::vector<GangManager::PeerResult> results = gang->lastResults();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].outcome, Outcome::Unresolved);
    EXPECT_EQ(results[0].outcome, Outcome::Posted);
    EXPECT_EQ(results[2].outcome, Outcome::Posted);
    EXPECT_NE(
        messages.find(" gethostbyname error for host: slow.peer: no answer in time\n"), std::string::npos)
        << messages;
}

// A name server that hangs until the test opens it, counting the lookups under way by name; once open it
// answers one name with a peer's address and every other name with a failure.
struct GatedResolver
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::map<std::string, int> underWay;
    int mostAtOnceForAName = 0;
    int calls = 0;
    int running = 0;
    int mostRunning = 0;
    std::string goodName;
    in_addr goodAddress {};

    GangManager::Lookup resolve(const std::string& host, in_addr& address, std::string& error)
    {
        std::unique_lock lock(mutex);
        ++calls;
        mostRunning = std::max(mostRunning, ++running);
        mostAtOnceForAName = std::max(mostAtOnceForAName, ++underWay[host]);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
        --underWay[host];
        --running;
        changed.notify_all();
        if (host != goodName) {
            error = "not found";
            return GangManager::Lookup::Unknown;
        }
        address = goodAddress;
        return GangManager::Lookup::Found;
    }
    void setOpen(bool value)
    {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
    // Opens and waits until no lookup is under way.
    bool drain()
    {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == 0; });
    }
    int callCount()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool waitForRunning(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == count; });
    }
    bool lookingUp(const std::string& host)
    {
        std::lock_guard lock(mutex);
        return underWay[host] > 0;
    }
};

TEST_F(GangTest, OneLookupPerNameAtATimeAndTheLastGoodAnswerServesWhileOneHangs)
{
    startGang(kActive);
    gang->setTimeouts({1000, 3000, 200});
    auto resolver = std::make_shared<GatedResolver>();
    resolver->goodName = "good.invalid";
    ASSERT_EQ(::inet_pton(AF_INET, peers.address(0).c_str(), &resolver->goodAddress), 1);
    struct Drain
    {
        std::shared_ptr<GatedResolver> resolver;
        ~Drain() { resolver->drain(); } // no lookup thread outlives the test
    } drain {resolver};
    gang->setResolver([resolver](const std::string& host, in_addr& address, std::string& error) {
        return resolver->resolve(host, address, error);
    });
    constexpr int kNames = 20;
    std::string list = "good.invalid";
    for (int i = 0; i < kNames - 1; ++i)
        list += ",dead" + std::to_string(i) + ".invalid";
    event(eParamID_GangPeerList, list);

    // Five record/stop cycles while the name server hangs: each post ends at its lookup deadline.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) {
        event(eParamID_GangRecordClipName, "Take_" + std::to_string(i));
        ASSERT_TRUE(waitForPosts(std::chrono::seconds(10)));
        event(eParamID_TransportCommand, 4);
        ASSERT_TRUE(waitForPosts(std::chrono::seconds(10)));
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(resolver->callCount(), kNames);
    EXPECT_EQ(resolver->mostAtOnceForAName, 1);
    EXPECT_EQ(peers.total(), 0u);
    // The first refusals are lines of their own.
    EXPECT_EQ(gangtest::count(messages, ": no answer in time\n"), size_t(UnresolvedLog::kFullLines))
        << messages;
    EXPECT_EQ(
        gangtest::count(messages, ": no answer in time"), gangtest::count(messages, ": no answer in time\n"));

    // The name server answers once; then it hangs again, and the kept answer serves the next posts.
    ASSERT_TRUE(resolver->drain());
    resolver->setOpen(false);
    event(eParamID_TransportCommand, 4);
    ASSERT_TRUE(waitForPosts(std::chrono::seconds(10)));
    event(eParamID_TransportCommand, 4);
    ASSERT_TRUE(waitForPosts(std::chrono::seconds(10)));
    ASSERT_TRUE(peers.waitForTotal(2));
    EXPECT_EQ(posts(peers.address(0)), (std::vector<Pair> {kStop, kStop}));
    const std::vector<GangManager::PeerResult> results = gang->lastResults();
    ASSERT_EQ(results.size(), size_t(kNames));
    EXPECT_EQ(results[0].outcome, Outcome::Posted);
    EXPECT_EQ(results[1].outcome, Outcome::Unresolved);
    EXPECT_EQ(resolver->callCount(), 2 * kNames);
    EXPECT_EQ(resolver->mostAtOnceForAName, 1);
}

// Peer lists of fresh names while the name server hangs: the lookups under way stay within their bound
// over all names, each name beyond it is refused at once (a line, then counted), dotted addresses are
// served all along, and the refused names are the first asked on the next post.
TEST_F(GangTest, LookupsUnderWayAreBoundedOverAllNamesAndTheRefusedAreAskedNext)
{
    startGang(kActive);
    gang->setTimeouts({1000, 3000, 200});
    auto resolver = std::make_shared<GatedResolver>();
    struct Drain
    {
        std::shared_ptr<GatedResolver> resolver;
        ~Drain() { resolver->drain(); }
    } drain {resolver};
    gang->setResolver([resolver](const std::string& host, in_addr& address, std::string& error) {
        return resolver->resolve(host, address, error);
    });
    constexpr int kMax = int(PeerLookups::kMaxLookups);
    const auto fresh = [](int i) { return "fresh" + std::to_string(i) + ".invalid"; };
    std::string list = peers.address(0);
    for (int i = 0; i < 3 * kMax; ++i)
        list += "," + fresh(i);
    event(eParamID_GangPeerList, list);

    testing::internal::CaptureStderr();
    for (int post = 0; post < 4; ++post) {
        event(eParamID_TransportCommand, 4);
        ASSERT_TRUE(waitForPosts(std::chrono::seconds(20)));
    }
    ASSERT_TRUE(resolver->waitForRunning(kMax));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(resolver->callCount(), kMax);
    EXPECT_EQ(resolver->mostRunning, kMax);
    ASSERT_TRUE(peers.waitForTotal(4));
    const std::vector<GangManager::PeerResult> results = gang->lastResults();
    ASSERT_EQ(results.size(), size_t(3 * kMax + 1));
    EXPECT_EQ(results[0].outcome, Outcome::Posted);
    EXPECT_EQ(size_t(std::count_if(results.begin(), results.end(),
                  [](const auto& r) { return r.outcome == Outcome::Unresolved; })),
        size_t(3 * kMax));
    EXPECT_NE(
        messages.find(" gethostbyname error for host: " + fresh(kMax) + ": too many lookups under way\n"),
        std::string::npos)
        << messages;
    EXPECT_EQ(gangtest::count(messages, " gethostbyname error for host: "), size_t(UnresolvedLog::kFullLines))
        << messages;

    // The name server answers (nothing found) and hangs again: the next post asks the names never asked.
    ASSERT_TRUE(resolver->drain());
    resolver->setOpen(false);
    event(eParamID_TransportCommand, 4);
    ASSERT_TRUE(waitForPosts(std::chrono::seconds(20)));
    ASSERT_TRUE(resolver->waitForRunning(kMax));
    EXPECT_EQ(resolver->callCount(), 2 * kMax);
    EXPECT_TRUE(resolver->lookingUp(fresh(kMax)));
    EXPECT_TRUE(resolver->lookingUp(fresh(2 * kMax - 1)));
    EXPECT_FALSE(resolver->lookingUp(fresh(0)));
    EXPECT_EQ(resolver->mostRunning, kMax);
}

// Lookup threads as the system starts them, but refused (as a pids limit refuses them) while the test
// says so: the next `refusals` starts, every one while it is negative.
struct ThreadRoom
{
    std::mutex mutex;
    int refusals = 0;
    int refused = 0;

    void start(std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex);
            if (refusals != 0) {
                refusals -= refusals > 0;
                ++refused;
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
        }
        std::thread(std::move(work)).detach();
    }
    void refuse(int count)
    {
        std::lock_guard lock(mutex);
        refusals = count;
        refused = 0;
    }
    int refusedCount()
    {
        std::lock_guard lock(mutex);
        return refused;
    }
};

// A name server that answers one name with the address the test sets.
struct MovingName
{
    std::mutex mutex;
    in_addr address {};
    int calls = 0;

    GangManager::Lookup resolve(const std::string& host, in_addr& found, std::string& error)
    {
        std::lock_guard lock(mutex);
        ++calls;
        if (host != "peer.invalid") {
            error = "not found";
            return GangManager::Lookup::Unknown;
        }
        found = address;
        return GangManager::Lookup::Found;
    }
    void moveTo(const std::string& dotted)
    {
        std::lock_guard lock(mutex);
        ::inet_pton(AF_INET, dotted.c_str(), &address);
    }
    int callCount()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

struct NoThreadRow
{
    const char* name;
    bool kept; // the name was resolved (to peer 0) by an earlier post; it has moved to peer 1 since
    int refusals; // lookup threads refused for the stop (-1: every one)
    int peer; // the peer that gets the stop, -1 for none
    int lookups; // made for the stop
    Outcome outcome;
    const char* said; // part of standard error, "" for nothing
};

void PrintTo(const NoThreadRow& row, std::ostream* os)
{
    *os << row.name;
}

class NoLookupThread : public GangTest, public testing::WithParamInterface<NoThreadRow>
{
};

// A post whose lookup thread cannot be made serves its peer with the name's kept answer, or asks again
// until its lookup deadline; once threads can be made, the name is looked up afresh.
TEST_P(NoLookupThread, TheKeptAnswerServesOrTheNameIsAskedAgain)
{
    const NoThreadRow& row = GetParam();
    startGang(kActive);
    gang->setTimeouts({1000, 3000, 1000});
    auto name = std::make_shared<MovingName>();
    auto room = std::make_shared<ThreadRoom>();
    gang->setResolver([name](const std::string& host, in_addr& address, std::string& error) {
        return name->resolve(host, address, error);
    });
    gang->setThreadStarter([room](std::function<void()> work) { room->start(std::move(work)); });
    event(eParamID_GangPeerList, std::string("peer.invalid"));
    name->moveTo(peers.address(0));
    if (row.kept) {
        event(eParamID_TransportCommand, 4);
        ASSERT_TRUE(waitForPosts());
        ASSERT_TRUE(peers.waitForTotal(1));
        peers.clear();
    }
    name->moveTo(peers.address(1));
    const int calls = name->callCount();

    room->refuse(row.refusals);
    testing::internal::CaptureStderr();
    event(eParamID_TransportCommand, 4);
    const bool ended = waitForPosts();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(room->refusedCount() > 0, row.refusals != 0);
    const std::vector<GangManager::PeerResult> results = gang->lastResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, row.outcome) << said;
    if (row.peer >= 0) {
        ASSERT_TRUE(peers.waitForTotal(1));
    }
    for (unsigned i = 0; i < 2; ++i) {
        const std::vector<Pair> got = int(i) == row.peer ? std::vector<Pair> {kStop} : std::vector<Pair> {};
        EXPECT_EQ(posts(peers.address(i)), got) << i;
    }
    EXPECT_NE(said.find(row.said), std::string::npos) << said;
    EXPECT_EQ(name->callCount(), calls + row.lookups);

    // Threads can be made again: the name is looked up afresh, and found where it went.
    room->refuse(0);
    peers.clear();
    event(eParamID_TransportCommand, 4);
    ASSERT_TRUE(waitForPosts());
    ASSERT_TRUE(peers.waitForTotal(1));
    EXPECT_EQ(posts(peers.address(1)), std::vector<Pair> {kStop});
    EXPECT_TRUE(posts(peers.address(0)).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, NoLookupThread, testing::Values(
    NoThreadRow{"ThreadsMadeLookUpAfresh",   true,  0,  1,  1, Outcome::Posted,     ""},
    NoThreadRow{"KeptAnswerServes",          true,  -1, 0,  0, Outcome::Posted,     ""},
    NoThreadRow{"NoKeptAnswerIsAskedAgain",  false, 3,  1,  1, Outcome::Posted,     ""},
    NoThreadRow{"NoThreadBeforeTheDeadline", false, -1, -1, 0, Outcome::Unresolved,
        " gethostbyname error for host: peer.invalid: Resource temporarily unavailable\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A flood of lines about names that did not resolve is told in a summary once its period is over,
// also when nothing follows it.
TEST(UnresolvedLines, TheFirstOfAPeriodInFullTheRestInASummaryAtItsEnd)
{
    constexpr std::chrono::seconds kPeriod {1};
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    {
        UnresolvedLog log(kPeriod);
        for (int i = 0; i < 100; ++i)
            log.note("line " + std::to_string(i) + "\n");
        std::this_thread::sleep_for(kPeriod + std::chrono::milliseconds(200));
        log.note("after\n");
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    // Whether its end told the period or the next line did, the summary comes between them.
    EXPECT_EQ(messages.find("line 10\n"), std::string::npos) << messages;
    if (std::chrono::steady_clock::now() - start < 2 * kPeriod) {
        EXPECT_NE(messages.find("line 9\n90 more peer names not resolved in the last 1 s\nafter\n"),
            std::string::npos)
            << messages;
    }
}

TEST_F(GangTest, CleanupEndsTheEventsBeforeTheManagerGoes)
{
    startGang(kActive);
    DeadPeer silent(Dead::NeverAnswers, peers.unusedAddress());
    ASSERT_TRUE(silent.ok());
    event(eParamID_GangPeerList, peers.unusedAddress());
    event(eParamID_TransportCommand, 4); // a post still waiting for its answer when the manager goes
    gang->cleanup();
    gang->cleanup(); // a second call does nothing
    gang.reset();
    // Changes after the manager is gone reach nobody: once this client's listener has the last of them,
    // a client left subscribed would have called the deleted manager too.
    struct Marker : ConfigEventListener
    {
        std::mutex mutex;
        std::condition_variable seen;
        bool done = false;
        void ParamChanged(eParam_t id, unsigned int value, timeval) override
        {
            std::lock_guard lock(mutex);
            done = done || (id == eParamID_GangInhibit && value == 1);
            seen.notify_all();
        }
        void ParamChanged(eParam_t, std::string, timeval) override { }
    } marker;
    std::unique_ptr<Config> events(ConfigFactoryImpl::GetInstance().Connect(service.eventsURI()));
    ASSERT_TRUE(events && events->AddListener(&marker));
    ASSERT_TRUE(setget->SetString(eParamID_GangRecordClipName, "after"));
    ASSERT_TRUE(setget->SetUInt32(eParamID_TransportCommand, 4));
    ASSERT_TRUE(setget->SetUInt32(eParamID_GangInhibit, 1));
    std::unique_lock lock(marker.mutex);
    EXPECT_TRUE(marker.seen.wait_for(lock, std::chrono::seconds(10), [&] { return marker.done; }));
    lock.unlock();
    events->RemoveListener(&marker);
    EXPECT_EQ(peers.total(), 0u);
}

TEST_F(GangTest, StartFailsWithoutTheDescriptorsItPosts)
{
    // A client that knows no descriptors stands for a service without them.
    class NoDescriptors : public StartValues
    {
    public:
        using StartValues::StartValues;
        ParamDescriptor* GetParamDescriptor(eParam_t) override { return nullptr; }
    };
    Config* own = ConfigFactoryImpl::GetInstance().Connect(service.configURI());
    Config* events = ConfigFactoryImpl::GetInstance().Connect(service.eventsURI());
    GangManager broken(new NoDescriptors(own, {}), events);
    EXPECT_EQ(broken.init(false), 1);
}

} // namespace
