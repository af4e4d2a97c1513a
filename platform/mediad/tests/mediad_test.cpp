// mediad as a program: the requests of the panel through the configuration service, answered on a media
// directory of the test's own.
#include "paramstore/alarmproducer.h"
#include "paramstore/networkeventlistener.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include "msgschema/alarms.pb.h"

#include "fakemovie.h"
#include "tmpfsmount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using mediadtest::TmpfsMount;
using mediadtest::writeMovie;

class Mediad : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        config.reset(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
        ASSERT_TRUE(config);
        ASSERT_TRUE(events.Open(config.get()));
        // A medium is a file system of its own, here one of the test's own so that its fill is known.
        if (!medium.mounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        media = medium.path();
        fs::create_directory(fs::path(service.directory()) / "outside");
        writeMovie(fs::path(service.directory()) / "outside" / "keep.mov");
        ASSERT_TRUE(config->SetString(eParamID_MediaDirectory, media));
        ASSERT_TRUE(config->SetUInt32(eParamID_SelectedSlot, eMediaSlot_S1));
        log = service.directory() + "/mediad.log";
        // The appliance root of this unit: its presets are kept there.
        ::setenv("ZEL_SYSROOT", service.directory().c_str(), 1);
    }
    // Starts mediad serving `media` in slot 1 and, when given, `more` in further slots ("2=DIR"), stepping
    // through `slots` when given.
    void start(std::vector<std::string> more = {}, const std::string& slots = {})
    {
        const std::string out = service.directory() + "/mediad.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = {MEDIAD_PATH, "--log", log, "--media", "1=" + media.string()};
        for (const std::string& medium : more) {
            args.push_back("--media");
            args.push_back(medium);
        }
        if (!slots.empty())
            args.insert(args.end(), {"--slots", slots});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, MEDIAD_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        bool ready = false;
        for (int i = 0; i < 1000 && !ready; ++i) {
            std::ifstream in(out);
            std::string line;
            ready = std::getline(in, line) && line == "mediad: answering media requests";
            if (!ready)
                usleep(10000);
        }
        ASSERT_TRUE(ready);
        // What mediad set at start was set before it said so; the service sends changes in the order it
        // made them, so they all come before the mark set now (an empty ClipToDelete, which asks nothing).
        ASSERT_TRUE(config->SetString(eParamID_ClipToDelete, ""));
        ConfigEvent e;
        bool marked = false;
        while (!marked && events.WaitForConfigEvent(e, 5000))
            marked = e.GetParamID() == eParamID_ClipToDelete && e.GetString().empty();
        ASSERT_TRUE(marked);
    }
    void TearDown() override
    {
        ::unsetenv("ZEL_SYSROOT");
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }

    // The events from a request up to the daemon's last answer to it, as "Name=value" (texts as their
    // value).
    std::vector<std::string> answer(const std::function<bool()>& request, const std::string& last)
    {
        std::vector<std::string> seen;
        if (!request())
            return seen;
        return until(last, 1);
    }
    // The events up to `last` (seen after `after` others); an alarm as its text ("" when cleared).
    std::vector<std::string> until(const std::string& last, size_t after = 0)
    {
        std::vector<std::string> seen;
        ConfigEvent e;
        while (events.WaitForConfigEvent(e, 10000)) {
            const std::string name = GetDescriptor(e.GetParamID())->GetName();
            const bool text
                = e.GetParamID() == eParamID_ClipToDelete || e.GetParamID() == eParamID_MediaDirectory;
            if (e.GetParamID() == eParamID_AlarmRecordInhibited) {
                zel::alarms::Alarm alarm;
                alarm.ParseFromString(e.GetString());
                seen.push_back(name + "="
                    + (alarm.state() == zel::alarms::Alarm::SET && alarm.errors_size() > 0
                            ? alarm.errors(0).text()
                            : std::string()));
            } else {
                seen.push_back(name + "=" + (text ? e.GetString() : std::to_string(e.GetValue())));
            }
            if (seen.back() == last && seen.size() > after)
                break;
        }
        return seen;
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(media))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string logText() const
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TmpfsMount medium {"16m"};
    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<Config> config;
    zel::trellis::config::access::NetworkEventListener events;
    fs::path media;
    std::string log;
    pid_t pid = -1;
};

TEST_F(Mediad, DeletesAClipThenAllAndTellsTheRecorder)
{
    ASSERT_NO_FATAL_FAILURE(start());
    writeMovie(media / "Clip0001.mov");
    writeMovie(media / "Clip0002.mov");
    writeMovie(media / "Clip0003.mov");
    std::ofstream(media / "list.playlist") << "{}";
    EXPECT_EQ(
        answer([&] { return config->SetString(eParamID_ClipToDelete, "Clip0002.mov"); }, "ClipToDelete="),
        (std::vector<std::string> {"ClipToDelete=Clip0002.mov", "MediaUpdated=1", "ClipToDelete="}));
    EXPECT_EQ(files(), (std::vector<std::string> {"Clip0001.mov", "Clip0003.mov", "list.playlist"}));
    EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, "*"); }, "ClipToDelete="),
        (std::vector<std::string> {"ClipToDelete=*", "MediaUpdated=2", "ClipToDelete="}));
    EXPECT_EQ(files(), std::vector<std::string> {"list.playlist"});
    // Nothing left to delete: the recorder is not told.
    EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, "*"); }, "ClipToDelete="),
        (std::vector<std::string> {"ClipToDelete=*", "ClipToDelete="}));
}

TEST_F(Mediad, RefusesNamesOutsideItsDirectoryAndLogsThem)
{
    ASSERT_NO_FATAL_FAILURE(start());
    fs::create_symlink(fs::path(service.directory()) / "outside" / "keep.mov", media / "link.mov");
    for (const char* name : {"../outside/keep.mov", "..", "link.mov"}) {
        EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, name); }, "ClipToDelete="),
            (std::vector<std::string> {std::string("ClipToDelete=") + name, "ClipToDelete="}))
            << name;
    }
    EXPECT_TRUE(fs::exists(fs::path(service.directory()) / "outside" / "keep.mov"));
    EXPECT_TRUE(fs::is_symlink(media / "link.mov"));
    const std::string text = logText();
    EXPECT_NE(text.find("mediad: Refused to delete \"../outside/keep.mov\""), std::string::npos) << text;
    EXPECT_NE(text.find("mediad: Refused to delete \"..\""), std::string::npos) << text;
    EXPECT_NE(text.find("mediad: Refused to delete \"link.mov\" in " + media.string() + ": a link"),
        std::string::npos)
        << text;
}

TEST_F(Mediad, FormatEmptiesTheDirectory)
{
    ASSERT_NO_FATAL_FAILURE(start());
    writeMovie(media / "Clip0001.mov");
    fs::create_directory(media / "folder");
    std::ofstream(media / "folder" / "notes.txt") << "notes";
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1"),
        (std::vector<std::string> {
            "StorageInUse=4", "ProgressBar=1", "MediaUpdated=1", "ProgressBar=0", "StorageInUse=1"}));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(fs::exists(fs::path(service.directory()) / "outside" / "keep.mov"));
}

// A file system mounted inside the medium is not the medium's: a format leaves it and all it holds, and
// says so.
TEST_F(Mediad, FormatStaysOnTheMediumsFileSystem)
{
    writeMovie(media / "Clip0001.mov");
    TmpfsMount canary("1m", media / "sub");
    ASSERT_TRUE(canary.mounted());
    fs::create_directory(canary.path() / "folder");
    std::ofstream(canary.path() / "folder" / "notes.txt") << "notes";
    writeMovie(canary.path() / "Clip0002.mov");
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<std::string> seen
        = answer([&] { return config->SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "StorageInUse=1") << testing::PrintToString(seen);
    EXPECT_EQ(files(), std::vector<std::string> {"sub"});
    EXPECT_TRUE(fs::exists(canary.path() / "folder" / "notes.txt"));
    EXPECT_TRUE(fs::exists(canary.path() / "Clip0002.mov"));
    const std::string text = logText();
    EXPECT_NE(
        text.find("mediad: Skipped " + (media / "sub").string() + ": another file system is mounted there"),
        std::string::npos)
        << text;
}

TEST_F(Mediad, SlotChangesSelectAmongTheServedMediaAndAnswerPresets)
{
    TmpfsMount second;
    ASSERT_TRUE(second.mounted());
    ASSERT_NO_FATAL_FAILURE(start({"2=" + second.path().string()}));
    const std::vector<std::string> toSecond {"ChangeSlot=6", "MediaLoading=1",
        "MediaDirectory=" + second.path().string(), "SelectedSlot=2", "MediaLoading=0", "ChangeSlot=0"};
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"), toSecond);
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"),
        (std::vector<std::string> {"ChangeSlot=6", "MediaLoading=1", "MediaDirectory=" + media.string(),
            "SelectedSlot=1", "MediaLoading=0", "ChangeSlot=0"}));
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_PresetRecall, 3); }, "PresetRecallStatus=3"),
        (std::vector<std::string> {"PresetRecall=3", "PresetRecallStatus=0", "PresetRecallStatus=3"}));
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_PresetStore, 3); }, "PresetStoreStatus=1"),
        (std::vector<std::string> {"PresetStore=3", "PresetStoreStatus=0", "PresetStoreStatus=1"}));
}

// A slot it serves nothing in reads as no medium (SelectedSlot 0, no directory), and the next change goes
// on from that slot.
TEST_F(Mediad, ASlotHoldingNoMediumReadsAsNoMedium)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"),
        (std::vector<std::string> {"ChangeSlot=6", "MediaLoading=1", "MediaDirectory=", "SelectedSlot=0",
            "MediaLoading=0", "ChangeSlot=0"}));
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"),
        (std::vector<std::string> {"ChangeSlot=6", "MediaLoading=1", "MediaDirectory=" + media.string(),
            "SelectedSlot=1", "MediaLoading=0", "ChangeSlot=0"}));
}

// A card pulled from the selected slot reads as an empty slot at once; a card put back is served and its
// fill shown, whichever card it is, also one put in over the card before (a swap the daemon sees at once).
TEST_F(Mediad, ACardPulledPutBackOrSwappedReadsAsItIs)
{
    writeMovie(media / "Clip0001.mov");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(::umount2(media.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(until("SelectedSlot=0"), (std::vector<std::string> {"MediaDirectory=", "SelectedSlot=0"}));
    // Nothing is done in the folder under the mount.
    writeMovie(media / "Clip0002.mov");
    EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, "*"); }, "ClipToDelete="),
        (std::vector<std::string> {"ClipToDelete=*", "ClipToDelete="}));
    ASSERT_TRUE(fs::exists(media / "Clip0002.mov"));
    fs::remove(media / "Clip0002.mov");

    const auto insert = [&](const char* size) {
        return ::mount("mediad-test", media.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                   (std::string("size=") + size).c_str())
            == 0;
    };
    ASSERT_TRUE(insert("8m"));
    EXPECT_EQ(until("SelectedSlot=1"),
        (std::vector<std::string> {"MediaDirectory=" + media.string(), "SelectedSlot=1"}));
    writeMovie(media / "Clip0003.mov");
    std::ofstream(media / "fill", std::ios::binary) << std::string(4 << 20, 'x');
    EXPECT_EQ(
        answer([&] { return config->SetString(eParamID_ClipToDelete, "Clip0003.mov"); }, "ClipToDelete="),
        (std::vector<std::string> {
            "ClipToDelete=Clip0003.mov", "MediaUpdated=1", "MediaAvailable=50", "ClipToDelete="}));

    // Another card over it at once: gone and come, the new card's fill.
    ASSERT_TRUE(insert("16m"));
    EXPECT_EQ(until("SelectedSlot=1"),
        (std::vector<std::string> {"MediaDirectory=", "SelectedSlot=0", "MediaAvailable=0",
            "MediaDirectory=" + media.string(), "SelectedSlot=1"}));
    // A request is taken up once the change is answered whole (its fill measured).
    EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, "None.mov"); }, "ClipToDelete="),
        (std::vector<std::string> {"ClipToDelete=None.mov", "ClipToDelete="}));
    ASSERT_EQ(::umount2(media.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(until("MediaAvailable=50"),
        (std::vector<std::string> {"MediaDirectory=", "SelectedSlot=0", "MediaDirectory=" + media.string(),
            "SelectedSlot=1", "MediaAvailable=50"}));
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1"),
        (std::vector<std::string> {"StorageInUse=4", "ProgressBar=1", "MediaUpdated=2", "MediaAvailable=0",
            "ProgressBar=0", "StorageInUse=1"}));
    EXPECT_TRUE(files().empty());
    EXPECT_NE(
        logText().find("mediad: The medium of slot 1 at " + media.string() + " is gone"), std::string::npos)
        << logText();
}

// Stopped while its media come and go: the mount watcher may be logging a change as the stop comes, and the
// stop signal comes again while the first is answered. Each stop ends with 0 and the log holds whole lines
// only.
TEST_F(Mediad, StopsCleanlyWhileItsMediaComeAndGo)
{
    TmpfsMount second;
    ASSERT_TRUE(second.mounted());
    // Both slots' cards pulled and put back over and over, until the end of the test.
    struct Cards
    {
        std::vector<fs::path> places;
        std::atomic<bool> stop {false};
        std::thread thread;
        ~Cards()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } cards;
    cards.places = {media, second.path()};
    cards.thread = std::thread([&cards] {
        while (!cards.stop) {
            for (const fs::path& place : cards.places)
                if (::umount2(place.c_str(), MNT_DETACH) == 0)
                    ::mount("mediad-test", place.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto lines = [&] {
        const std::string text = logText();
        return std::count(text.begin(), text.end(), '\n');
    };
    for (int run = 0; run < 30; ++run) {
        const auto before = lines();
        ASSERT_NO_FATAL_FAILURE(start({"2=" + second.path().string()}));
        // The watcher has taken changes in this run.
        for (int i = 0; i < 3000 && lines() < before + 2; ++i)
            usleep(10000);
        ASSERT_GE(lines(), before + 2) << "run " << run << ": no change logged";
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        usleep(1000);
        ::kill(pid, SIGTERM); // it may have ended already
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 3000 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0; ++i)
            usleep(10000);
        if (ended != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            pid = -1;
            FAIL() << "run " << run << ": mediad did not end within 30 s of SIGTERM";
        }
        pid = -1;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << ": "
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status)));
    }
    std::istringstream text(logText());
    for (std::string line; std::getline(text, line);)
        ASSERT_EQ(line.rfind("mediad: ", 0), 0u) << line;
    EXPECT_EQ(logText().back(), '\n');
}

// A slot whose card was pulled while another was selected reads as empty when chosen, and takes the card
// put in while it is chosen; a plain folder (no card) always holds its medium.
TEST_F(Mediad, ASlotChosenWithoutItsCardTakesTheCardPutIn)
{
    TmpfsMount second;
    ASSERT_TRUE(second.mounted());
    const fs::path folder = fs::path(service.directory()) / "folder";
    fs::create_directory(folder);
    ASSERT_NO_FATAL_FAILURE(start({"2=" + second.path().string(), "3=" + folder.string()}, "1,2,3"));
    ASSERT_EQ(::umount2(second.path().c_str(), MNT_DETACH), 0);
    // The daemon has seen it once the log says so.
    for (int i = 0; i < 3000 && logText().find("is gone") == std::string::npos; ++i)
        usleep(10000);
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"),
        (std::vector<std::string> {"ChangeSlot=6", "MediaLoading=1", "MediaDirectory=", "SelectedSlot=0",
            "MediaLoading=0", "ChangeSlot=0"}));
    ASSERT_EQ(::mount("mediad-test", second.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m"), 0);
    EXPECT_EQ(until("SelectedSlot=2"),
        (std::vector<std::string> {"MediaDirectory=" + second.path().string(), "SelectedSlot=2"}));
    // The folder's fill is the system disk's: not looked at.
    std::vector<std::string> toFolder
        = answer([&] { return config->SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0");
    std::erase_if(toFolder, [](const std::string& e) { return e.starts_with("MediaAvailable="); });
    EXPECT_EQ(toFolder,
        (std::vector<std::string> {"ChangeSlot=6", "MediaLoading=1", "MediaDirectory=" + folder.string(),
            "SelectedSlot=3", "MediaLoading=0", "ChangeSlot=0"}));
}

// On a medium mounted read-only nothing goes: a deletion or format that removed nothing it was asked to
// remove is shown on the panel as the alarm a refused Record raises there, "Media Read Only", and the log
// says why. The alarm comes before the request's answer, so that the panel never draws the result as if
// done before it; it goes with the next request, and so does one the recorder raised meanwhile.
TEST_F(Mediad, NothingRemovedFromAReadOnlyMediumIsShownAsAFailure)
{
    writeMovie(media / "Clip0001.mov");
    ASSERT_EQ(::mount(nullptr, media.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string raised = "AlarmRecordInhibited=Media Read Only";
    EXPECT_EQ(
        answer([&] { return config->SetString(eParamID_ClipToDelete, "Clip0001.mov"); }, "ClipToDelete="),
        (std::vector<std::string> {"ClipToDelete=Clip0001.mov", raised, "ClipToDelete="}));
    EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, "*"); }, "ClipToDelete="),
        (std::vector<std::string> {"ClipToDelete=*", "AlarmRecordInhibited=", raised, "ClipToDelete="}));
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1"),
        (std::vector<std::string> {"StorageInUse=4", "AlarmRecordInhibited=", "ProgressBar=1",
            "MediaUpdated=1", raised, "ProgressBar=0", "StorageInUse=1"}));
    // Raised by the recorder since (a refused Record), the same text: the next request ends it too, so
    // that its own refusal is announced as new.
    ASSERT_TRUE(AlarmProducer::raise(
        config.get(), eParamID_AlarmRecordInhibited, zel::alarms::Alarm::ERROR, "Media Read Only"));
    ASSERT_EQ(until(raised), std::vector<std::string> {raised});
    EXPECT_EQ(
        answer([&] { return config->SetString(eParamID_ClipToDelete, "Clip0001.mov"); }, "ClipToDelete="),
        (std::vector<std::string> {
            "ClipToDelete=Clip0001.mov", "AlarmRecordInhibited=", raised, "ClipToDelete="}));
    EXPECT_EQ(files(), std::vector<std::string> {"Clip0001.mov"});
    const std::string text = logText();
    EXPECT_NE(text.find("Deleting \"Clip0001.mov\" in " + media.string() + " failed: Read-only file system"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Removing " + media.string() + "/Clip0001.mov failed: Read-only file system"),
        std::string::npos)
        << text;
}

// A FIFO at the name a store of this daemon once wrote its temporary file under: the store neither opens
// it nor waits for a reader, and the daemon goes on answering.
TEST_F(Mediad, AFifoAtAPresetsTemporaryNameHoldsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const fs::path presets = fs::path(service.directory()) / "var/lib/presets";
    fs::create_directories(presets);
    const fs::path fifo = presets / ("preset3.json.tmp." + std::to_string(pid));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Were it opened after all, a reader lets the store go on, so that the test ends.
    struct Release
    {
        fs::path fifo;
        ~Release()
        {
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    } release {fifo};
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_PresetStore, 3); }, "PresetStoreStatus=1"),
        (std::vector<std::string> {"PresetStore=3", "PresetStoreStatus=0", "PresetStoreStatus=1"}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(presets / "preset3.json")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fifo)));
    writeMovie(media / "Clip0001.mov");
    const std::vector<std::string> seen
        = answer([&] { return config->SetString(eParamID_ClipToDelete, "Clip0001.mov"); }, "ClipToDelete=");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "ClipToDelete=") << testing::PrintToString(seen);
    EXPECT_TRUE(files().empty());
}

// MediaDirectory set by any client of the service to a directory the daemon does not serve: a file system
// of its own (a canary tmpfs), a link to it, or a folder of the system's disk. A format and both
// deletions are refused, logged and shown on the panel (ChangeSlot 14, "Media Error"), and nothing there
// is touched.
struct ForeignRow
{
    const char* name;
    std::function<fs::path(const fs::path& canary, const fs::path& scratch, const fs::path& media)> directory;
};

void PrintTo(const ForeignRow& row, std::ostream* os)
{
    *os << row.name;
}

class MediadForeignDirectory : public Mediad, public testing::WithParamInterface<ForeignRow>
{
};

TEST_P(MediadForeignDirectory, IsRefusedAndLeftAsItIs)
{
    TmpfsMount canary;
    ASSERT_TRUE(canary.mounted());
    writeMovie(canary.path() / "Clip0001.mov");
    fs::create_directory(canary.path() / "folder");
    std::ofstream(canary.path() / "folder" / "notes.txt") << "notes";
    writeMovie(media / "Clip0009.mov");
    ASSERT_NO_FATAL_FAILURE(start());
    const fs::path foreign = GetParam().directory(canary.path(), service.directory(), media);
    const auto before = [](const fs::path& dir) {
        std::vector<std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            all.push_back(entry.path().lexically_relative(dir));
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<std::string> canaryFiles = before(canary.path());
    const std::vector<std::string> foreignFiles = before(foreign);
    ASSERT_TRUE(config->SetString(eParamID_MediaDirectory, foreign));
    ConfigEvent set;
    ASSERT_TRUE(events.WaitForConfigEvent(set, 5000));

    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1"),
        (std::vector<std::string> {"StorageInUse=4", "ProgressBar=1", "ChangeSlot=14", "ChangeSlot=0",
            "ProgressBar=0", "StorageInUse=1"}));
    for (const char* name : {"*", "Clip0001.mov"}) {
        EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, name); }, "ClipToDelete="),
            (std::vector<std::string> {
                std::string("ClipToDelete=") + name, "ChangeSlot=14", "ChangeSlot=0", "ClipToDelete="}))
            << name;
    }
    EXPECT_EQ(before(canary.path()), canaryFiles);
    EXPECT_EQ(before(foreign), foreignFiles);
    EXPECT_TRUE(fs::exists(media / "Clip0009.mov"));
    const std::string text = logText();
    EXPECT_NE(text.find("mediad: Refused to format in " + foreign.string() + ": not a medium of this unit"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("mediad: Refused to delete \"*\" in " + foreign.string()), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Mediad, MediadForeignDirectory,
    testing::Values(ForeignRow {"OtherFileSystem",
                        [](const fs::path& canary, const fs::path&, const fs::path&) { return canary; }},
        ForeignRow {"LinkToIt",
            [](const fs::path& canary, const fs::path& scratch, const fs::path&) {
                fs::create_directory_symlink(canary, scratch / "media-link");
                return scratch / "media-link";
            }},
        // A link inside the served medium leads out of it: still not the served directory.
        ForeignRow {"LinkInsideTheServedMedium",
            [](const fs::path& canary, const fs::path&, const fs::path& media) {
                fs::create_directory_symlink(canary, media / "out");
                return media / "out";
            }},
        ForeignRow {"SystemDiskFolder",
            [](const fs::path&, const fs::path& scratch, const fs::path&) { return scratch / "outside"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The slot's place, or the folder holding it, replaced by a link to a canary file system after the start
// (a card pulled and a link left, or a folder renamed): MediaDirectory naming the place by its name leads
// to the canary, and a format and both deletions there are refused; the card keeps its clips.
struct PlaceRow
{
    const char* name;
    std::function<void(const fs::path& slots, const fs::path& decoys, const std::function<void()>& waitGone)>
        replace;
};

void PrintTo(const PlaceRow& row, std::ostream* os)
{
    *os << row.name;
}

class MediadPlaceReplaced : public Mediad, public testing::WithParamInterface<PlaceRow>
{
};

TEST_P(MediadPlaceReplaced, LeadsNowhereElse)
{
    const fs::path slots = fs::path(service.directory()) / "slots";
    const fs::path decoys = fs::path(service.directory()) / "decoys";
    fs::create_directory(slots);
    fs::create_directory(decoys);
    // The card in the folder moved away is not where its own clean-up looks.
    struct Moved
    {
        fs::path card;
        ~Moved() { ::umount2(card.c_str(), MNT_DETACH); }
    } moved {slots.string() + ".old/s1"};
    TmpfsMount card("1m", slots / "s1");
    TmpfsMount canary("1m", decoys / "s1");
    ASSERT_TRUE(card.mounted() && canary.mounted());
    writeMovie(card.path() / "Clip0009.mov");
    writeMovie(canary.path() / "Clip0001.mov");
    media = card.path();
    ASSERT_TRUE(config->SetString(eParamID_MediaDirectory, media));
    ASSERT_NO_FATAL_FAILURE(start());
    // A pulled card is answered before MediaDirectory is set here.
    GetParam().replace(slots, decoys, [&] { EXPECT_FALSE(until("SelectedSlot=0").empty()); });
    ASSERT_TRUE(config->SetString(eParamID_MediaDirectory, (slots / "s1").string()));
    ASSERT_FALSE(until("MediaDirectory=" + (slots / "s1").string()).empty());

    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1"),
        (std::vector<std::string> {"StorageInUse=4", "ProgressBar=1", "ChangeSlot=14", "ChangeSlot=0",
            "ProgressBar=0", "StorageInUse=1"}));
    for (const char* name : {"*", "Clip0001.mov"}) {
        EXPECT_EQ(answer([&] { return config->SetString(eParamID_ClipToDelete, name); }, "ClipToDelete="),
            (std::vector<std::string> {
                std::string("ClipToDelete=") + name, "ChangeSlot=14", "ChangeSlot=0", "ClipToDelete="}))
            << name;
    }
    EXPECT_TRUE(fs::exists(canary.path() / "Clip0001.mov"));
    EXPECT_TRUE(fs::exists(moved.card / "Clip0009.mov") || !fs::exists(moved.card));
    const std::string text = logText();
    EXPECT_NE(
        text.find("mediad: Refused to format in " + (slots / "s1").string() + ": not a medium of this unit"),
        std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(Mediad, MediadPlaceReplaced,
    testing::Values(
        PlaceRow {"LinkInThePlaceOfThePulledCard",
            [](const fs::path& slots, const fs::path& decoys, const std::function<void()>& waitGone) {
                ASSERT_EQ(::umount2((slots / "s1").c_str(), MNT_DETACH), 0);
                waitGone();
                ASSERT_EQ(::rmdir((slots / "s1").c_str()), 0);
                fs::create_directory_symlink(decoys / "s1", slots / "s1");
            }},
        // The card stays mounted in the folder moved away, and is still the slot's.
        PlaceRow {"LinkInThePlaceOfItsFolder",
            [](const fs::path& slots, const fs::path& decoys, const std::function<void()>&) {
                fs::rename(slots, slots.string() + ".old");
                fs::create_directory_symlink(decoys, slots);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mediad, ANameWithALineBreakIsOneLogLine)
{
    ASSERT_NO_FATAL_FAILURE(start());
    answer([&] { return config->SetString(eParamID_ClipToDelete, "../x\nmediad: forged.mov"); },
        "ClipToDelete=");
    const std::string text = logText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("\"../x\\x0Amediad: forged.mov\""), std::string::npos) << text;
}

// MediaAvailable is the selected medium's fill in whole percent: at start, after a deletion, and while
// recording.
TEST_F(Mediad, PublishesTheFillOfTheMedium)
{
    const auto fillFile = [&](const fs::path& path, size_t bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << std::string(bytes, '\0');
    };
    writeMovie(media / "Clip0001.mov");
    fillFile(media / "Clip0001.mov", 8 << 20); // half of 16 MiB
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(config->GetUInt32(eParamID_MediaAvailable), 50u);
    EXPECT_EQ(
        answer([&] { return config->SetString(eParamID_ClipToDelete, "Clip0001.mov"); }, "ClipToDelete="),
        (std::vector<std::string> {
            "ClipToDelete=Clip0001.mov", "MediaUpdated=1", "MediaAvailable=0", "ClipToDelete="}));

    // While recording, the take grows: the fill follows without a request.
    ASSERT_TRUE(config->SetUInt32(eParamID_TransportState, eTransportState_Record));
    writeMovie(media / "Clip0002.mov");
    fillFile(media / "Clip0002.mov", 4 << 20);
    bool quarter = false;
    ConfigEvent e;
    while (!quarter && events.WaitForConfigEvent(e, 5000))
        quarter = e.GetParamID() == eParamID_MediaAvailable && e.GetValue() == 25;
    EXPECT_TRUE(quarter);
    ASSERT_TRUE(config->SetUInt32(eParamID_TransportState, eTransportState_Stopped));
}

} // namespace
