// The models against a configuration service of their own: the database's slot names, scene letter
// and scene number, a UTF-8 name edited and written back, and a data-file parameter.
#include "lookfixtures.h"
#include "lookhelper.h"
#include "param_enum.h"
#include "param_string.h"
#include "transportmodeparam.h"

#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <msgschema/config.pb.h>

#include <gtest/gtest.h>

#include <memory>

using namespace looktest;

namespace {

// Each test starts a service process and connects to it. The models get the raw pointer of that
// connection, and the checks read the stored value over the same connection, so they see what the
// service accepted and not just what a model holds. Models are locals of the tests and are gone
// before the connection closes.
class ModelsWithService : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        config.reset(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
        ASSERT_NE(config, nullptr);
        // The static pointer does not own the connection. TearDown clears it before the fixture's
        // members are destroyed, so it never points to a closed connection.
        CParam_ZPX::_pConfigAccess = config.get();
    }
    void TearDown() override { CParam_ZPX::_pConfigAccess = nullptr; }

    // Member order matters: destruction runs backwards, first the connection, then the service,
    // and the prefix last.
    ShmPrefix shm;
    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<Config> config;
};

TEST_F(ModelsWithService, SlotsSceneLetterAndSceneNumberAsThePanelShowsThem)
{
    // Slot 4 gives "D2" and 42 gives "42%"; the model joins them with a blank.
    ASSERT_TRUE(config->SetUInt32(eParamID_SelectedSlot, 4));
    ASSERT_TRUE(config->SetUInt32(eParamID_MediaAvailable, 42));
    CTransportModeParam transport(eParamID_TransportState, config.get());
    EXPECT_EQ(transport.GetSlotStatusFromConfig(), "D2 42%");

    CParam_Signed letter(eParamID_SceneLetter, config.get());
    zel::ui::look::LookHelper<CParam_Signed> texts(&letter);
    EXPECT_TRUE(letter.ReadValueFromConfig());
    EXPECT_EQ(texts.GetSignedString(eParamID_SceneLetter), "NONE"); // the default, 0x40
    // The default 0x40 lies just below 'A' (0x41), so a single step up from "NONE" reaches the
    // first letter.
    letter.SetValueSuccessor();
    EXPECT_TRUE(letter.WriteValueToConfig());
    EXPECT_EQ(config->GetUInt32(eParamID_SceneLetter), unsigned('A'));
    // The service itself refuses both values, one far below the range and one just above 'Z'.
    EXPECT_FALSE(config->SetUInt32(eParamID_SceneLetter, 1)); // letters only
    EXPECT_FALSE(config->SetUInt32(eParamID_SceneLetter, 'Z' + 1));

    CParam_Signed scene(eParamID_SceneNumber, config.get());
    ASSERT_TRUE(config->SetUInt32(eParamID_SceneNumber, 0));
    EXPECT_TRUE(scene.ReadValueFromConfig());
    zel::ui::look::LookHelper<CParam_Signed> sceneTexts(&scene);
    EXPECT_EQ(sceneTexts.GetSignedString(eParamID_SceneNumber), "NONE");
}

TEST_F(ModelsWithService, AnAccentedNameStaysUTF8ThroughAnEdit)
{
    ASSERT_TRUE(config->SetString(eParamID_SystemName, "Caf\xc3\xa9 Nord"));
    CParam_String name(eParamID_SystemName, config.get());
    EXPECT_TRUE(name.ReadValueFromConfig());
    // Positions count characters, not bytes. In "Café Nord" the accented letter is character 3 but
    // takes bytes 3 and 4, so character 5 is the N, which becomes M; byte 5 would be the blank.
    name.nextCharValue(0);
    name.prevCharValue(5);
    EXPECT_TRUE(name.WriteValueToConfig());
    std::string stored;
    ASSERT_TRUE(config->GetString(eParamID_SystemName, stored));
    EXPECT_EQ(stored, "Daf\xc3\xa9 Mord");
}

TEST_F(ModelsWithService, DataFileParameterShowsItsPath)
{
    CParam_String lut(eParamID_LUTFile, config.get());
    lut.ReadValueFromConfig();
    EXPECT_EQ(lut.GetValue(), "None");
    zel::config::DataFile file;
    file.set_path("/media/luts/warm.cube");
    ASSERT_TRUE(config->SetData(eParamID_LUTFile, file.SerializeAsString()));
    lut.ReadValueFromConfig();
    EXPECT_EQ(lut.GetValue(), "/media/luts/warm.cube");
    // The bytes open a length-delimited field, but 0xff announces a further length byte that never
    // comes, so parsing fails. The model must then fall back to "None" and not keep the path it
    // read before.
    ASSERT_TRUE(config->SetData(eParamID_LUTFile, "\x0a\xff"));
    lut.ReadValueFromConfig();
    EXPECT_EQ(lut.GetValue(), "None");
}

TEST_F(ModelsWithService, EnumerationWrittenAndReadBack)
{
    CParam_Enum genlock(eParamID_GenlockSource, config.get());
    EXPECT_TRUE(genlock.ReadValueFromConfig());
    genlock.SetValuePredecessor(); // 0 steps to the maximum
    EXPECT_TRUE(genlock.WriteValueToConfig());
    EXPECT_EQ(config->GetUInt32(eParamID_GenlockSource), 3u);
    // Asking also resets the mark: the first call reports the change, the second finds none.
    EXPECT_TRUE(genlock.ValueHasChanged());
    EXPECT_FALSE(genlock.ValueHasChanged());
}

} // namespace
