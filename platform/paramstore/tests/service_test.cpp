// The service and the client library together, through a paramstored of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "msgschema/config.pb.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"
#include "paramstore/testing/subscriberflood.h"

using paramstore::testing::ParamStoreProcess;
using zel::trellis::config::access::NetworkEventListener;

namespace {

// Records every change it is told of, and can wait for a count.
class Recorder : public ConfigEventListener
{
public:
    // Numbers are kept as decimal text, so one Event type serves all three kinds of callback. The
    // letter records which callback was used: 'i' for a number, 's' for text, 'd' for data.
    void ParamChanged(eParam_t id, unsigned int value, timeval) override { push(id, std::to_string(value), 'i'); }
    void ParamChanged(eParam_t id, std::string value, timeval) override { push(id, value, 's'); }
    // Handling data here keeps it apart from text. A listener without this override, such as
    // TextOnly further down, gets the same bytes through the string callback.
    bool DataChanged(eParam_t id, std::string& bytes, timeval) override
    {
        push(id, bytes, 'd');
        return true;
    }
    // Collects sequence numbers apart from the events and wakes nobody, so waitFor counts only
    // what push adds.
    void ParamChanged(ConfigEvent e) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        sequences.push_back(e.GetSequence());
    }

    // Returns at once when enough events have already come, and false when the limit passes first.
    // More events than asked for also satisfy it, so a test that needs an exact number has to
    // check that itself.
    bool waitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _wake.wait_for(lock, limit, [&] { return events.size() >= count; });
    }

    struct Event
    {
        eParam_t id;
        std::string value;
        char kind;
    };
    // Hands out a copy made under the lock, because further events may be added while the test
    // looks at the result.
    std::vector<Event> snapshot()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return events;
    }
    std::vector<uint32_t> sequences;

private:
    void push(eParam_t id, std::string value, char kind)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        events.push_back({id, std::move(value), kind});
        _wake.notify_all();
    }
    // Guards both events and sequences, which are filled from callbacks while the test thread
    // waits or reads.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::vector<Event> events;
};

// Runs the command through the shell, so redirections and && work, and returns its standard
// output. The exit status is dropped; callers that need it have the shell print it with "echo
// rc=$?" or "&& echo ok".
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    // fgets takes at most 255 characters at a time. A longer line arrives in pieces, and appending
    // them puts it together again.
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p))
        out += buf.data();
    ::pclose(p);
    return out;
}

// Joined from two adjacent literals at compile time, so ZEL_BUILD_DIR has to be defined as a
// string literal.
const std::string kParamctl = ZEL_BUILD_DIR "/bin/paramctl";

class Service : public ::testing::Test
{
protected:
    // The service must be running before the client is made, since GetMappingConfig gives null
    // when nobody answers. A failed ASSERT here keeps the test body from running with a null
    // config.
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        CreateDescriptors();
        config.reset(GetMappingConfig("udp", true, false));
        ASSERT_NE(config, nullptr);
    }

    ParamStoreProcess service;
    // Declared after service and therefore destroyed before it, so the client goes away while the
    // process object still exists.
    std::unique_ptr<Config> config;
};

TEST_F(Service, TwoProcessesSeeEachOthersValuesAndAThirdSeesEveryChangeInOrder)
{
    // The third process: paramctl watching for the next four changes. It says on standard error
    // when it has subscribed.
    std::string ready = service.directory() + "/watch.err";
    // The time limit makes the reading loop further down end even if fewer than four changes
    // arrive.
    FILE* watch = ::popen(("timeout 30 " + kParamctl + " watch 4 2>" + ready).c_str(), "r");
    ASSERT_NE(watch, nullptr);
    // Opens the file anew on every call, as paramctl may not have written its first line yet or
    // the shell may not have created the file.
    auto subscribed = [&] {
        std::ifstream in(ready);
        std::string line;
        return std::getline(in, line) && line.find("watching") != std::string::npos;
    };
    // Waits up to 10 s (1000 times 10 ms). A change made before paramctl has subscribed would not
    // reach it, and the count of four would never be met.
    for (int i = 0; i < 1000 && !subscribed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    Recorder own;
    ASSERT_TRUE(config->AddListener(&own));

    // This process writes, the second one (paramctl) reads.
    ASSERT_TRUE(config->SetString(eParamID_ClipName, "A001_C002"));
    // paramctl takes the short name here and the full eParamID_ form two lines on; both must lead
    // to the same parameter.
    EXPECT_EQ(run(kParamctl + " get ClipName"), "A001_C002\n");
    ASSERT_TRUE(config->SetUInt32(eParamID_TransportCommand, 3));
    EXPECT_EQ(run(kParamctl + " get eParamID_TransportCommand"), "3\n");

    // The second one writes, this one reads.
    EXPECT_EQ(run(kParamctl + " set SceneNumber 17 && echo ok"), "ok\n");
    EXPECT_EQ(config->GetUInt32(eParamID_SceneNumber), 17u);
    EXPECT_EQ(run(kParamctl + " set SystemName Unit-B && echo ok"), "ok\n");
    std::string name;
    EXPECT_TRUE(config->GetString(eParamID_SystemName, name));
    EXPECT_EQ(name, "Unit-B");

    std::string watched;
    std::array<char, 256> buf{};
    // Reads until paramctl closes its end, which it does on leaving after the fourth change.
    while (std::fgets(buf.data(), buf.size(), watch))
        watched += buf.data();
    ::pclose(watch);
    // The lines must come in the order of the writes, although two different processes made them.
    EXPECT_EQ(watched, "0x7b04000a ClipName = \"A001_C002\"\n"
                       "0x7d01000a TransportCommand = 3 (Record)\n"
                       "0x1103000a SceneNumber = 17\n"
                       "0x32050000 SystemName = \"Unit-B\"\n");

    // The setter's own listener got its own changes, and the other process's.
    ASSERT_TRUE(own.waitFor(4));
    auto events = own.snapshot();
    EXPECT_EQ(events[0].id, eParamID_ClipName);
    EXPECT_EQ(events[0].kind, 's');
    EXPECT_EQ(events[1].id, eParamID_TransportCommand);
    EXPECT_EQ(events[1].value, "3");
    EXPECT_EQ(events[2].id, eParamID_SceneNumber);
    EXPECT_EQ(events[3].value, "Unit-B");
    // The listener is a local of the test while config lives on until the fixture is destroyed, so
    // it has to be taken off before it goes out of scope.
    config->RemoveListener(&own);
}

TEST_F(Service, ParamctlCommands)
{
    // The rows run in order against one service, so each get shows what the sets before it left.
    // The same parameter is reached by name, by hex id and by decimal id: 2097217546 is
    // 0x7d01000a. The exit status is 1 when a command is refused and 2 when the command line
    // itself is wrong.
    struct Case
    {
        const char* args;
        const char* output; // standard output, then the exit status
    };
    // clang-format off
    const Case cases[] = {
        {"set TransportCommand Stop",     "rc=0\n"},
        {"get TransportCommand",          "4\nrc=0\n"},
        {"set 0x7d01000a 0x5",            "rc=0\n"},
        {"get 2097217546",                "5\nrc=0\n"},
        {"set TransportCommand Sideways", "rc=1\n"},
        {"set TransportCommand 16",       "rc=1\n"},
        {"set SceneNumber -1",            "rc=1\n"},
        {"get NoSuchThing",               "rc=1\n"},
        {"set AlarmLUT zz",               "rc=1\n"},
        {"set AlarmLUT 0801",             "rc=0\n"},
        {"get AlarmLUT",                  "set warning\nrc=0\n"},
        // An alarm parameter's message as text: state, severity, errors, when it was raised.
        {"set AlarmLUT 080110011a0c0a084e6f20496e70757410072080e2cfaa06", "rc=0\n"},
        {"get AlarmLUT",                  "set error: \"No Input\" (code 7), raised 2023-11-14 22:13:20 UTC\nrc=0\n"},
        {"set AlarmLUT ''",               "rc=0\n"},
        {"get AlarmLUT",                  "clear\nrc=0\n"},
        {"set AlarmLUT ff",               "rc=0\n"},
        {"get AlarmLUT",                  "ff\nrc=0\n"},  // no alarm message: hex
        {"set SystemName 'Unit 9'",       "rc=0\n"},
        {"get SystemName",                "Unit 9\nrc=0\n"},
        {"frobnicate",                    "rc=2\n"},
        {"watch abc",                     "rc=2\n"},
        {"get",                           "rc=2\n"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(run(kParamctl + " " + c.args + " 2>/dev/null; echo rc=$?"), c.output) << c.args;

    // Bigger than any datagram the service takes, and than UDP carries.
    for (size_t size : {size_t(61000), size_t(70000)}) {
        // The error goes to standard error, hence 2>&1. The whole command is a single argument of
        // sh -c, which Linux limits to 128 KiB, so the sizes can't be raised much further.
        EXPECT_EQ(run(kParamctl + " set SystemName " + std::string(size, 'x') + " 2>&1; echo rc=$?"),
            "paramctl: set SystemName: value too long\nrc=1\n")
            << size;
    }

    std::string described = run(kParamctl + " describe SceneNumber");
    EXPECT_NE(described.find("range 0 .. 999"), std::string::npos) << described;
    EXPECT_NE(described.find("disabled_by 0x1102000a = 0"), std::string::npos) << described;
    std::string listed = run(kParamctl + " list");
    // The 5 was set by id in the table above. The two refused sets after it, "Sideways" and 16,
    // must not have changed it.
    EXPECT_NE(listed.find("0x7d01000a TransportCommand = 5 (Fast Forward)\n"), std::string::npos);
}

// A full subscriber list: a client library listener and paramctl watch both wait for a place, say so,
// and get the changes made once one frees.
TEST_F(Service, ListenersStartedWhileTheSubscriberListIsFullGetChangesOnceAPlaceFrees)
{
    paramstore::testing::SubscriberFlood flood;
    // hold returns how many places it got, so 256 here shows that the list is filled to the last
    // one.
    ASSERT_EQ(flood.hold(service.eventsPort(), 256), 256u);
    const std::string err = service.directory() + "/watch.err";
    // The status is echoed into the same pipe, which lets the final comparison check both the
    // change printed and a normal exit.
    FILE* watch
        = ::popen(("timeout 30 " + kParamctl + " watch 1 2>" + err + "; echo status $?").c_str(), "r");
    ASSERT_NE(watch, nullptr);
    auto said = [&](const std::string& text) {
        std::ifstream in(err);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    };
    Recorder own;
    // Succeeds although the list is full: the listener is accepted now and gets its place with the
    // service later.
    ASSERT_TRUE(config->AddListener(&own));
    // flood must not be released before paramctl has reported the full list, or the waiting would
    // go untested.
    for (int i = 0; i < 1000 && !said("waiting up to 10 s for a place"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(said("paramctl: the service's subscriber list is full; waiting up to 10 s for a place\n"));

    flood.release();
    for (int i = 0; i < 1000 && !said("paramctl: watching"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(said("paramctl: watching"));
    // This process's listener gets in within a few seconds too; until then its changes are not sent to it.
    for (int i = 0; i < 50 && !own.waitFor(1, std::chrono::milliseconds(200)); ++i)
        ASSERT_TRUE(config->SetUInt32(eParamID_SceneNumber, 23));
    std::string watched;
    std::array<char, 256> buf {};
    while (std::fgets(buf.data(), buf.size(), watch))
        watched += buf.data();
    ::pclose(watch);
    // The loop may have written 23 several times. paramctl leaves after one change, and since the
    // writes carry the same value it does not matter which of them it saw.
    EXPECT_EQ(watched, "0x1103000a SceneNumber = 23\nstatus 0\n");
    ASSERT_FALSE(own.snapshot().empty());
    EXPECT_EQ(own.snapshot()[0].value, "23");
}

// A subscriber stalled past its renewals while the list is full loses its place to a newcomer; when it
// runs again its renewal is refused. It says so once, waits for a place as at the start, says when it
// is back, and gets the changes made from then on.
TEST_F(Service, ASubscriberDroppedAfterAStallSaysSoAndComesBackOnceAPlaceFrees)
{
    const std::string out = service.directory() + "/watch.out";
    const std::string err = service.directory() + "/watch.err";
    // With exec the shell is replaced by paramctl, so the process id from posix_spawn is that of
    // paramctl and the stop signal reaches it and not a shell around it.
    const std::string command = "exec " + kParamctl + " watch 1 >" + out + " 2>" + err;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t watch = -1;
    ASSERT_EQ(::posix_spawn(&watch, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Ends and collects the child however the test is left, including by a failed ASSERT while the
    // child is stopped.
    struct Reap
    {
        pid_t pid;
        ~Reap()
        {
            ::kill(pid, SIGKILL);
            ::kill(pid, SIGCONT);
            ::waitpid(pid, nullptr, 0);
        }
    } reap {watch};
    auto said = [&]() {
        std::ifstream in(err);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Polls for up to 30 s (3000 times 10 ms) and then looks once more, so the result reflects the
    // file after the last pause.
    auto waitToSay = [&](const std::string& text) {
        for (int i = 0; i < 3000 && said().find(text) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return said().find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitToSay("paramctl: watching\n"));
    paramstore::testing::SubscriberFlood others;
    // With the place paramctl already holds, 255 more make the 256 that fill the list.
    ASSERT_EQ(others.hold(service.eventsPort(), 255), 255u); // the list is full

    // Stalled until a newcomer has taken its place.
    ASSERT_EQ(::kill(watch, SIGSTOP), 0);
    paramstore::testing::SubscriberFlood newcomer;
    // Tries every half second for up to 30 s. hold can't get a place until the service gives up
    // the stalled subscriber.
    for (int i = 0; i < 60 && newcomer.hold(service.eventsPort(), 1) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(watch, SIGCONT), 0);
    const std::string refused = "paramstore: subscription renewal refused: the service's subscriber list is "
                                "full; waiting for a place\n";
    ASSERT_TRUE(waitToSay(refused)) << said();

    // Frees the very place that was taken over; the other 255 stay held, so paramctl can return
    // only through this one.
    newcomer.release();
    ASSERT_TRUE(waitToSay("paramstore: subscribed again after waiting ")) << said();
    // Written after paramctl reports that it is back, since changes made during its absence are
    // not expected to reach it.
    ASSERT_TRUE(config->SetUInt32(eParamID_SceneNumber, 24));
    int status = -1;
    // With WNOHANG waitpid returns 0 while the child is still running, so the loop ends as soon as
    // it has exited or after 30 s.
    for (int i = 0; i < 3000 && ::waitpid(watch, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(out);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
        "0x1103000a SceneNumber = 24\n");
    const std::string all = said();
    // The first and last place of the text are the same only if it occurs once; that it occurs at
    // all was asserted above.
    EXPECT_EQ(all.find(refused), all.rfind(refused)) << "said more than once:\n" << all;
}

TEST_F(Service, ManyChangesArriveInOrderAtEveryListener)
{
    // A second client in the same process, so the changes written through config are also seen by
    // one that did not write them.
    std::unique_ptr<Config> other(ConfigFactoryImpl::GetInstance()->Connect(GetEventsURI("udp")));
    ASSERT_NE(other, nullptr);
    Recorder pushed;
    ASSERT_TRUE(other->AddListener(&pushed));
    // The two ways to receive changes are tested side by side: pushed is called back, pulled is
    // asked for one event at a time.
    NetworkEventListener pulled;
    ASSERT_TRUE(pulled.Open(config.get()));

    const unsigned n = 500;
    for (unsigned i = 0; i < n; ++i)
        ASSERT_TRUE(config->SetUInt32(eParamID_MediaUpdated, i));

    ASSERT_TRUE(pushed.waitFor(n));
    auto events = pushed.snapshot();
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(events[i].value, std::to_string(i)) << i;
    // Each number must be exactly one more than the last, which rules out lost, repeated and
    // swapped events.
    for (size_t i = 1; i < pushed.sequences.size(); ++i)
        ASSERT_EQ(pushed.sequences[i], pushed.sequences[i - 1] + 1);

    ConfigEvent e;
    // Begins after all the writes, so the changes must have been kept in order until they are
    // fetched.
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_TRUE(pulled.WaitForConfigEvent(e, 2000)) << i;
        ASSERT_EQ(e.GetParamID(), eParamID_MediaUpdated);
        ASSERT_EQ(e.GetValue(), i);
    }
    other->RemoveListener(&pushed);
}

// Tries one write of each refused kind and reads the status after it: 3 for out of range, 2 for
// the wrong type, 1 for an unknown id and 4 for too long.
TEST_F(Service, RefusedWritesChangeNothingAndAnnounceNothing)
{
    NetworkEventListener events;
    ASSERT_TRUE(events.Open(config.get()));
    EXPECT_FALSE(config->SetUInt32(eParamID_TransportCommand, 99));
    EXPECT_EQ(config->GetLastStatus(), 3);
    EXPECT_FALSE(config->SetString(eParamID_TransportCommand, "3"));
    EXPECT_EQ(config->GetLastStatus(), 2);
    EXPECT_FALSE(config->SetUInt32(static_cast<eParam_t>(0x12345678), 1));
    EXPECT_EQ(config->GetLastStatus(), 1);
    EXPECT_FALSE(config->SetString(eParamID_SystemName, std::string(200, 'x')));
    EXPECT_EQ(config->GetLastStatus(), 4);
    // Starts at 7 so that the 0 afterwards shows a failed read setting the result to zero and not
    // leaving it as it was.
    unsigned v = 7;
    EXPECT_FALSE(config->GetUInt32(eParamID_ClipName, v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(config->GetUInt32(eParamID_TransportCommand), 0u);

    ConfigEvent e;
    // The listener was opened before the writes, so an event for one of them would be waiting
    // here. The 300 ms allow for one that is still on its way.
    EXPECT_FALSE(events.WaitForConfigEvent(e, 300)) << "a refused write was announced";
}

TEST_F(Service, InterruptEndsAWaitUnderWayAndEveryLaterOne)
{
    NetworkEventListener events;
    ASSERT_TRUE(events.Open(config.get()));
    // The future can be waited for with a limit, which a plain join can't, so a wait that never
    // ends is reported as a failure.
    std::promise<bool> result;
    std::thread waiter([&] {
        ConfigEvent e;
        result.set_value(events.WaitForConfigEvent(e));
    });
    // May run before or after the other thread has begun to wait. Both must end it, as the
    // interrupt stays in force.
    events.Interrupt();
    auto ended = result.get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the wait did not end";
    EXPECT_FALSE(ended.get());
    waiter.join();

    ASSERT_TRUE(config->SetUInt32(eParamID_TakeNumber, 3));
    ConfigEvent e;
    // This wait has no time limit and a change has just been made; it must still return false and
    // not deliver it.
    EXPECT_FALSE(events.WaitForConfigEvent(e)) << "an interrupted listener waited again";
}

// Uses the orderly stop, after which the settings must be on disk without any waiting by the test.
// The same client goes on working with the new process.
TEST_F(Service, ValuesSurviveARestart)
{
    ASSERT_TRUE(config->SetUInt32(eParamID_SceneNumber, 42));
    ASSERT_TRUE(config->SetString(eParamID_CustomClipName, "Take"));
    ASSERT_TRUE(config->SetUInt32(eParamID_TransportState, 2)); // a status: starts afresh
    ASSERT_TRUE(service.stop());
    ASSERT_TRUE(service.start());
    EXPECT_EQ(config->GetUInt32(eParamID_SceneNumber), 42u);
    std::string s;
    config->GetString(eParamID_CustomClipName, s);
    EXPECT_EQ(s, "Take");
    EXPECT_EQ(config->GetUInt32(eParamID_TransportState), 0u);
}

TEST_F(Service, ValuesSurviveAKillOnceWritten)
{
    ASSERT_TRUE(config->SetUInt32(eParamID_TakeNumber, 9));
    // The service writes within about 100 ms; wait until the file shows the value, then kill it.
    auto written = [&] {
        std::ifstream in(service.valuesPath());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Matches the file's exact text, including the tab after the colon, so it depends on how
        // the service formats its JSON.
        return text.find("\"0x1108000a\":\t9") != std::string::npos;
    };
    for (int i = 0; i < 500 && !written(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(written());
    // In contrast to stop, used once the value is known to be in the file, so the restart has just
    // that file to rely on.
    service.kill();
    ASSERT_TRUE(service.start());
    EXPECT_EQ(config->GetUInt32(eParamID_TakeNumber), 9u);
}

TEST_F(Service, ListenersFollowTheServiceAcrossARestart)
{
    Recorder listener;
    ASSERT_TRUE(config->AddListener(&listener));
    ASSERT_TRUE(service.stop());
    ASSERT_TRUE(service.start());
    // The subscription is renewed every 3 s; changes made after that reach the listener.
    bool delivered = false;
    // Writes for up to 10 s (40 times 250 ms), as the new process knows nothing of the listener
    // until the next renewal. Successive values differ, so the later writes are real changes.
    for (unsigned i = 0; i < 40 && !delivered; ++i) {
        ASSERT_TRUE(config->SetUInt32(eParamID_TakeNumber, 1 + i % 9));
        delivered = listener.waitFor(1, std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(delivered);
    config->RemoveListener(&listener);
}

TEST_F(Service, FactoryResetRestoresDefaultsAndAnnouncesThem)
{
    // Written before the listener is added, so this change is not among the events counted below.
    ASSERT_TRUE(config->SetUInt32(eParamID_SceneNumber, 42));
    Recorder listener;
    ASSERT_TRUE(config->AddListener(&listener));
    // Writing this parameter starts the reset, which the service itself ends by setting it back to
    // 0. The listener sees the start, each restored value and the end, in that order.
    ASSERT_TRUE(config->SetUInt32(eParamID_FactoryReset, eInit_Settings));
    // FactoryReset = 1, SceneNumber back to 1, FactoryReset back to 0.
    ASSERT_TRUE(listener.waitFor(3));
    auto events = listener.snapshot();
    EXPECT_EQ(events[0].id, eParamID_FactoryReset);
    EXPECT_EQ(events[1].id, eParamID_SceneNumber);
    EXPECT_EQ(events[1].value, "1");
    EXPECT_EQ(events[2].id, eParamID_FactoryReset);
    EXPECT_EQ(events[2].value, "0");
    EXPECT_EQ(config->GetUInt32(eParamID_SceneNumber), 1u);

    ASSERT_TRUE(config->SetUInt32(eParamID_TakeNumber, 5));
    // The client's own call must have the same effect as the write above: take 5 goes back to 1.
    ASSERT_TRUE(config->FactoryReset());
    EXPECT_EQ(config->GetUInt32(eParamID_TakeNumber), 1u);
    config->RemoveListener(&listener);
}

TEST_F(Service, ParamIDsInTheServicesOrder)
{
    std::vector<eParam_t> ids = config->GetParamIDs();
    ASSERT_GT(ids.size(), 200u);
    // Strictly ascending, so the list has no duplicates either.
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_LT(ids[i - 1], ids[i]);
    for (eParam_t id : ids)
        EXPECT_NE(config->GetParamDescriptor(id), nullptr);
}

TEST_F(Service, AlarmsRaisedAndClearedThroughTheService)
{
    Recorder listener;
    ASSERT_TRUE(config->AddListener(&listener));
    // The alarm is stored as a serialized message in a data parameter, so the test reads it back
    // as bytes and parses it.
    ASSERT_TRUE(AlarmProducer::raise(config.get(), eParamID_AlarmClipExists, zel::alarms::Alarm::WARNING, "Clip exists"));
    std::string bytes;
    ASSERT_TRUE(config->GetData(eParamID_AlarmClipExists, bytes));
    zel::alarms::Alarm alarm;
    ASSERT_TRUE(alarm.ParseFromString(bytes));
    EXPECT_EQ(alarm.state(), zel::alarms::Alarm::SET);
    EXPECT_EQ(alarm.severity(), zel::alarms::Alarm::WARNING);
    ASSERT_EQ(alarm.errors_size(), 1);
    EXPECT_EQ(alarm.errors(0).text(), "Clip exists");

    ASSERT_TRUE(AlarmProducer::clear(config.get(), eParamID_AlarmClipExists));
    config->GetData(eParamID_AlarmClipExists, bytes);
    // ParseFromString clears the message first, so nothing of the raised alarm is left in it.
    ASSERT_TRUE(alarm.ParseFromString(bytes));
    EXPECT_EQ(alarm.state(), zel::alarms::Alarm::CLEAR);

    ASSERT_TRUE(listener.waitFor(2));
    // Alarms come through the data callback, not as text.
    EXPECT_EQ(listener.snapshot()[0].kind, 'd');
    // Without a client raise reports failure and does not crash.
    EXPECT_FALSE(AlarmProducer::raise(nullptr, eParamID_AlarmClipExists, zel::alarms::Alarm::ERROR, "x"));
    config->RemoveListener(&listener);
}

// TextOnly does not override DataChanged, so the bytes must come through the string callback,
// unchanged enough to be parsed again.
TEST_F(Service, DataReachesAListenerWithoutDataHandlingAsText)
{
    struct TextOnly : ConfigEventListener
    {
        std::mutex mutex;
        std::vector<std::string> texts;
        void ParamChanged(eParam_t, unsigned int, timeval) override {}
        void ParamChanged(eParam_t id, std::string value, timeval) override
        {
            if (id != eParamID_LUTFile)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(value);
        }
    } listener;
    ASSERT_TRUE(config->AddListener(&listener));
    zel::config::DataFile file;
    file.set_path("/luts/a.lut");
    ASSERT_TRUE(config->SetData(eParamID_LUTFile, file.SerializeAsString()));
    // Waits up to 2 s. The inner block releases the lock before the pause, so the callback is not
    // held up by the polling.
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> lock(listener.mutex);
            if (!listener.texts.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    config->RemoveListener(&listener);
    ASSERT_EQ(listener.texts.size(), 1u);
    zel::config::DataFile parsed;
    ASSERT_TRUE(parsed.ParseFromString(listener.texts[0]));
    EXPECT_EQ(parsed.path(), "/luts/a.lut");
}

TEST_F(Service, ListenerMayRemoveItself)
{
    struct SelfRemover : ConfigEventListener
    {
        Config* owner = nullptr;
        std::atomic<int> calls{0};
        void ParamChanged(eParam_t, unsigned int, timeval) override
        {
            ++calls;
            // Called from inside a callback of the same client, so RemoveListener must neither
            // wait for that callback to end nor upset the round of calls under way.
            owner->RemoveListener(this);
        }
        void ParamChanged(eParam_t, std::string, timeval) override {}
    } remover;
    std::unique_ptr<Config> second(GetMappingConfig("udp", true, true));
    remover.owner = second.get();
    ASSERT_TRUE(second->AddListener(&remover));
    // Called after the remover for each change: once it has both, the remover has had its last call.
    Recorder after;
    ASSERT_TRUE(second->AddListener(&after));
    // Two changes, of which the remover may see just the first. The listener after must get both,
    // so the removal does not cost others an event.
    config->SetUInt32(eParamID_TakeNumber, 2);
    config->SetUInt32(eParamID_TakeNumber, 3);
    ASSERT_TRUE(after.waitFor(2, std::chrono::seconds(30)));
    second->RemoveListener(&after);
    EXPECT_EQ(remover.calls, 1);
}

TEST_F(Service, ListenerMayDeleteItsOwnClient)
{
    struct Deleter : ConfigEventListener
    {
        Config* owner = nullptr;
        std::atomic<int> calls{0};
        void ParamChanged(eParam_t, unsigned int, timeval) override
        {
            // The first call deletes the client that is making the call. The count guards against
            // a second delete and shows whether a further call came.
            if (++calls == 1)
                delete owner;
        }
        void ParamChanged(eParam_t, std::string, timeval) override {}
    };
    // Static: the event thread may still be on its way out when the test ends.
    static Deleter deleter;
    // Held as a plain pointer, because the listener deletes it; a smart pointer would delete it
    // again.
    deleter.owner = GetMappingConfig("udp", true, true);
    ASSERT_NE(deleter.owner, nullptr);
    ASSERT_TRUE(deleter.owner->AddListener(&deleter));
    config->SetUInt32(eParamID_TakeNumber, 2);
    config->SetUInt32(eParamID_TakeNumber, 3);
    for (int i = 0; i < 200 && deleter.calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives a wrong second call time to arrive after the first before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(deleter.calls, 1);
}

TEST(ServiceDown, ConnectFailsWithinBoundedTime)
{
    // A port that answers nothing: a bound socket that never replies.
    int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays zero, so the system picks a free one, and getsockname fetches the number it
    // chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string port = std::to_string(ntohs(addr.sin_port));
    ::setenv("ZEL_PARAMSTORE_PORT", port.c_str(), 1);
    ::setenv("ZEL_PARAMSTORE_EVENTS_PORT", port.c_str(), 1);
    ::setenv("ZEL_PARAMSTORE_TIMEOUT_MS", "50", 1);

    // Covers three attempts in a row, each against a socket that takes the datagrams and never
    // answers. With the timeout set to 50 ms they must be over within 2 s.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetMappingConfig("udp", true, false), nullptr);
    EXPECT_EQ(ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp")), nullptr);
    NetworkEventListener events;
    Config* none = nullptr;
    EXPECT_FALSE(events.Open(none));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ::close(silent);
}

TEST(ServiceDown, NobodyListeningFailsFast)
{
    ParamStoreProcess service;
    ASSERT_TRUE(service.start());
    std::unique_ptr<Config> config(GetMappingConfig("udp", true, false));
    ASSERT_NE(config, nullptr);
    // The client is connected first, so this tests a service that disappears later. With its port
    // closed, the client must report the failure quickly and not hang.
    service.kill();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(config->SetUInt32(eParamID_TakeNumber, 2));
    // The statuses the service gives for refused writes are 1 to 4 in the test above; a service
    // that can't be reached must be told apart from those.
    EXPECT_GE(config->GetLastStatus(), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
