// mediad as a program: the requests of the panel through the configuration service, answered on a media
// directory of the test's own.
#include "paramstore/networkeventlistener.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include "fakemovie.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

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
        // A medium is a file system of its own.
        char pattern[] = "/dev/shm/mediad-media-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        media = pattern;
        fs::create_directory(fs::path(service.directory()) / "outside");
        writeMovie(fs::path(service.directory()) / "outside" / "keep.mov");
        ASSERT_TRUE(config->SetString(eParamID_MediaDirectory, media));
        ASSERT_TRUE(config->SetUInt32(eParamID_SelectedSlot, eMediaSlot_S1));
        log = service.directory() + "/mediad.log";
        // The appliance root of this unit: its presets are kept there.
        ::setenv("ZEL_SYSROOT", service.directory().c_str(), 1);
        const std::string out = service.directory() + "/mediad.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = {MEDIAD_PATH, "--log", log};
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
        ConfigEvent e;
        while (events.WaitForConfigEvent(e, 50)) { }
    }
    void TearDown() override
    {
        ::unsetenv("ZEL_SYSROOT");
        if (!media.empty())
            fs::remove_all(media);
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
        ConfigEvent e;
        while (events.WaitForConfigEvent(e, 5000)) {
            const std::string name = GetDescriptor(e.GetParamID())->GetName();
            seen.push_back(name + "="
                + (e.GetParamID() == eParamID_ClipToDelete ? e.GetString() : std::to_string(e.GetValue())));
            if (seen.back() == last && seen.size() > 1)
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

    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<Config> config;
    zel::trellis::config::access::NetworkEventListener events;
    fs::path media;
    std::string log;
    pid_t pid = -1;
};

TEST_F(Mediad, DeletesAClipThenAllAndTellsTheRecorder)
{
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
    writeMovie(media / "Clip0001.mov");
    fs::create_directory(media / "folder");
    std::ofstream(media / "folder" / "notes.txt") << "notes";
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_StorageInUse, 4); }, "StorageInUse=1"),
        (std::vector<std::string> {
            "StorageInUse=4", "ProgressBar=1", "MediaUpdated=1", "ProgressBar=0", "StorageInUse=1"}));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(fs::exists(fs::path(service.directory()) / "outside" / "keep.mov"));
}

TEST_F(Mediad, AnswersSlotChangesAndPresets)
{
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_ChangeSlot, 6); }, "ChangeSlot=0"),
        (std::vector<std::string> {
            "ChangeSlot=6", "MediaLoading=1", "SelectedSlot=2", "MediaLoading=0", "ChangeSlot=0"}));
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_PresetRecall, 3); }, "PresetRecallStatus=3"),
        (std::vector<std::string> {"PresetRecall=3", "PresetRecallStatus=0", "PresetRecallStatus=3"}));
    EXPECT_EQ(answer([&] { return config->SetUInt32(eParamID_PresetStore, 3); }, "PresetStoreStatus=1"),
        (std::vector<std::string> {"PresetStore=3", "PresetStoreStatus=0", "PresetStoreStatus=1"}));
}

} // namespace
