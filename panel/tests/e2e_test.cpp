// The panel driving a running recorder: paramstored, mox on the simulated board and panelapp under one
// appliance root and one MOX_SHM_PREFIX; keys pressed on the simulated panel (its switch register, as
// grv4simctl press writes it) make mox record, stop and play, and the transport lamps follow. The movie is
// checked with moviecheck.
#include "card.h"
#include "moviecheck.h"
#include "panelswitches.h"
#include "panelunit.h"
#include "paramstore/alarmproducer.h"
#include "recordertestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using panelharness::Card;

namespace {

constexpr unsigned kProRes422Hq = 1; // EncodeType
constexpr int kPlayLamp = 4;
constexpr int kRecordLamp = 7;
// The warning screen's viewports: a text wider than its line goes on over a second one.
constexpr int kWarningLine = 4;
constexpr int kWarningSecondLine = 5;
// The status timecode page's viewports.
constexpr int kTimecodeInLabel = 3;
constexpr int kTimecodeInSource = 4;
constexpr int kTimecodeInValue = 5;

class PanelEndToEnd : public panelharness::PanelUnit
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PanelUnit::SetUp());
        ASSERT_TRUE(system.set(eParamID_MediaAvailable, 80));
    }

    // The movies on the medium in `dir`.
    static QStringList moviesIn(const QString& dir)
    {
        QStringList found;
        for (const QFileInfo& file : QDir(dir).entryInfoList({QStringLiteral("*.mov")}, QDir::Files))
            found << file.filePath();
        return found;
    }
    // Records about a second with the panel's keys (on the medium in `dir`, the unit's by default); the
    // new movie's file name once it is closed.
    QString recordClip(QString dir = {})
    {
        if (dir.isEmpty())
            dir = system.media();
        const QStringList before = moviesIn(dir);
        if (!pressUntilState(kRecordKey, eTransportState_Record))
            return {};
        std::this_thread::sleep_for(1s);
        if (!pressUntilState(kStopKey, eTransportState_Stopped))
            return {};
        QStringList movies;
        std::vector<moviecheck::ProbeStream> streams;
        std::string reason;
        recordertest::waitUntil(
            [&] {
                movies = moviesIn(dir);
                for (const QString& m : before)
                    movies.removeAll(m);
                return movies.size() == 1 && moviecheck::probe(movies.first().toStdString(), streams, reason);
            },
            10s);
        return movies.size() == 1 ? QFileInfo(movies.first()).fileName() : QString();
    }
    QStringList movieNames() const
    {
        QStringList names;
        for (const QString& m : system.movies())
            names << QFileInfo(m).fileName();
        return names;
    }

    // Holds a key until the panel has done what it should (`done`), as an operator does, then lets it
    // go: the key is written to the unit's switch register as grv4simctl press and release write it. (The
    // panel reads its keys when the register changes; a press and release between two reads, which a
    // loaded machine can stretch, is not seen.) A system alarm can come up in the unit's first seconds;
    // a key during its display only ends the display, so
    // when an alarm was raised in the service or shown on the LCD during the hold (a key can end the
    // display before the LCD shows it) the key is pressed again, as an operator would. So is a key without
    // a lamp of its own that shows no effect for 10 s: the panel sends the changes it reads together in bit
    // order, so its press read with the release of a later key (Media after Stop) comes while that key is
    // still down and is lost. The outcome of `done`.
    bool pressUntil(int bit, const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto alarm = [&] { return alarmShown() || !raisedAlarm().empty(); };
            if (!recordertest::waitUntil([&] { return !alarm(); }, 10s)
                || !panelswitches::write(0, 1u << bit))
                return false;
            // Waits for `done`, or for the end of an alarm seen meanwhile.
            bool sawAlarm = false;
            const auto effect = [&] {
                if (done())
                    return true;
                if (alarm())
                    sawAlarm = true;
                return sawAlarm && !alarm();
            };
            const auto end = std::chrono::steady_clock::now() + timeout;
            while (!recordertest::waitUntil(effect, std::min<std::chrono::milliseconds>(timeout, 10s))
                && !panelswitches::lampFollowsKey(bit) && std::chrono::steady_clock::now() < end) {
                // Up as long as a finger lifts, and down again.
                if (!panelswitches::write(1u << bit, 0))
                    return false;
                std::this_thread::sleep_for(300ms);
                if (!panelswitches::write(0, 1u << bit))
                    return false;
            }
            const bool ok = done();
            if (!letGo(bit))
                return false;
            if (ok || !sawAlarm)
                return ok;
            ++_alarmRetries;
            // Up as long as a finger lifts: a release and a new press between two reads are not seen.
            std::this_thread::sleep_for(300ms);
        }
        return false;
    }
    bool pressUntilState(int bit, unsigned transportState)
    {
        return pressUntil(bit, [&] { return system.get(eParamID_TransportState) == transportState; });
    }
    // The media daemon has ended the slot's mount and the panel shows the transport page again.
    bool mountEnded()
    {
        return recordertest::waitUntil(
            [&] {
                return system.get(eParamID_MediaLoading) == 0
                    && lcdText().find("Media Mounting") == std::string::npos;
            },
            10s);
    }
    // Changes the slot with the Slot key; true once the media daemon has selected `slot` (0: a slot
    // without a medium) and the panel shows the transport page again.
    bool changeSlot(unsigned slot)
    {
        return pressUntil(kSlotKey, [&] { return system.get(eParamID_SelectedSlot) == slot; })
            && mountEnded();
    }
    // The clip line as the transport page shows a clip name (without ".mov").
    static std::string shown(const QString& clip)
    {
        return clip.left(clip.lastIndexOf(QLatin1String(".mov"))).toStdString();
    }
    // A refusal's alarm: the text it shows (its reason) appears on the LCD under "WARNING" once the key
    // is pressed; then the display ends and Stop takes the alarm down, as an operator does.
    bool refusedWith(int bit, const std::string& reason)
    {
        if (!panelswitches::write(0, 1u << bit))
            return false;
        const bool shownReason = recordertest::waitUntil(
            [&] { return alarmShown() && lcdText().find("\"" + reason + "\"") != std::string::npos; }, 10s);
        if (!panelswitches::write(1u << bit, 0))
            return false;
        return shownReason && recordertest::waitUntil([&] { return !alarmShown(); }, 10s);
    }
    // The Slot key pressed while an alarm stays raised (pressUntil waits for none): true once the media
    // daemon has selected `slot` and the panel shows the transport page again.
    bool changeSlotDespiteAlarm(unsigned slot)
    {
        if (!recordertest::waitUntil([&] { return !alarmShown(); }, 10s)
            || !panelswitches::write(0, 1u << kSlotKey))
            return false;
        const bool selected
            = recordertest::waitUntil([&] { return system.get(eParamID_SelectedSlot) == slot; }, 20s);
        return panelswitches::write(1u << kSlotKey, 0) && selected && mountEnded();
    }
    // The alarm text on the warning screen, its lines joined.
    std::string warningText() const
    {
        const std::string first = viewport(kWarningLine);
        const std::string second = viewport(kWarningSecondLine);
        return second == "(none)" || second.empty() ? first : first + " " + second;
    }
    // Stop until no alarm is raised any more (Stop takes Record Inhibited down).
    bool stopClearsTheAlarms()
    {
        for (int attempt = 0; attempt < 5 && !raisedAlarm().empty(); ++attempt) {
            if (!panelswitches::write(0, 1u << kStopKey))
                return false;
            std::this_thread::sleep_for(300ms);
            if (!panelswitches::write(1u << kStopKey, 0))
                return false;
            recordertest::waitUntil([&] { return raisedAlarm().empty() && !alarmShown(); }, 5s);
        }
        return raisedAlarm().empty();
    }
    // `s2` served in slot S2 and selected, the panel up.
    void startOnS2(const Card& s2)
    {
        ASSERT_NO_FATAL_FAILURE(startMediad(s2.path()));
        ASSERT_NO_FATAL_FAILURE(startPanel());
        ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    }
    // `s2` served in slot S2, a clip recorded on the unit's medium (`clip`, its name) copied to it, `s2`
    // write-protected then and S2 selected.
    void startOnAReadOnlyS2WithAClip(Card& s2, QString& clip)
    {
        ASSERT_NO_FATAL_FAILURE(startMediad(s2.path()));
        ASSERT_NO_FATAL_FAILURE(startPanel());
        clip = recordClip();
        ASSERT_FALSE(clip.isEmpty()) << failure();
        ASSERT_TRUE(
            QFile::copy(system.media() + QLatin1Char('/') + clip, s2.path() + QLatin1Char('/') + clip));
        ASSERT_TRUE(s2.writeProtect()) << std::strerror(errno);
        ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    }
    // A media menu request armed and asked for: Media until the menu shows its `entry`, Adjust-Up until
    // `param` is armed, then again until the LCD asks `question`. Each press of the same key once the
    // panel has read its release (pressUntil waits for it).
    void armMediaRequest(const std::string& entry, eParam_t param, const std::string& question)
    {
        ASSERT_TRUE(pressUntil(kMediaKey, [&] { return lcdText().find(entry) != std::string::npos; }))
            << failure();
        ASSERT_TRUE(pressUntil(kIncKey, [&] { return system.get(param) == 1; })) << failure();
        ASSERT_TRUE(pressUntil(kIncKey, [&] { return lcdText().find(question) != std::string::npos; }))
            << failure();
    }

    std::string failure() const override
    {
        return std::string("panelapp ") + (panel.state() == QProcess::Running ? "running" : "ended") + ", "
            + std::to_string(_alarmRetries) + " key(s) pressed again after an alarm display\n" + panelOutput()
            + lcdText();
    }

    int _alarmRetries = 0; // keys pressed again after an alarm display took them
};

TEST_F(PanelEndToEnd, KeysOnThePanelRecordStopAndPlayAClip)
{
    ASSERT_NO_FATAL_FAILURE(startPanel());
    const QStringList before = system.movies();
    ASSERT_TRUE(pressUntilState(kRecordKey, eTransportState_Record))
        << "TransportCommand " << system.get(eParamID_TransportCommand) << ", " << failure();
    EXPECT_TRUE(
        recordertest::waitUntil([&] { return lamp(kRecordLamp) != 0xF && lamp(kRecordLamp) != -1; }, 5s))
        << "record lamp " << lamp(kRecordLamp);
    // The recorder's timecode runs on the LCD: two flushes show two different times.
    std::string first;
    ASSERT_TRUE(recordertest::waitUntil([&] { return (first = viewport(kTimecode)).find(':') == 2; }, 5s))
        << lcdText();
    EXPECT_TRUE(recordertest::waitUntil(
        [&] {
            const std::string now = viewport(kTimecode);
            return now != first && now.find(':') == 2;
        },
        5s))
        << "timecode stays " << first;
    std::this_thread::sleep_for(1500ms); // some picture for the movie's checks
    ASSERT_TRUE(pressUntilState(kStopKey, eTransportState_Stopped)) << failure();
    // The clip line shows the clip the recorder published, without its extension.
    std::string clipName;
    ASSERT_TRUE(system.config()->GetString(eParamID_ClipName, clipName));
    const std::string shownClip = clipName.substr(0, clipName.rfind(".mov"));
    EXPECT_TRUE(recordertest::waitUntil([&] { return viewport(kClipLine) == shownClip; }, 5s))
        << "clip line " << viewport(kClipLine) << ", ClipName " << clipName;

    QStringList movies = system.movies();
    for (const QString& m : before)
        movies.removeAll(m);
    ASSERT_EQ(movies.size(), 1) << system.moxLog().right(3000).toStdString();
    std::vector<moviecheck::ProbeStream> streams;
    std::string reason;
    ASSERT_TRUE(recordertest::waitUntil(
        [&] { return moviecheck::probe(movies.first().toStdString(), streams, reason); }, 10s))
        << reason;
    const moviecheck::Report report = moviecheck::check(movies.first().toStdString(), 16);
    EXPECT_TRUE(report.problems.empty());
    // How many pictures a second and a half holds depends on when the board's frames reach the file on a
    // loaded machine; the checks above cover each one.
    EXPECT_GT(report.videoFrames, 0);

    ASSERT_TRUE(pressUntilState(kPlayKey, eTransportState_Play)) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return lamp(kPlayLamp) != 0xF && lamp(kPlayLamp) != -1; }, 5s));
    // The clip plays to its end, where the transport pauses on the last picture.
    ASSERT_TRUE(system.waitState(eTransportState_Paused, 30s));
    EXPECT_EQ(system.shutdown(), 0);
}

// The operator steps the encode type to ProRes 422 HQ in the configuration menu (which opens on the last
// parameter shown, here Encode Type); the recorder follows, and the clip the Record key makes is HQ. (mox -d
// logs warnings only, so its "Param Changed" line is not seen here: the movie shows the change.)
TEST_F(PanelEndToEnd, EncodeTypeSteppedOnThePanelMakesTheRecordingProRes422Hq)
{
    ASSERT_EQ(system.get(eParamID_EncodeType), 0u); // ProRes 422
    ASSERT_TRUE(system.set(eParamID_ConfigMenuLastParam, eParamID_EncodeType));
    ASSERT_NO_FATAL_FAILURE(startPanel());
    ASSERT_TRUE(pressUntil(kConfigKey, [&] { return lcdText().find("Encode Type") != std::string::npos; }))
        << failure();
    // One step: the key goes up long before its first repeat (1.2 s).
    ASSERT_TRUE(pressUntil(kIncKey, [&] { return system.get(eParamID_EncodeType) == kProRes422Hq; }))
        << failure();
    // Config again closes the menu.
    ASSERT_TRUE(pressUntil(kConfigKey, [&] { return lcdText().find("Encode Type") == std::string::npos; }))
        << failure();
    EXPECT_EQ(system.get(eParamID_EncodeType), kProRes422Hq);
    // The recorder sets its board up again for the new encoder and publishes nothing when done; a Record
    // during that set-up is reported as recording but makes no movie ("Image count (0) doesn't match the
    // setup (1)"). Give it the time an operator's hand takes from Config to Record.
    std::this_thread::sleep_for(1500ms);

    const QStringList before = system.movies();
    ASSERT_TRUE(pressUntilState(kRecordKey, eTransportState_Record)) << failure();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(pressUntilState(kStopKey, eTransportState_Stopped)) << failure();
    // The movie is closed after the stopped report.
    QStringList movies;
    ASSERT_TRUE(recordertest::waitUntil(
        [&] {
            movies = system.movies();
            for (const QString& m : before)
                movies.removeAll(m);
            return movies.size() == 1;
        },
        10s))
        << QDir(system.media())
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
               .join(QLatin1Char(' '))
               .toStdString()
        << "\n"
        << system.moxLog().right(3000).toStdString();
    std::vector<moviecheck::ProbeStream> streams;
    std::string reason;
    ASSERT_TRUE(recordertest::waitUntil(
        [&] { return moviecheck::probe(movies.first().toStdString(), streams, reason); }, 10s))
        << reason;
    const moviecheck::ProbeStream video = moviecheck::firstStream(streams, "video");
    EXPECT_EQ(video.count("codec_name") ? video.at("codec_name") : "", "prores");
    EXPECT_EQ(video.count("profile") ? video.at("profile") : "", "HQ");
    EXPECT_EQ(system.shutdown(), 0);
}

// The unit's media daemon answers the panel: the transport's Delete removes the current clip's movie, the
// media menu's Delete All Clips every movie; the recorder then offers none of them.
// The status timecode page names the input's timecode, which the recorder reads from the input, and shows
// it running while the transport is stopped.
TEST_F(PanelEndToEnd, StatusTimecodePageShowsTheInputsSourceAndRunningTimecode)
{
    ASSERT_NO_FATAL_FAILURE(startPanel());
    ASSERT_TRUE(pressUntil(kStatusKey, [&] { return viewport(kClipLine).rfind("IN  ", 0) == 0; }))
        << failure();
    ASSERT_TRUE(pressUntil(kNextKey, [&] { return viewport(kTimecodeInLabel) == "TC In"; })) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return viewport(kTimecodeInSource) == "RP188"; }, 5s))
        << "TimecodeIn " << system.get(eParamID_TimecodeIn) << "\n"
        << lcdText();
    std::string first;
    ASSERT_TRUE(
        recordertest::waitUntil([&] { return (first = viewport(kTimecodeInValue)).find(':') == 2; }, 5s))
        << lcdText();
    EXPECT_TRUE(recordertest::waitUntil(
        [&] {
            const std::string now = viewport(kTimecodeInValue);
            return now != first && now.find(':') == 2;
        },
        5s))
        << "input timecode stays " << first;
    EXPECT_EQ(system.shutdown(), 0);
}

TEST_F(PanelEndToEnd, ClipsDeletedFromThePanelAreGoneFromTheMediumAndTheRecorder)
{
    ASSERT_TRUE(system.set(eParamID_MediaMenuLastParam, eParamID_DeleteAllClips));
    ASSERT_NO_FATAL_FAILURE(startMediad());
    ASSERT_NO_FATAL_FAILURE(startPanel());
    const QString first = recordClip();
    ASSERT_FALSE(first.isEmpty()) << failure();
    const QString second = recordClip();
    ASSERT_FALSE(second.isEmpty()) << failure();
    ASSERT_NE(first, second);
    ASSERT_TRUE(recordertest::waitUntil([&] { return clipName() == second.toStdString(); }, 5s))
        << clipName();

    // Delete, then Adjust-Up at the question: the current clip goes, the one before becomes current.
    ASSERT_TRUE(pressUntil(kDeleteClipKey, [&] {
        return lcdText().find("ARE YOU SURE?") != std::string::npos;
    })) << failure();
    ASSERT_TRUE(pressUntil(kIncKey, [&] { return !movieNames().contains(second); })) << failure();
    EXPECT_EQ(movieNames(), QStringList {first});
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == first.toStdString(); }, 5s)) << clipName();
    const std::string shownFirst = shown(first);
    EXPECT_TRUE(recordertest::waitUntil([&] { return viewport(kClipLine) == shownFirst; }, 5s))
        << "clip line " << viewport(kClipLine);
    // Play plays the clip that is left, to its end.
    ASSERT_TRUE(pressUntilState(kPlayKey, eTransportState_Play)) << failure();
    EXPECT_EQ(clipName(), first.toStdString());
    ASSERT_TRUE(system.waitState(eTransportState_Paused, 30s));
    ASSERT_TRUE(pressUntilState(kStopKey, eTransportState_Stopped)) << failure();

    // The media menu opens on Delete All Clips: arm it, confirm, hold Adjust-Up for 2 s.
    ASSERT_NO_FATAL_FAILURE(
        armMediaRequest("Delete All Clips", eParamID_DeleteAllClips, "DELETE ALL CLIPS S1?"));
    bool resultShown = false;
    EXPECT_TRUE(pressUntil(
        kIncKey,
        [&] {
            resultShown = resultShown || lcdText().find("CLIPS ON S1 DELETED") != std::string::npos;
            return resultShown && system.movies().isEmpty();
        },
        15s))
        << failure() << "\n"
        << movieNames().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(system.movies().isEmpty());
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == "N/A"; }, 5s)) << clipName();
    // A key leaves the result, Media closes the menu; Play then finds no clip to play.
    ASSERT_TRUE(pressUntil(kMediaKey, [&] {
        return lcdText().find("CLIPS ON S1 DELETED") == std::string::npos;
    })) << failure();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(pressUntil(kMediaKey, [&] {
        return lcdText().find("Delete All Clips") == std::string::npos;
    })) << failure();
    pressUntil(
        kPlayKey, [&] { return system.get(eParamID_TransportState) == eTransportState_Play; }, 2s);
    EXPECT_NE(system.get(eParamID_TransportState), unsigned(eTransportState_Play));
    EXPECT_EQ(clipName(), "N/A");
    EXPECT_TRUE(system.movies().isEmpty());
    EXPECT_EQ(readFile(QStringLiteral("/mediad.log")), QByteArray()); // nothing refused, nothing failed
    EXPECT_EQ(system.shutdown(), 0);
}

// The Slot key changes the medium: the media daemon reports the mount (MediaLoading 1, then 0 about a
// second later), the panel shows "Media Mounting" meanwhile and comes back with the keys working; so it
// does when a mount is reported at once (1 and 0 back to back, the unlock overtaking the lock).
// S2 holds no medium: it reads as no medium ("N/A" for the clip and the slot), and Record is refused with
// the reason on the LCD.
TEST_F(PanelEndToEnd, TheSlotKeyChangesTheMediumAndThePanelComesBack)
{
    ASSERT_NO_FATAL_FAILURE(startMediad());
    ASSERT_NO_FATAL_FAILURE(startPanel());
    const QString clip = recordClip();
    ASSERT_FALSE(clip.isEmpty()) << failure();
    const auto mounting = [&] { return lcdText().find("Media Mounting") != std::string::npos; };
    ASSERT_TRUE(pressUntil(kSlotKey, [&] { return system.get(eParamID_SelectedSlot) == eMediaSlot_None; }))
        << "SelectedSlot " << system.get(eParamID_SelectedSlot) << ", " << failure();
    EXPECT_TRUE(mountEnded()) << failure();
    std::string directory;
    system.config()->GetString(eParamID_MediaDirectory, directory);
    EXPECT_EQ(directory, "") << "S2 holds no medium";
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return viewport(kClipLine) == "N/A" && viewport(kMediaName) == "N/A"; }, 5s))
        << lcdText();
    EXPECT_EQ(clipName(), "N/A");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(refusedWith(kRecordKey, "No Media")) << failure();
    EXPECT_NE(system.get(eParamID_TransportState), unsigned(eTransportState_Record));
    ASSERT_TRUE(stopClearsTheAlarms()) << raisedAlarm() << "\n" << failure();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(pressUntil(kSlotKey, [&] { return system.get(eParamID_SelectedSlot) == eMediaSlot_S1; }))
        << failure();
    EXPECT_TRUE(mountEnded()) << failure();
    system.config()->GetString(eParamID_MediaDirectory, directory);
    EXPECT_EQ(QDir(QString::fromStdString(directory)).canonicalPath(), QDir(system.media()).canonicalPath());
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == clip.toStdString(); }, 5s)) << clipName();

    for (int burst = 0; burst < 3; ++burst) {
        ASSERT_TRUE(system.set(eParamID_MediaLoading, 1));
        ASSERT_TRUE(system.set(eParamID_MediaLoading, 0));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(recordertest::waitUntil([&] { return !mounting(); }, 10s)) << failure();
    ASSERT_FALSE(recordClip().isEmpty()) << failure();
    EXPECT_EQ(system.shutdown(), 0);
}

// Clips on both media: after each slot change the panel offers the selected medium's clip (none on an
// empty medium), and Play plays it.
TEST_F(PanelEndToEnd, TheClipLineAndPlayFollowTheSelectedMedium)
{
    Card s2(system.root() + QStringLiteral("/media-s2"));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(startMediad(s2.path()));
    ASSERT_NO_FATAL_FAILURE(startPanel());
    const QString first = recordClip();
    ASSERT_FALSE(first.isEmpty()) << failure();

    ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == "N/A"; }, 5s)) << clipName();
    EXPECT_TRUE(recordertest::waitUntil([&] { return viewport(kClipLine) == "N/A"; }, 5s)) << lcdText();
    const QString second = recordClip(s2.path());
    ASSERT_FALSE(second.isEmpty()) << failure();
    EXPECT_EQ(moviesIn(s2.path()).size(), 1);
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == second.toStdString(); }, 5s))
        << clipName();

    ASSERT_TRUE(changeSlot(eMediaSlot_S1)) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == first.toStdString(); }, 5s)) << clipName();
    EXPECT_TRUE(recordertest::waitUntil([&] { return viewport(kClipLine) == shown(first); }, 5s))
        << lcdText();
    // Play plays S1's clip to its end.
    ASSERT_TRUE(pressUntilState(kPlayKey, eTransportState_Play)) << failure();
    EXPECT_TRUE(system.waitState(eTransportState_Paused, 30s));
    ASSERT_TRUE(pressUntilState(kStopKey, eTransportState_Stopped)) << failure();

    ASSERT_TRUE(changeSlot(eMediaSlot_S2)) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == second.toStdString(); }, 5s))
        << clipName();
    ASSERT_TRUE(pressUntilState(kPlayKey, eTransportState_Play)) << failure();
    EXPECT_TRUE(system.waitState(eTransportState_Paused, 30s));
    EXPECT_FALSE(system.moxLog().contains(QLatin1String("Failed to open"))) << system.moxLog().toStdString();
    EXPECT_EQ(system.shutdown(), 0);
}

// A write-protected medium in S2: Record is refused with the reason on the LCD, and the Delete key's
// deletion, which removes nothing there, shows the media alarm instead of returning to the clip as if done.
TEST_F(PanelEndToEnd, AReadOnlyMediumShowsWhyRecordAndDeleteFail)
{
    Card s2(system.root() + QStringLiteral("/media-s2"));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    QString clip;
    ASSERT_NO_FATAL_FAILURE(startOnAReadOnlyS2WithAClip(s2, clip));
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == clip.toStdString(); }, 5s)) << clipName();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(refusedWith(kRecordKey, "Media Read Only")) << failure();
    ASSERT_TRUE(stopClearsTheAlarms()) << raisedAlarm() << "\n" << failure();

    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(pressUntil(kDeleteClipKey, [&] {
        return lcdText().find("ARE YOU SURE?") != std::string::npos;
    })) << failure();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(refusedWith(kIncKey, "Media Read Only")) << failure();
    EXPECT_EQ(moviesIn(s2.path()).size(), 1);
    EXPECT_EQ(clipName(), clip.toStdString());
    EXPECT_TRUE(readFile(QStringLiteral("/mediad.log")).contains("Read-only file system"))
        << readFile(QStringLiteral("/mediad.log")).toStdString();
    EXPECT_EQ(system.shutdown(), 0);
}

// A take stopped by the recorder at "Media Full" leaves Record Inhibited raised (nobody presses Stop, the
// transport reads stopped); the medium then made read-only and mounted again, Record is refused for that
// new reason, and the panel says so.
TEST_F(PanelEndToEnd, ARefusedRecordShowsItsNewReasonAfterAMediaFullStop)
{
    Card s2(system.root() + QStringLiteral("/media-s2"), "64m");
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    {
        // About a second of recording before the recorder's 10 % free.
        QFile filler(s2.path() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'x');
        for (int mb = 0; mb < 48; ++mb)
            ASSERT_EQ(filler.write(block), block.size());
    }
    ASSERT_NO_FATAL_FAILURE(startOnS2(s2));
    ASSERT_TRUE(pressUntilState(kRecordKey, eTransportState_Record)) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return alarmShown() && warningText() == "Media Full"; }, 60s))
        << failure();
    ASSERT_TRUE(recordertest::waitUntil(
        [&] { return system.get(eParamID_TransportState) != eTransportState_Record; }, 30s));
    ASSERT_EQ(raisedAlarm(), "AlarmRecordInhibited");

    ASSERT_TRUE(s2.writeProtect()) << std::strerror(errno);
    ASSERT_TRUE(changeSlotDespiteAlarm(eMediaSlot_S1)) << failure();
    ASSERT_TRUE(changeSlotDespiteAlarm(eMediaSlot_S2)) << failure();
    EXPECT_TRUE(refusedWith(kRecordKey, "Media Read Only")) << failure();
    EXPECT_EQ(system.shutdown(), 0);
}

// ---- The screens that end a request or a take: a format's result, a refusal's warning, an alarm after an
// automatic stop.

// Each LCD flush that changed the screen, with the time the panel wrote it (the text file's modification
// time), read every millisecond on a thread of its own.
class LcdFlushes
{
public:
    struct Flush
    {
        std::chrono::nanoseconds written;
        std::string text;
    };

    explicit LcdFlushes(const QString& file)
        : _file(file.toStdString())
        , _thread([this] { watch(); })
    {
    }
    ~LcdFlushes()
    {
        _watching = false;
        _thread.join();
    }
    LcdFlushes(const LcdFlushes&) = delete;
    LcdFlushes& operator=(const LcdFlushes&) = delete;

    // How long the first screen holding `shown` stayed before a screen without it replaced it; negative
    // while none showed it or it is still up.
    std::chrono::nanoseconds shownFor(const std::string& shown) const
    {
        std::lock_guard lock(_mutex);
        for (std::size_t i = 0; i < _flushes.size(); ++i) {
            if (_flushes[i].text.find(shown) == std::string::npos)
                continue;
            for (std::size_t j = i + 1; j < _flushes.size(); ++j)
                if (_flushes[j].text.find(shown) == std::string::npos)
                    return _flushes[j].written - _flushes[i].written;
            break;
        }
        return std::chrono::nanoseconds(-1);
    }

private:
    static std::chrono::nanoseconds modified(const struct stat& st)
    {
        return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    }
    void watch()
    {
        while (_watching) {
            struct stat before
            {
            };
            struct stat after
            {
            };
            std::string text;
            if (::stat(_file.c_str(), &before) == 0) {
                QFile file(QString::fromStdString(_file));
                if (file.open(QIODevice::ReadOnly))
                    text = file.readAll().toStdString();
            }
            // A text read while it was rewritten is read again.
            if (!text.empty() && ::stat(_file.c_str(), &after) == 0 && modified(after) == modified(before)) {
                std::lock_guard lock(_mutex);
                if (_flushes.empty() || _flushes.back().text != text)
                    _flushes.push_back({modified(after), text});
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    std::string _file;
    mutable std::mutex _mutex;
    std::vector<Flush> _flushes;
    std::atomic<bool> _watching {true};
    std::thread _thread;
};

// A medium of `size` MB left with `free` MB: a take on it stops at "Media Full" about a second in.
bool fill(const QString& dir, int size, int free)
{
    QFile filler(dir + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1 << 20, 'x');
    for (int mb = 0; mb < size - free; ++mb)
        if (filler.write(block) != block.size())
            return false;
    return true;
}

// Presses while an alarm stays raised (a refusal's Record Inhibited, which Stop would take down with the
// menu): keys once no alarm is shown.
class PanelEndToEndRequests : public PanelEndToEnd
{
protected:
    bool pressDespiteAlarm(int bit, const std::function<bool()>& done)
    {
        if (!recordertest::waitUntil([&] { return !alarmShown(); }, 10s)
            || !panelswitches::write(0, 1u << bit))
            return false;
        const bool ok = recordertest::waitUntil(done, 10s);
        return letGo(bit) && ok;
    }
    bool pressShowing(int bit, const std::string& text)
    {
        return pressDespiteAlarm(bit, [&] { return lcdText().find(text) != std::string::npos; });
    }
    // The last refusal taken down, as Stop would: the next one, with the same text, is raised anew.
    bool endRefusal()
    {
        return AlarmProducer::clear(system.config(), eParamID_AlarmRecordInhibited)
            && recordertest::waitUntil([&] { return raisedAlarm().empty(); }, 10s);
    }
};

// A finished format says so: "Format S2 Complete" after the progress screen, until a key.
TEST_F(PanelEndToEnd, AFinishedFormatShowsItsResultUntilAKey)
{
    Card s2(system.root() + QStringLiteral("/media-s2"));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(system.set(eParamID_MediaMenuLastParam, eParamID_FormatMedia));
    ASSERT_NO_FATAL_FAILURE(startOnS2(s2));
    ASSERT_TRUE(fill(s2.path(), 2, 0));

    ASSERT_NO_FATAL_FAILURE(armMediaRequest("Format Media", eParamID_FormatMedia, "CONFIRM ERASE S2?"));
    // Held 2 s: the format runs, and the editor is disarmed once it has ended.
    ASSERT_TRUE(pressUntil(
        kIncKey, [&] { return QDir(s2.path()).isEmpty() && system.get(eParamID_FormatMedia) == 0; }, 30s))
        << failure();
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return lcdText().find("Format S2 Complete") != std::string::npos; }, 10s))
        << failure();
    // The result stays until a key (Next: the next entry); the format's own entry is idle again.
    ASSERT_TRUE(pressUntil(kNextKey, [&] {
        return lcdText().find("Format S2 Complete") == std::string::npos;
    })) << failure();
    EXPECT_EQ(system.get(eParamID_FormatMedia), 0u);
    EXPECT_EQ(system.shutdown(), 0);
}

// A refusal's warning ("Media Read Only" on a write-protected medium) goes after its time without a key,
// whichever request it answers (the transport's Delete, Delete All Clips, Format Media), and the screen the
// request came from is back, its keys acting as before.
TEST_F(PanelEndToEndRequests, EveryRefusalsWarningGoesAfterItsTime)
{
    Card s2(system.root() + QStringLiteral("/media-s2"));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(system.set(eParamID_MediaMenuLastParam, eParamID_DeleteAllClips));
    QString clip;
    ASSERT_NO_FATAL_FAILURE(startOnAReadOnlyS2WithAClip(s2, clip));
    EXPECT_TRUE(recordertest::waitUntil([&] { return clipName() == clip.toStdString(); }, 5s)) << clipName();
    std::this_thread::sleep_for(300ms);

    // The reason shown, then gone with no key pressed (refusedWith lets the key go once it is shown).
    ASSERT_TRUE(pressShowing(kDeleteClipKey, "ARE YOU SURE?")) << failure();
    EXPECT_TRUE(refusedWith(kIncKey, "Media Read Only")) << failure();
    EXPECT_TRUE(recordertest::waitUntil([&] { return viewport(kClipLine) == shown(clip); }, 5s)) << failure();

    ASSERT_TRUE(endRefusal());
    ASSERT_TRUE(pressShowing(kMediaKey, "Delete All Clips")) << failure();
    ASSERT_TRUE(pressDespiteAlarm(kIncKey, [&] { return system.get(eParamID_DeleteAllClips) == 1; }))
        << failure();
    ASSERT_TRUE(pressShowing(kIncKey, "DELETE ALL CLIPS? S2")) << failure();
    EXPECT_TRUE(refusedWith(kIncKey, "Media Read Only")) << failure();
    EXPECT_TRUE(
        recordertest::waitUntil([&] { return lcdText().find("Delete All Clips") != std::string::npos; }, 5s))
        << failure();

    // The entry before is Format Media.
    ASSERT_TRUE(pressShowing(kPrevKey, "Format Media")) << failure();
    ASSERT_TRUE(pressDespiteAlarm(kIncKey, [&] { return system.get(eParamID_FormatMedia) == 1; }))
        << failure();
    ASSERT_TRUE(pressShowing(kIncKey, "CONFIRM ERASE S2?")) << failure();
    ASSERT_TRUE(endRefusal());
    EXPECT_TRUE(refusedWith(kIncKey, "Media Read Only")) << failure();
    EXPECT_TRUE(
        recordertest::waitUntil([&] { return lcdText().find("Format Media") != std::string::npos; }, 5s))
        << failure();
    EXPECT_EQ(moviesIn(s2.path()).size(), 1);
    EXPECT_EQ(system.shutdown(), 0);
}

// An alarm raised while a take's automatic stop is shown ("Media Full", then Genlock Missing) is shown
// after it for its whole time, as during the take, not replaced by the transport page at once.
TEST_F(PanelEndToEnd, AnAlarmRaisedDuringAnAutomaticStopsAlarmGetsItsWholeTime)
{
    Card s2(system.root() + QStringLiteral("/media-s2"), "64m");
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(fill(s2.path(), 64, 16));
    ASSERT_NO_FATAL_FAILURE(startOnS2(s2));
    LcdFlushes flushes(system.root() + QStringLiteral("/lcd.txt"));
    ASSERT_TRUE(pressUntilState(kRecordKey, eTransportState_Record)) << failure();
    ASSERT_TRUE(recordertest::waitUntil([&] { return alarmShown() && warningText() == "Media Full"; }, 60s))
        << failure();
    ASSERT_TRUE(AlarmProducer::raise(
        system.config(), eParamID_AlarmGenlockMissing, zel::alarms::Alarm::ERROR, "Genlock Missing"));
    // The display lasts 3 s by the panel's own timer; the fault replaced it within milliseconds.
    EXPECT_TRUE(
        recordertest::waitUntil([&] { return flushes.shownFor("Genlock Missing").count() >= 0; }, 30s))
        << failure();
    EXPECT_GE(flushes.shownFor("Genlock Missing"), 2s) << failure();
    // The stop's own alarm had its time before it.
    EXPECT_GE(flushes.shownFor("\"Media Full\""), 2s) << failure();
    EXPECT_NE(system.get(eParamID_TransportState), unsigned(eTransportState_Record));
    EXPECT_EQ(system.shutdown(), 0);
}

// An alarm raised while a format runs (the input pulled) is shown once the format has ended, as one
// raised during a slot change is once the mount has ended.
TEST_F(PanelEndToEnd, AnAlarmRaisedDuringAFormatIsShownWhenItEnds)
{
    Card s2(system.root() + QStringLiteral("/media-s2"));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(system.set(eParamID_MediaMenuLastParam, eParamID_FormatMedia));
    ASSERT_NO_FATAL_FAILURE(startOnS2(s2));
    // Enough files that the format lasts a few seconds.
    for (int i = 0; i < 400000; ++i) {
        QFile file(s2.path() + QStringLiteral("/f%1").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_NO_FATAL_FAILURE(armMediaRequest("Format Media", eParamID_FormatMedia, "CONFIRM ERASE S2?"));
    ASSERT_TRUE(pressUntil(
        kIncKey, [&] { return system.get(eParamID_ProgressBar) != 0; }, 15s))
        << failure();
    system.board("input 1 unplug");
    ASSERT_TRUE(recordertest::waitUntil([&] { return !raisedAlarm().empty(); }, 10s));
    ASSERT_NE(system.get(eParamID_ProgressBar), 0u) << "the format ended before the alarm was raised";
    EXPECT_FALSE(alarmShown()) << "the format's progress stays on the LCD";
    ASSERT_TRUE(recordertest::waitUntil([&] { return system.get(eParamID_ProgressBar) == 0; }, 60s));
    EXPECT_TRUE(recordertest::waitUntil([&] { return alarmShown(); }, 10s)) << failure();
    // Then the media menu again, its keys free.
    EXPECT_TRUE(recordertest::waitUntil(
        [&] { return !alarmShown() && lcdText().find("Format Media") != std::string::npos; }, 10s))
        << failure();
    system.board("input 1 plug");
    EXPECT_TRUE(pressUntil(kIncKey, [&] { return system.get(eParamID_FormatMedia) == 1; })) << failure();
    EXPECT_TRUE(QDir(s2.path()).isEmpty());
    EXPECT_EQ(system.shutdown(), 0);
}

// A long alarm text is read whole on the warning screen: Video Output "SDI RGB" on the unit's YCbCr input.
TEST_F(PanelEndToEnd, ALongAlarmTextIsShownWhole)
{
    ASSERT_NO_FATAL_FAILURE(startPanel());
    const std::string text = "YCbCr SDI output - user selected RGB output is not supported";
    ASSERT_TRUE(system.set(eParamID_VideoOutput, 4)); // SDI RGB
    EXPECT_TRUE(recordertest::waitUntil([&] { return alarmShown() && warningText() == text; }, 20s))
        << failure();
    EXPECT_EQ(system.shutdown(), 0);
}

// Delete All Clips on a write-protected medium shows why it failed and never its result: the result
// would read as done.
TEST_F(PanelEndToEnd, DeleteAllOnAReadOnlyMediumShowsTheReasonNotTheResult)
{
    Card s2(system.root() + QStringLiteral("/media-s2"));
    ASSERT_TRUE(s2.put()) << std::strerror(errno);
    ASSERT_TRUE(system.set(eParamID_MediaMenuLastParam, eParamID_DeleteAllClips));
    QString clip;
    ASSERT_NO_FATAL_FAILURE(startOnAReadOnlyS2WithAClip(s2, clip));

    ASSERT_NO_FATAL_FAILURE(
        armMediaRequest("Delete All Clips", eParamID_DeleteAllClips, "DELETE ALL CLIPS? S2"));
    std::atomic<bool> watching {true};
    std::atomic<bool> resultDrawn {false};
    std::thread watcher([&] {
        while (watching) {
            if (lcdText().find("CLIPS ON S2 DELETED") != std::string::npos)
                resultDrawn = true;
            std::this_thread::sleep_for(1ms);
        }
    });
    std::string reason;
    const bool warned = pressUntil(
        kIncKey,
        [&] {
            reason = alarmShown() ? warningText() : std::string();
            return !reason.empty();
        },
        15s);
    recordertest::waitUntil([&] { return !alarmShown(); }, 10s);
    watching = false;
    watcher.join();
    EXPECT_TRUE(warned) << failure();
    // The media daemon's reason ("Media Read Only"; "Media Error" from a daemon that does not tell).
    EXPECT_TRUE(reason == "Media Read Only" || reason == "Media Error") << reason;
    EXPECT_FALSE(resultDrawn);
    EXPECT_EQ(moviesIn(s2.path()).size(), 1);
    EXPECT_EQ(system.shutdown(), 0);
}

} // namespace
