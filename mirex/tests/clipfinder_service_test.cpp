// The clip finder against a configuration service of its own.
#include "clipfixtures.h"
#include "mirex/fileutils.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace cliptest;
using namespace zel::media;

// The steps depend on their order: the scan fills the cache that the name building and the clip
// listing then rely on, and parameters are read back through config to see what the finder stored.
TEST(ClipFinderWithService, NamesTakesAndScanThroughTheService)
{
    paramstore::testing::ParamStoreProcess service;
    ASSERT_TRUE(service.start());
    std::unique_ptr<Config> config(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
    ASSERT_NE(config, nullptr);
    // Scene 3, letter B and take 4 spell SC3BTK4, the name of the movie made below, so the first
    // name to build is already taken.
    for (auto [id, value] : {std::pair {eParamID_SceneNaming, 1u}, {eParamID_SceneNumber, 3u},
             {eParamID_SceneLetterEnable, 1u}, {eParamID_SceneLetter, unsigned('B')}, {eParamID_TakeNumber, 4u},
             {eParamID_CustomClipNameEnable, 0u}, {eParamID_GangEnable, 0u}, {eParamID_CameraData, 0u}})
        ASSERT_TRUE(config->SetUInt32(id, value)) << id;

    TempDir media("ZelService");
    makeSmallMovie(media.file("SC3BTK4.mov"));
    ASSERT_TRUE(config->SetString(eParamID_MediaDirectory, media.path()));
    std::string playlist = "Takes.playlist";
    std::string text = "{\"name\":\"Takes\",\"cliplist\":[\"SC3BTK4.mov\"]}\n";

    CachePrefix prefix;
    // The finder gets a borrowed pointer; declared after config, it is destroyed before it.
    ClipFinder finder(config.get(), prefix.name());
    ASSERT_TRUE(finder.writePlaylist(playlist, text));
    ASSERT_EQ(finder.scanMedia(media.path()), 0);
    // A scan sets 1 first and 2 last, so 2 is what remains once it has returned.
    EXPECT_EQ(config->GetUInt32(eParamID_StorageInUse), 2u);
    ASSERT_EQ(finder.findPlaylists().count("Takes"), 1u);

    // Take 4 is on the medium: the next name moves past it.
    std::string name;
    ASSERT_EQ(finder.buildClipName(name, nullptr), 0);
    EXPECT_EQ(name, "SC3BTK5.mov");
    // Building the name also stores the take it settled on, so the increment below goes from 5 to
    // 6.
    EXPECT_EQ(config->GetUInt32(eParamID_TakeNumber), 5u);
    finder.incrementTakeIfAppropriate();
    EXPECT_EQ(config->GetUInt32(eParamID_TakeNumber), 6u);

    const std::list<Clip> clips = finder.findClips(true, false, false);
    // SC3BTK5.mov was only named, never written, so one clip is listed.
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips.front().getName(), "SC3BTK4.mov");
}
