// A card pulled or swapped under a take or playback, and refusals that follow one another, as the operator
// meets them: paramstored, mox on the simulated board, the media daemon serving a tmpfs as the card in
// slot S2 and panelapp under one appliance root; keys pressed on the simulated panel's switch register and
// the LCD read from its text file.
#include "card.h"
#include "panelswitches.h"
#include "panelunit.h"
#include "recordertestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using panelharness::Card;

namespace {

class PanelPulledCard : public panelharness::PanelUnit
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PanelUnit::SetUp());
        ASSERT_TRUE(s2.put()) << std::strerror(errno);
        ASSERT_NO_FATAL_FAILURE(startMediad(s2.path()));
        ASSERT_NO_FATAL_FAILURE(startPanel());
        _watcher = std::thread([this] { watchWarnings(); });
    }
    void TearDown() override
    {
        _watching = false;
        if (_watcher.joinable())
            _watcher.join();
        PanelUnit::TearDown();
    }

    // Each warning the LCD drew, however briefly (read every 1 ms): how long it stays is the menu's
    // business, that it is announced is what these tests ask.
    void watchWarnings()
    {
        const std::string file = (system.root() + QStringLiteral("/lcd.txt")).toStdString();
        bool shown = false;
        while (_watching) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            const std::string lcd = text.str();
            if (!lcd.empty()) {
                const bool now = lcd.find("text \"WARNING\"") != std::string::npos;
                if (now && !shown) {
                    std::lock_guard lock(_warningsMutex);
                    _warnings.push_back(lcd);
                }
                shown = now;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    // How many times a warning with `reason` was drawn.
    int warnings(const std::string& reason)
    {
        std::lock_guard lock(_warningsMutex);
        int count = 0;
        for (const std::string& lcd : _warnings)
            count += lcd.find("text \"" + reason) != std::string::npos;
        return count;
    }
    // A warning with `reason` drawn anew within 10 s.
    bool warnedAgain(const std::string& reason, int before)
    {
        return recordertest::waitUntil([&] { return warnings(reason) > before; }, 10s);
    }
    std::string failure() const override
    {
        QStringList alarms;
        for (const QString& line : system.moxLog().split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("ALARM")) || line.contains(QLatin1String("Media is gone")))
                alarms << line;
        return PanelUnit::failure() + "mox:\n" + alarms.join(QLatin1Char('\n')).toStdString();
    }

    // Holds a key down until the panel has done `done`, as an operator does, then lets it go. The panel
    // reads a key when the register changes; a press during an alarm's display only ends the display,
    // and a press read together with another key's release can be lost: a key that shows no effect for
    // 10 s is lifted and pressed again, until `timeout`. An alarm may stay raised meanwhile.
    bool press(int bit, const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        bool ok = false;
        while (!ok && std::chrono::steady_clock::now() < end) {
            if (!recordertest::waitUntil([&] { return !alarmShown(); }, 10s)
                || !panelswitches::write(0, 1u << bit))
                return false;
            ok = recordertest::waitUntil(done, std::min<std::chrono::milliseconds>(timeout, 10s));
            if (!letGo(bit))
                return false;
            if (!ok)
                std::this_thread::sleep_for(300ms); // up as long as a finger lifts
        }
        return ok;
    }
    bool pressUntilState(int bit, unsigned state)
    {
        return press(bit, [&] { return system.get(eParamID_TransportState) == state; });
    }
    // The key's refusal: the reason under WARNING once the key is pressed, then the display's end.
    bool refusedWith(int bit, const std::string& reason)
    {
        const int before = warnings(reason);
        return press(bit, [&] { return warnings(reason) > before; })
            && recordertest::waitUntil([&] { return !alarmShown(); }, 10s);
    }
    // The Slot key until `slot` is selected and the transport page is back.
    bool changeSlot(unsigned slot)
    {
        return press(kSlotKey, [&] { return system.get(eParamID_SelectedSlot) == slot; })
            && transportPageBack();
    }
    bool transportPageBack()
    {
        return recordertest::waitUntil(
            [&] {
                return system.get(eParamID_MediaLoading) == 0 && !alarmShown()
                    && lcdText().find("Media Mounting") == std::string::npos;
            },
            10s);
    }
    // The card's movies.
    QStringList moviesOnTheCard() const
    {
        return QDir(s2.path()).entryList({QStringLiteral("*.mov")}, QDir::Files);
    }
    // Record until the take's movie is on the card.
    bool startTakeOnTheCard()
    {
        return pressUntilState(kRecordKey, eTransportState_Record)
            && recordertest::waitUntil([&] { return !moviesOnTheCard().isEmpty(); }, 10s);
    }

    Card s2 {system.root() + QStringLiteral("/media-s2"), "256m"};
    std::atomic<bool> _watching {true};
    std::thread _watcher;
    std::mutex _warningsMutex;
    std::vector<std::string> _warnings; // the LCD as each warning was first drawn
};

// The card under a take goes, pulled (a blank one put in later) or replaced by another in one step: the
// take stops with the reason, and the page names no clip, nor does it on the blank card that follows,
// whenever the take's close comes.
struct TakeEndRow
{
    const char* name;
    bool pulledFirst; // pulled, then a blank card put in; else a blank card over it at once
};

void PrintTo(const TakeEndRow& row, std::ostream* out)
{
    *out << row.name;
}

class TakeOnAPulledCard : public PanelPulledCard, public testing::WithParamInterface<TakeEndRow>
{
};

TEST_P(TakeOnAPulledCard, LeavesNoClipNameOnThePage)
{
    ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    ASSERT_TRUE(startTakeOnTheCard()) << failure();
    const std::string take = clipName();
    ASSERT_NE(take, "N/A");
    if (GetParam().pulledFirst) {
        ASSERT_TRUE(s2.pull()) << std::strerror(errno);
        EXPECT_TRUE(warnedAgain("No Media", 0)) << failure();
        EXPECT_TRUE(recordertest::waitUntil(
            [&] { return system.get(eParamID_TransportState) != eTransportState_Record; }, 10s));
        EXPECT_TRUE(recordertest::waitUntil(
            [&] { return !alarmShown() && viewport(kClipLine) == "N/A" && viewport(kMediaName) == "N/A"; },
            10s))
            << failure();
        EXPECT_EQ(clipName(), "N/A");
        ASSERT_TRUE(s2.put()) << std::strerror(errno);
    } else {
        ASSERT_TRUE(s2.put()) << std::strerror(errno);
        EXPECT_TRUE(warnedAgain("No Media", 0)) << failure();
        EXPECT_TRUE(recordertest::waitUntil(
            [&] { return system.get(eParamID_TransportState) != eTransportState_Record; }, 10s));
    }
    // The blank card is served: S2 again, and no clip.
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return system.get(eParamID_SelectedSlot) == eMediaSlot_S2 && viewport(kMediaName) == "S2"; },
        10s))
        << failure();
    EXPECT_TRUE(system.waitState(eTransportState_Stopped, 10s));
    EXPECT_TRUE(recordertest::waitUntil([&] { return !alarmShown() && viewport(kClipLine) == "N/A"; }, 10s))
        << failure();
    EXPECT_EQ(clipName(), "N/A") << "the take was " << take;
    EXPECT_TRUE(moviesOnTheCard().isEmpty());
    // Play has nothing to play.
    EXPECT_FALSE(press(
        kPlayKey, [&] { return system.get(eParamID_TransportState) == eTransportState_Play; }, 3s));
    EXPECT_EQ(system.shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(PanelPulledCard, TakeOnAPulledCard,
    testing::Values(TakeEndRow {"PulledThenABlankCard", true}, TakeEndRow {"SwappedInOneStep", false}),
    [](const testing::TestParamInfo<TakeEndRow>& info) { return std::string(info.param.name); });

// A refusal still raised does not make the next one silent: a take that starts ends it, so its stop for
// the same reason is announced, and so is a Record refused again for that reason.
TEST_F(PanelPulledCard, ATakeAfterARefusalAnnouncesItsStopForTheSameReason)
{
    ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    ASSERT_TRUE(s2.pull()) << std::strerror(errno);
    ASSERT_TRUE(recordertest::waitUntil(
        [&] { return system.get(eParamID_SelectedSlot) == eMediaSlot_None && viewport(kMediaName) == "N/A"; },
        10s))
        << failure();
    EXPECT_TRUE(refusedWith(kRecordKey, "No Media")) << failure();
    ASSERT_EQ(raisedAlarm(), "AlarmRecordInhibited");

    // Put back, no Stop pressed: the take runs, and the card pulled again stops it with the reason shown.
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(recordertest::waitUntil(
        [&] { return system.get(eParamID_SelectedSlot) == eMediaSlot_S2 && viewport(kMediaName) == "S2"; },
        10s))
        << failure();
    ASSERT_TRUE(startTakeOnTheCard()) << failure();
    const int before = warnings("No Media");
    ASSERT_TRUE(s2.pull()) << std::strerror(errno);
    EXPECT_TRUE(warnedAgain("No Media", before)) << failure();
    EXPECT_TRUE(system.waitState(eTransportState_Stopped, 10s));
    ASSERT_TRUE(recordertest::waitUntil([&] { return !alarmShown(); }, 10s)) << failure();
    // Record again, still no Stop: refused, and said again.
    EXPECT_TRUE(refusedWith(kRecordKey, "No Media")) << failure();
    EXPECT_EQ(system.shutdown(), 0);
}

// On a write-protected card a Delete right after a refused Record, the alarm still raised, says why it
// fails too (the media daemon's refusal has the same text).
TEST_F(PanelPulledCard, ADeleteRightAfterARefusedRecordSaysWhyItFails)
{
    ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    ASSERT_TRUE(startTakeOnTheCard()) << failure();
    ASSERT_TRUE(pressUntilState(kStopKey, eTransportState_Stopped)) << failure();
    // Once the take's file is closed.
    ASSERT_TRUE(recordertest::waitUntil([&] { return s2.writeProtect(); }, 10s)) << std::strerror(errno);
    ASSERT_TRUE(recordertest::waitUntil([&] { return viewport(kClipLine) != "N/A"; }, 10s)) << failure();

    EXPECT_TRUE(refusedWith(kRecordKey, "Media Read Only")) << failure();
    ASSERT_TRUE(press(kDeleteClipKey, [&] { return lcdText().find("ARE YOU SURE?") != std::string::npos; }))
        << failure();
    EXPECT_TRUE(refusedWith(kIncKey, "Media Read Only")) << failure();
    EXPECT_EQ(moviesOnTheCard().size(), 1);
    EXPECT_EQ(system.shutdown(), 0);
}

// Play ends when the card it plays from goes, pulled or replaced in one step, with the reason on the LCD.
class PlayOnAPulledCard : public PanelPulledCard, public testing::WithParamInterface<TakeEndRow>
{
};

TEST_P(PlayOnAPulledCard, EndsWithTheReason)
{
    ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    ASSERT_TRUE(startTakeOnTheCard()) << failure();
    std::this_thread::sleep_for(2s); // a clip that plays a while
    ASSERT_TRUE(pressUntilState(kStopKey, eTransportState_Stopped)) << failure();
    ASSERT_TRUE(pressUntilState(kPlayKey, eTransportState_Play)) << failure();
    ASSERT_TRUE(GetParam().pulledFirst ? s2.pull() : s2.put()) << std::strerror(errno);
    EXPECT_TRUE(warnedAgain("No Media", 0)) << failure();
    EXPECT_TRUE(system.waitState(eTransportState_Stopped, 10s))
        << "TransportState " << system.get(eParamID_TransportState);
    EXPECT_TRUE(recordertest::waitUntil([&] { return !alarmShown() && viewport(kClipLine) == "N/A"; }, 10s))
        << failure();
    EXPECT_EQ(viewport(kMediaName), GetParam().pulledFirst ? "N/A" : "S2");
    EXPECT_EQ(system.shutdown(), 0);
}

INSTANTIATE_TEST_SUITE_P(PanelPulledCard, PlayOnAPulledCard,
    testing::Values(TakeEndRow {"Pulled", true}, TakeEndRow {"SwappedInOneStep", false}),
    [](const testing::TestParamInfo<TakeEndRow>& info) { return std::string(info.param.name); });

// The other slot's card pulled, put back and replaced in one step changes nothing of what the selected
// slot records and plays.
TEST_F(PanelPulledCard, AnotherSlotsCardLeavesTheTakeAndPlayBe)
{
    ASSERT_TRUE(pressUntilState(kRecordKey, eTransportState_Record)) << failure();
    ASSERT_TRUE(recordertest::waitUntil([&] { return clipName() != "N/A"; }, 10s));
    const std::string take = clipName();
    // Each change seen by the media daemon (its log) before the next.
    const auto seen = [&](const char* line, int times) {
        return recordertest::waitUntil(
            [&] { return readFile(QStringLiteral("/mediad.log")).count(line) == times; }, 10s);
    };
    ASSERT_TRUE(s2.pull()) << std::strerror(errno);
    ASSERT_TRUE(seen("The medium of slot 2", 1));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(seen("A medium is in slot 2", 1));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(seen("A medium is in slot 2", 2));
    std::this_thread::sleep_for(1s); // the take goes on meanwhile
    EXPECT_EQ(system.get(eParamID_TransportState), unsigned(eTransportState_Record));
    EXPECT_EQ(raisedAlarm(), "");
    ASSERT_TRUE(pressUntilState(kStopKey, eTransportState_Stopped)) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return viewport(kClipLine) + ".mov" == take; }, 10s))
        << failure();
    EXPECT_TRUE(QFile::exists(system.media() + QLatin1Char('/') + QString::fromStdString(take)));

    ASSERT_TRUE(pressUntilState(kPlayKey, eTransportState_Play)) << failure();
    ASSERT_TRUE(s2.pull()) << std::strerror(errno);
    EXPECT_TRUE(system.waitState(eTransportState_Paused, 30s)) << "the clip plays to its end";
    EXPECT_EQ(raisedAlarm(), "");
    EXPECT_EQ(clipName(), take);
    EXPECT_EQ(system.shutdown(), 0);
}

} // namespace
