// vdev.tavin through the framework's plug-in loader, and its factory's name rule.
#include "dax.h"
#include "daxplugininterface.h"
#include "daxvideodeviceengine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Loads the plug-in from a directory of its own, so what the loader finds depends on nothing else
// installed on the machine.
class PluginTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps a reference to argc and uses argv for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "plugin_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        Dax::init(0);
        // The process id keeps test processes running side by side out of each other's directory.
        dir = fs::path(testing::TempDir()) / ("tavin_plugin_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "root");
        // Through Qt: the framework's log writer, started by Dax::init, reads the time zone under Qt's lock.
        qputenv("ZEL_SYSROOT", QByteArray((dir / "root").c_str()));
        // Linked before open(), under its own file name, as the only plug-in there; hence the
        // count of 1 expected below.
        fs::create_symlink(TAVIN_PLUGIN_FILE, dir / fs::path(TAVIN_PLUGIN_FILE).filename());
        loader = new DaxPluginInterface(1, QString::fromStdString(dir.string()));
        loader->open();
        loader->init();
    }
    static void TearDownTestSuite()
    {
        // Removes the link itself, not the plug-in file it points to.
        fs::remove_all(dir);
    }

    static inline fs::path dir;
    static inline DaxPluginInterface* loader = nullptr;
};

TEST_F(PluginTest, LoaderInitialisesTheDevicePlugin)
{
    // Must stop the test on failure: value() gives a null item for a missing key, and the next
    // lines dereference it.
    ASSERT_TRUE(loader->items().contains("vdev.tavin"));
    const DaxPluginItem* item = loader->items().value("vdev.tavin");
    EXPECT_EQ(item->state(), DaxPluginItem::Initialized) << item->error().toStdString();
    EXPECT_EQ(loader->items().size(), 1);
}

struct NameCase
{
    // Becomes the test name's suffix, where gtest allows no colon and no empty text, so `name`
    // can't serve.
    const char* label;
    const char* name;
    bool accepted;
};

class DeviceName : public PluginTest, public testing::WithParamInterface<NameCase>
{
};

TEST_P(DeviceName, OnlyTavinBeforeTheFirstColonCreatesAnEngine)
{
    // "tavin:x" is cut to "tavin" and accepted; ":tavin" leaves nothing before the colon and gives
    // null, which delete accepts.
    DaxVideoDeviceEngine* engine = daxVideoDeviceEngineCreate(GetParam().name);
    EXPECT_EQ(engine != nullptr, GetParam().accepted);
    delete engine;
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceName,
                         testing::Values(NameCase {"Plain", "tavin", true}, NameCase {"Suffix", "tavin:x", true},
                                         NameCase {"EmptySuffix", "tavin:", true},
                                         NameCase {"Capitals", "Tavin", false}, NameCase {"MoreLetters", "tavinx", false},
                                         NameCase {"LeadingColon", ":tavin", false}, NameCase {"Empty", "", false}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

} // namespace
