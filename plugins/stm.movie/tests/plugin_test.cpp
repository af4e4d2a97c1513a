// stm.movie through the framework's plug-in loader and engine registry.
#include "dax.h"
#include "daxplugininterface.h"
#include "daxstreamengine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The suite's one-time set-up builds a private plug-in directory holding a symlink to the built
// plug-in, so the loader finds that module and no other there. The process id in the directory's
// name keeps parallel runs apart.
class PluginTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc and uses argv later, so both need static
        // storage.
        static int argc = 1;
        static char name[] = "plugin_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        Dax::init(0);
        dir = fs::path(testing::TempDir()) / ("stm_movie_plugin_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(STM_MOVIE_PLUGIN_FILE, dir / fs::path(STM_MOVIE_PLUGIN_FILE).filename());
        loader = new DaxPluginInterface(1, QString::fromStdString(dir.string()));
        loader->open();
        loader->init();
    }
    // Removes the symlink along with the directory; the plug-in it points to stays.
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static inline fs::path dir;
    static inline DaxPluginInterface* loader = nullptr;
};

TEST_F(PluginTest, LoaderInitialisesTheStreamPlugin)
{
    ASSERT_TRUE(loader->items().contains("stm.movie"));
    const DaxPluginItem* item = loader->items().value("stm.movie");
    EXPECT_EQ(item->state(), DaxPluginItem::Initialized) << item->error().toStdString();
}

// The factories work because the suite's set-up has already loaded the plug-in. The descriptor
// match ignores case: A001.MoV gets an engine, while A001.mxf gives null.
TEST_F(PluginTest, EnginesByTypeAndByMovieDescriptor)
{
    DaxStreamEngine* byType = daxStreamEngineCreate(DaxId(100));
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ(byType->parent(), nullptr);
    // A movie that does not exist is refused by the engine, not by the registry.
    DaxStreamInfo info;
    EXPECT_EQ(byType->open(QVariant(QStringLiteral("/nonexistent/a.mov")), 1, info).value(), 22);
    byType->close();
    // This engine has no parent, so it is deleted by hand; the one made from a descriptor goes
    // with its parent.
    delete byType;

    QObject parent;
    DaxStreamEngine* byDesc
        = daxStreamEngineCreateForDesc(QVariant(QStringLiteral("/clips/A001.MoV")), &parent);
    ASSERT_NE(byDesc, nullptr);
    EXPECT_EQ(byDesc->parent(), &parent);

    EXPECT_EQ(daxStreamEngineCreate(DaxId(101)), nullptr);
    EXPECT_EQ(daxStreamEngineCreateForDesc(QVariant(QStringLiteral("/clips/A001.mxf")), nullptr), nullptr);
}

} // namespace
