// Logical threads: names, stack floor, priority requests under FIFO; a transition blocked for ever on
// one controller while the others run; exit() from any controller; the program's entry point.
#include "capsuletest.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

using capsuletest::part;
using capsuletest::trace;

namespace {

// Seen from base(), "call" comes in and "answer" goes out. conjugate() swaps the two, so a Caller
// port can send "call" to an Echoer or Blocker port and receive its "answer".
const RTProtocolClass Echo {"Echo", {"call"}, {"answer"}};

// Records where its initial transition ran.
class Probe : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Probe;
        static const RTActorClass& cls
            = RTActorClass::define<C>("Probe").states({"S1"}).initial("TOP", &C::init, "S1").build();
        return cls;
    }
    std::string osName;
    std::string controller;
    std::size_t stack = 0;
    // -1 marks a probe that has not run yet, since a thread under SCHED_OTHER reports 0 and one
    // under SCHED_FIFO at least 1.
    int priority = -1;

private:
    // Everything here asks about pthread_self(), so it must run in the transition itself. The
    // test's own thread reads the fields later, once the runtime is idle.
    void init()
    {
        // Linux needs a buffer of at least 16 bytes here, the longest thread name plus its
        // terminator.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        osName = name;
        controller = context()->getName();
        pthread_attr_t attr;
        // Fills attr with the actual attributes of the running thread rather than defaults. It may
        // allocate, hence the destroy below.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        int policy = 0;
        sched_param param {};
        pthread_getschedparam(pthread_self(), &policy, &param);
        priority = param.sched_priority;
        trace().add("probed " + controller);
    }
};

class Lab : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls = RTActorClass::define<Lab>("Lab").build();
        return cls;
    }
    // Four slots bound how many threads one probe() call can be given; the tests use at most
    // three.
    RTRole probes {this, "probes", &Probe::rtClass, RTRole::Optional, 4};
    RTFrame frame {this};
};

// Incarnates a probe on each thread and waits for them all.
std::vector<Probe*> probe(RTRuntime& rt, Lab& lab, const std::vector<const char*>& threads)
{
    // Drops what earlier steps left in the shared trace.
    trace().take();
    std::vector<Probe*> probes;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        // The role index equals the position in threads, so probes[i] is the capsule placed on
        // threads[i].
        lab.frame.incarnate(lab.probes, Probe::rtClass(), {.thread = threads[i], .index = int(i)});
        // The pointer is taken before the initial transition is known to have run, so its fields
        // mean nothing until the wait below. The capsules are not owned by the vector, and callers
        // use them only while rt lives.
        probes.push_back(part<Probe>(lab.probes, int(i)));
    }
    rt.runUntilIdle();
    return probes;
}

// One case: the logical thread requested as name, stack size and priority, the name the system
// should report, and the least stack it should have. A request of 20000 bytes must yield at least
// 128 * 1024 = 131072, while 600000 lies above that floor and must not shrink.
struct ThreadRow
{
    const char* name;
    RTLogicalThread thread;
    const char* osName;
    std::size_t minimumStack;
};

// GoogleTest finds this by its name and argument type, and prints a failing row by its name
// instead of as raw bytes.
void PrintTo(const ThreadRow& row, std::ostream* os)
{
    *os << row.name;
}

class LogicalThreads : public ::testing::TestWithParam<ThreadRow>
{
};

TEST_P(LogicalThreads, NameStackAndController)
{
    const ThreadRow& row = GetParam();
    // Declared before the runtime, so it is already capturing when the threads are created and is
    // still there when the runtime is destroyed.
    RTDiagnostics::Capture capture;
    RTRuntime rt({.threads = {row.thread}});
    auto* lab = capsuletest::actor<Lab>(rt.start(Lab::rtClass()));
    const Probe* p = probe(rt, *lab, {row.thread.name})[0];
    EXPECT_EQ(p->controller, row.thread.name);
    EXPECT_EQ(rt.thread(row.thread.name)->name(), row.thread.name);
    // Linux keeps 15 characters of a thread name, so "UpdateTimecodeValueThread" comes back as
    // "UpdateTimecodeV", while the two checks above still expect the full name.
    EXPECT_EQ(p->osName, row.osName);
    // A lower bound and not an equality, because the stack granted may be larger than the one
    // asked for.
    EXPECT_GE(p->stack, row.minimumStack);
    EXPECT_EQ(capture.count("refused"), 0) << "no priority is applied under SCHED_OTHER";
}

// clang-format off
const ThreadRow kThreadRows[] = {
    {"SmallStackRaisedToTheFloor", {"KeyScanThread", 20000, 1}, "KeyScanThread", 128 * 1024},
    {"LargeStackKept", {"Big", 600000, 1}, "Big", 600000},
    {"LongNameKeptByTheRuntimeAndCutForTheSystem", {"UpdateTimecodeValueThread", 20000, 20}, "UpdateTimecodeV",
     128 * 1024},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, LogicalThreads, ::testing::ValuesIn(kThreadRows),
    [](const ::testing::TestParamInfo<ThreadRow>& info) { return info.param.name; });

// The child process switches itself to SCHED_FIFO at priority 1, leaving the test process under
// its own policy. Low and High get the 1 and 20 they ask for. Wild asks for 500, beyond the Linux
// range of 1 to 99, so it stays at 1 and exactly one refusal is captured.
TEST(ThreadsDeathTest, PriorityRequestsApplyUnderFifoAndARefusalIsReportedOnce)
{
    // The threadsafe style starts the test binary afresh for the child instead of only forking,
    // which matters in a process that may already have run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sched_param fifo {};
            fifo.sched_priority = 1;
            if (sched_setscheduler(0, SCHED_FIFO, &fifo) != 0) {
                // SCHED_FIFO needs a privilege or a resource limit that permits it. Without it the
                // child leaves with status 2, which tells this case from status 1 for wrong
                // priorities.
                std::perror("sched_setscheduler");
                std::_Exit(2);
            }
            RTDiagnostics::Capture capture;
            bool ok;
            {
                RTRuntime rt({.threads = {{"Low", 20000, 1}, {"High", 20000, 20}, {"Wild", 20000, 500}}});
                auto* lab = capsuletest::actor<Lab>(rt.start(Lab::rtClass()));
                const std::vector<Probe*> p = probe(rt, *lab, {"Low", "High", "Wild"});
                ok = p[0]->priority == 1 && p[1]->priority == 20 && p[2]->priority == 1
                    && capture.count("priority 500 refused") == 1 && capture.count("refused") == 1;
                if (!ok)
                    std::fprintf(stderr, "priorities %d %d %d\n%s", p[0]->priority, p[1]->priority,
                        p[2]->priority, capture.text().c_str());
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- a transition blocked for ever -----------------------------------------------------------------------

int gPipe[2] = {-1, -1};

class Blocker : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Blocker;
        // "call" is accepted only in S1, which is entered when wait() returns. A call sent earlier
        // stays queued until then.
        static const RTActorClass& cls = RTActorClass::define<C>("Blocker")
                                             .states({"S1"})
                                             .initial("TOP", &C::wait, "S1")
                                             .transitions({{"S1", "port", "call", &C::answer, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", Echo.base()};

private:
    // Like an event loop: returns only when what it waits on is closed.
    void wait()
    {
        // While this scope is open the controller counts as idle, so runUntilIdle() can return
        // although the transition has not.
        RTBlockingScope outside;
        char c;
        // Nothing writes to the pipe, so read() blocks until the write end is closed and then
        // returns 0, which ends the loop. An error, -1, ends it too.
        while (::read(gPipe[0], &c, 1) > 0) { }
    }
    void answer() { port.send("answer"); }
};

class Echoer : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Echoer;
        static const RTActorClass& cls = RTActorClass::define<C>("Echoer")
                                             .transitions({{"TOP", "port", "call", &C::answer, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol port {this, "port", Echo.base()};

private:
    void answer() { port.send("answer"); }
};

class Caller : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Caller;
        // Both ports receive the same signal, so the port name in each row decides which counter
        // an answer reaches.
        static const RTActorClass& cls = RTActorClass::define<C>("Caller")
                                             .transitions({{"TOP", "toEcho", "answer", &C::echoed, rtStay},
                                                 {"TOP", "toBlocker", "answer", &C::unblocked, rtStay}})
                                             .build();
        return cls;
    }
    RTProtocol toEcho {this, "toEcho", Echo.conjugate()};
    RTProtocol toBlocker {this, "toBlocker", Echo.conjugate()};
    int echoes = 0;
    int blockerAnswers = 0;

private:
    // Keeps one call in flight at a time. The test sends the first, answers 1 to 99 each send
    // another, and answer 100 sends none, so the exchange stops at exactly 100 and the runtime can
    // go idle.
    void echoed()
    {
        if (++echoes < 100)
            toEcho.send("call");
    }
    void unblocked() { ++blockerAnswers; }
};

class Plant : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Plant;
        static const RTActorClass& cls
            = RTActorClass::define<C>("Plant")
                  .states({"S1"})
                  .initial("TOP", &C::init, "S1")
                  .connectors({{"caller.toEcho", "echo.port"}, {"caller.toBlocker", "blocker.port"}})
                  .build();
        return cls;
    }
    // A fixed role: no code here incarnates it, and the test finds the capsule in place after
    // start. The two optional roles are filled by init(), which can name a thread for each.
    RTRole caller {this, "caller", &Caller::rtClass, RTRole::Fixed};
    RTRole echo {this, "echo", &Echoer::rtClass, RTRole::Optional};
    RTRole blocker {this, "blocker", &Blocker::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    void init()
    {
        // The blocker and the echoer go to separate threads; on a shared one the blocked
        // transition would hold up the echoes as well.
        frame.incarnate(blocker, Blocker::rtClass(), {.thread = "Blocked"});
        frame.incarnate(echo, Echoer::rtClass(), {.thread = "Worker"});
    }
};

TEST(Blocking, ATransitionBlockedForEverStallsOnlyItsOwnController)
{
    // The pipe must exist before the runtime starts, because the blocker reads gPipe[0] in its
    // initial transition.
    ASSERT_EQ(::pipe(gPipe), 0);
    RTRuntime rt({.threads = {{"Blocked", 20000, 1}, {"Worker", 20000, 1}}});
    auto* plant = capsuletest::actor<Plant>(rt.start(Plant::rtClass()));
    rt.runUntilIdle(); // the blocked controller counts as idle
    auto* caller = part<Caller>(plant->caller);
    // The send is expected to return 1 even though the receiver is stuck: the message is accepted
    // and waits in the queue.
    EXPECT_EQ(caller->toBlocker.send("call"), 1);
    EXPECT_EQ(caller->toEcho.send("call"), 1);
    rt.runUntilIdle();
    EXPECT_EQ(caller->echoes, 100);
    EXPECT_EQ(caller->blockerAnswers, 0) << "messages to the blocked capsule wait";
    ::close(gPipe[1]); // the test-only way out: close what the transition waits on
    // Once wait() has returned, the blocker takes the queued call and answers it, which brings the
    // count from 0 to 1.
    rt.runMainUntil([&] { return caller->blockerAnswers == 1; });
    // Stops the runtime while the read end is still open, so the descriptor is not closed under a
    // running transition.
    rt.shutdown();
    ::close(gPipe[0]);
}

// ---- exit() from a transition ----------------------------------------------------------------------------

const char* gExitThread = nullptr;

class Quitter : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Quitter;
        static const RTActorClass& cls
            = RTActorClass::define<C>("Quitter").states({"S1"}).initial("TOP", &C::quit, "S1").build();
        return cls;
    }

private:
    // Only the low eight bits of an exit status reach the parent process, so -1 is seen as 255.
    void quit() { std::exit(-1); }
};

class Launcher : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Launcher;
        static const RTActorClass& cls
            = RTActorClass::define<C>("Launcher").states({"S1"}).initial("TOP", &C::init, "S1").build();
        return cls;
    }
    RTRole quitter {this, "quitter", &Quitter::rtClass, RTRole::Optional};
    RTFrame frame {this};

private:
    // A null gExitThread names no thread and leaves the quitter on the main controller; "Worker"
    // moves it to the peer.
    void init() { frame.incarnate(quitter, Quitter::rtClass(), {.thread = gExitThread}); }
};

class ExitDeathTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ExitDeathTest, ExitFromATransitionEndsTheProcessWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set ahead of the death test. The child runs this test body again from its start, so it sets
    // the same value for itself.
    gExitThread = GetParam();
    // The predicate given to runMainUntil() is always false, so the loop cannot end by itself with
    // a status that looks right; the exit() in the transition has to end the process.
    EXPECT_EXIT(
        {
            RTRuntime rt({.threads = {{"Worker", 20000, 1}}});
            rt.start(Launcher::rtClass());
            rt.runMainUntil([] { return false; });
        },
        ::testing::ExitedWithCode(255), "");
}

INSTANTIATE_TEST_SUITE_P(Controllers, ExitDeathTest, ::testing::Values(nullptr, "Worker"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // The parameter may be null and cannot serve as a name itself, so it is mapped to one of
        // two fixed, distinct names.
        return std::string(info.param ? "PeerController" : "MainController");
    });

// ---- the entry point -------------------------------------------------------------------------------------

class Program : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = Program;
        static const RTActorClass& cls
            = RTActorClass::define<C>("Program").states({"S1"}).initial("TOP", &C::init, "S1").build();
        return cls;
    }

private:
    // The logical threads exist before the top capsule; it runs on "main".
    void init()
    {
        RTRuntime* rt = RTMain::runtime();
        const bool ready
            = rt && rt->thread("First") && rt->thread("Second") && context()->getName() == "main";
        // 7 is neither the usual success nor failure status, so seeing it in the parent shows that
        // this transition ran and its checks held.
        rt->stop(ready ? 7 : 1);
    }
};

// Constructed during static initialization, ahead of the tests. This is how entryPoint(), which
// gets only argc and argv, learns the top capsule and its threads.
const RTMain::Registration gProgram {&Program::rtClass, {{"First", 20000, 1}, {"Second", 20000, 1}}};

TEST(EntryPointDeathTest, TakesEveryArgumentIgnoresUnknownOptionsAndReturnsTheStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char name[] = "panelapp";
    char sched[] = "-SCHED_OTHER";
    char other[] = "--no-such-option";
    // The terminating null follows the convention for argv and is not counted in the 3 passed
    // below.
    char* argv[] = {name, sched, other, nullptr};
    EXPECT_EXIT(std::exit(RTMain::entryPoint(3, argv)), ::testing::ExitedWithCode(7), "");
}

} // namespace
