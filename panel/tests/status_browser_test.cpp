// The status browser: the page ring in both directions with the optional pages, alarm texts (empty ones
// sent as nothing), alarm re-reads keeping the alarm shown, and the gang and interval pages following
// their parameters.
#include "capstatusbrowserv2.h"
#include "fakeconfigproxy.h"
#include "panelharness.h"
#include "scriptedparts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace panelharness;
using Lines = std::vector<std::string>;

// The bench holds three parts: a recording display, a fake config proxy and the browser. The
// browser's role is optional and stays empty until Bench::start() fills it, while the other two
// are there at once. That lets a test set parameters and alarms before the browser first reads
// them.
class BrowserBench : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        using C = BrowserBench;
        // clang-format off
        static const RTActorClass& cls = RTActorClass::define<C>("BrowserBench")
            .transitions({{"TOP", "portKeys", "*", &C::consume, rtStay}})
            .connectors({
                {"portKeys", "browser.portKeyPressEvent"},
                {"browser.portConfigServer", "config.portConfigMessages[0]"},
                {"browser.portDisplayUpdate", "display.portDisplayUpdate[1]"},
            })
            .build();
        // clang-format on
        return cls;
    }
    RTRole browser {this, "browser", &CapStatusBrowserV2::rtClass, RTRole::Optional};
    RTRole config {this, "config", &FakeConfigProxy::rtClass, RTRole::Fixed};
    RTRole display {this, "display", &RecordingHardwareInterface::rtClass, RTRole::Fixed};
    RTProtocol portKeys {this, "portKeys", ProtocolConfigKeyPressEvent.base(), {.isPublic = false}};
    RTFrame frame {this};

private:
    // Takes any signal the browser sends back on portKeys and does nothing with it. The trace
    // still records the arrival, which is how the last test sees sigStatusBrowserFinished.
    void consume() { }
};

struct Bench
{
    // Must stay above top: members are initialised in the order of their declaration, and top's
    // initialiser already calls h.start().
    Harness h;
    BrowserBench* top = h.start<BrowserBench>();

    FakeConfigProxy* proxy() const { return dynamic_cast<FakeConfigProxy*>(top->config.occupant()); }
    // Of use only after start(), because the browser's role has no occupant before that.
    CapStatusBrowserV2* browser() const { return dynamic_cast<CapStatusBrowserV2*>(top->browser.occupant()); }
    // Changes the table without telling the browser. A test that wants a running browser to react
    // uses changed() instead.
    void set(eParam_t id, uint32_t value) { proxy()->table()->setValue(id, value); }
    void start()
    {
        // When this returns, the first page has already been asked for, so pages() lists it ahead
        // of the pages reached by keys.
        h.onMain([&] { top->frame.incarnate(top->browser, CapStatusBrowserV2::rtClass()); });
    }
    void keys(const std::string& keys)
    {
        // 'n' is the next key and any other letter the previous one. Each key gets its own
        // onMain() call, so the browser has handled one before the next is sent.
        for (char k : keys)
            h.onMain(
                [&] { top->portKeys.send(k == 'n' ? "sigSelectNextButton" : "sigSelectPreviousButton"); });
    }
    // The pages asked for, by short names, taken from the trace.
    Lines pages()
    {
        Lines out;
        // take() also empties the trace, so each call of pages() lists just what was shown since
        // the call before it.
        for (const TraceEntry& e : h.trace().take()) {
            if (e.actor != "BrowserBench/display")
                continue;
            // A warning is listed by the alarm text it carries. A user string message carries a
            // number: 11, 19 and 20 become names, and any other is listed as it is, so that an
            // unexpected page can be read in the failure output. Signals not named here are left
            // out.
            if (e.signal == "sigDisplayWarningMessage")
                out.push_back(e.data);
            else if (e.signal == "sigInitStatusDisplay")
                out.push_back("io");
            else if (e.signal == "sigInitStatusDisplayTimecode")
                out.push_back("timecode");
            else if (e.signal == "sigInitStatusDisplayIntervalRecord")
                out.push_back("interval");
            else if (e.signal == "sigInitUserStringMessage")
                out.push_back(e.data == "11" ? "normal"
                        : e.data == "19"     ? "master"
                        : e.data == "20"     ? "slave"
                                             : e.data);
        }
        return out;
    }
    void changed(eParam_t id, int value)
    {
        set(id, static_cast<uint32_t>(value));
        // The table is set before this notice, so a browser that reads the table in response finds
        // the new value there.
        h.onMain([&] { proxy()->paramChanged(id, value); });
    }
    void alarmsNow(AlarmVector alarms)
    {
        // The new list has to be in place before the alarm notice goes out, because the notice
        // itself carries no alarms.
        proxy()->setAlarms(std::move(alarms));
        h.onMain([&] { proxy()->alarm(); });
    }
};

// The tests give all their alarms this one id, so two alarms differ by their bit and text.
constexpr eParam_t kAlarm = eParam_t(0x7e000001);

AlarmVector Alarms(std::initializer_list<const char*> texts)
{
    AlarmVector alarms;
    uint32_t bit = 1;
    for (const char* t : texts) {
        alarms.emplace_back(kAlarm, bit, t);
        // Gives each alarm a bit of its own: three texts get 1, 2 and 4. The bits stay with the
        // alarms when a test later erases one from the list.
        bit <<= 1;
    }
    return alarms;
}

struct RingRow
{
    const char* name;
    // An empty text is still an alarm with its own place in the ring; it just sends nothing to the
    // display.
    std::vector<const char*> alarms;
    bool gang, master, interval;
    const char* keys;
    Lines pages; // the first page, then one a key
};

// GoogleTest finds this function by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const RingRow& row, std::ostream* os)
{
    *os << row.name;
}

class Ring : public ::testing::TestWithParam<RingRow>
{
};

TEST_P(Ring, WalksThePagesThatArePresent)
{
    const RingRow& row = GetParam();
    Bench b;
    AlarmVector alarms;
    uint32_t bit = 1;
    for (const char* t : row.alarms) {
        alarms.emplace_back(kAlarm, bit, t);
        bit <<= 1;
    }
    b.proxy()->setAlarms(alarms);
    b.set(eParamID_GangEnable, row.gang);
    b.set(eParamID_GangMaster, row.master);
    b.set(eParamID_IntervalRecordEnable, row.interval);
    // Everything above is set before the browser exists, so the rows test what it finds at its
    // start. Reactions to later changes have their own tests below.
    b.start();
    b.keys(row.keys);
    EXPECT_EQ(b.pages(), row.pages);
}

// Going backward, the alarm list is entered from its end: EveryPageBackward starts on A, passes
// interval, timecode, slave and io, and its fifth key lands on B. With no alarms the alarm page
// remains in the ring as "normal", though the browser starts on io. In AnEmptyTextSendsNothing two
// keys add just one line, because the middle alarm is silent.
INSTANTIATE_TEST_SUITE_P(StatusBrowser, Ring,
    ::testing::Values(RingRow {"ThreeAlarmsForward", {"A", "B", "C"}, false, false, false, "nnnnn",
                          {"A", "B", "C", "io", "timecode", "A"}},
        RingRow {"BackFromIOShowsTheLastAlarm", {"A", "B", "C"}, false, false, false, "nnnp",
            {"A", "B", "C", "io", "C"}},
        RingRow {"NoAlarmsStartsOnIO", {}, false, false, false, "pn", {"io", "normal", "io"}},
        RingRow {"EveryPageForward", {"A"}, true, true, true, "nnnnn",
            {"A", "io", "master", "timecode", "interval", "A"}},
        RingRow {"EveryPageBackward", {"A", "B"}, true, false, true, "ppppp",
            {"A", "interval", "timecode", "slave", "io", "B"}},
        RingRow {"AnEmptyTextSendsNothing", {"A", "", "C"}, false, false, false, "nn", {"A", "C"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusBrowser, AlarmReReadsKeepTheAlarmShownOrFallBackToTheFirstOrSystemNormal)
{
    Bench b;
    b.proxy()->setAlarms(Alarms({"A", "B", "C"}));
    b.start();
    b.keys("nn"); // C, at the end of the list
    // Called to throw away the pages shown so far, so that the next call lists the effect of the
    // re-read alone.
    b.pages();
    AlarmVector left = Alarms({"A", "B", "C"});
    left.erase(left.begin()); // A clears: C stays on screen
    b.alarmsNow(left);
    EXPECT_EQ(b.pages(), Lines {"C"});
    // C was at index 2 and is now at index 1: the browser follows the alarm it shows and not the
    // position in the list.
    EXPECT_EQ(b.browser()->currentAlarm(), 1u);
    // Removes C itself, which leaves B at index 0.
    left.pop_back(); // the alarm shown clears: the first remaining one
    b.alarmsNow(left);
    EXPECT_EQ(b.pages(), Lines {"B"});
    EXPECT_EQ(b.browser()->currentAlarm(), 0u);
    b.alarmsNow({});
    EXPECT_EQ(b.pages(), Lines {"normal"});
    // "normal" holds the place of the alarm page, so the next key goes on to io as it would from
    // the last alarm.
    b.keys("n");
    EXPECT_EQ(b.pages(), Lines {"io"});
}

TEST(StatusBrowser, TheGangPageFollowsMasterAndEnable)
{
    Bench b;
    b.set(eParamID_GangEnable, 1);
    b.set(eParamID_GangMaster, 1);
    b.start();
    b.keys("n");
    EXPECT_EQ(b.pages(), (Lines {"io", "master"}));
    b.changed(eParamID_GangMaster, 0);
    EXPECT_EQ(b.pages(), Lines {"slave"});
    // The page on screen drops out of the ring, and the browser falls back to io, the page before
    // it.
    b.changed(eParamID_GangEnable, 0);
    EXPECT_EQ(b.pages(), Lines {"io"});
}

TEST(StatusBrowser, IntervalRecordingSwitchedOffMovesToTheAlarmPage)
{
    Bench b;
    b.set(eParamID_IntervalRecordEnable, 1);
    b.start();
    // Backward from io comes the alarm page, then a wrap to interval, the last page of the ring.
    b.keys("pp");
    EXPECT_EQ(b.pages(), (Lines {"io", "normal", "interval"}));
    b.changed(eParamID_IntervalRecordEnable, 0);
    // The browser goes to the alarm page, which reads "normal" without alarms, and not to the
    // neighbouring timecode page.
    EXPECT_EQ(b.pages(), Lines {"normal"});
}

TEST(StatusBrowser, TheStatusKeyFinishesAtAnyTime)
{
    Bench b;
    b.h.onMain([&] { b.top->frame.incarnate(b.top->browser, CapStatusBrowserV2::rtClass()); });
    b.h.onMain([&] { b.top->portKeys.send("sigStatusButton"); });
    // Looked for where it arrives, on the bench's own port. The count of exactly one also rules
    // out a repeated notice.
    EXPECT_EQ(b.h.trace().count({"BrowserBench.portKeys", "sigStatusBrowserFinished"}), 1);
}

} // namespace
