/*
 * Runs the plug-in loader on directories filled with links to prebuilt test plug-ins, both inside
 * the test process and through the separate daxhost program. The in-process tests look at the
 * loader's item table before and after init, or open a single file to see why it is refused. The
 * daxhost cases build a small installation in a temporary directory, start the program there and
 * search its output for expected and unwanted text. The plug-ins, the program and its libraries
 * are found through environment variables, which must be set before the tests run.
 */
#include "daxplugininterface.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <vector>

namespace {

QString pluginDir()
{
    return qEnvironmentVariable("DAX_TEST_PLUGIN_DIR");
}

// A directory holding the named test plug-ins (linked under the given file names).
class PluginDir
{
public:
    // An entry has the form "source=target": "fakedevice.so=dev.so" makes a link dev.so to the
    // built fakedevice.so. Without "=", both sections give the whole entry. README becomes an
    // empty plain file, there to be ignored by the loader.
    explicit PluginDir(const QStringList& plugins, const QString& sub = QString())
    {
        // With a sub path the links go below the temporary directory, and dir.path() remains the
        // root that the daxhost test builds its layout in.
        path = sub.isEmpty() ? dir.path() : dir.filePath(sub);
        QDir().mkpath(path);
        for (const QString& entry : plugins) {
            const QString source = entry.section('=', 0, 0);
            const QString target = entry.section('=', -1);
            if (source == "README")
                QFile(path + "/README").open(QIODevice::WriteOnly);
            else
                QFile::link(pluginDir() + "/" + source, path + "/" + target);
        }
    }
    // Deletes the whole tree when destroyed, so a PluginDir must live as long as something still
    // loads from its path.
    QTemporaryDir dir;
    QString path;
};

TEST(DaxPluginInterface, StatesAfterOpenAndInit)
{
    // Nine files, five of which reach the table: version2, noinit, notes and README do not.
    const PluginDir plugins({"fakedevice.so=fakedevice.so", "version2.so=version2.so", "noinit.so=noinit.so",
        "needsabsent.so=needsabsent.so", "cyclea.so=cyclea.so", "cycleb.so=cycleb.so",
        "initfails.so=initfails.so", "notes.so=notes.so", "README"});
    DaxPluginInterface loader(1, plugins.path);
    // Refused at open: never in the table.
    QStringList names = loader.items().keys();
    // Sorted so that the comparison does not depend on the order in which the table hands out its
    // keys.
    names.sort();
    EXPECT_EQ(names,
        QStringList({"test.cyclea", "test.cycleb", "test.device", "test.initfails", "test.needsabsent"}));
    // Opening does not look at requirements or run initialisation, so even the plug-ins that fail
    // below are still Loaded here.
    for (const DaxPluginItem* item : loader.items())
        EXPECT_EQ(item->state(), DaxPluginItem::Loaded) << item->name().toStdString();

    loader.init();
    const auto& items = loader.items();
    EXPECT_EQ(items["test.device"]->state(), DaxPluginItem::Initialized);
    // The two plug-ins of the cycle both end up initialised; a circular requirement does not count
    // as a failure.
    EXPECT_EQ(items["test.cyclea"]->state(), DaxPluginItem::Initialized);
    EXPECT_EQ(items["test.cycleb"]->state(), DaxPluginItem::Initialized);
    EXPECT_EQ(items["test.initfails"]->state(), DaxPluginItem::Failed);
    EXPECT_EQ(items["test.initfails"]->error(), "Initialize failed");
    EXPECT_EQ(items["test.needsabsent"]->state(), DaxPluginItem::Failed);
    EXPECT_EQ(items["test.needsabsent"]->error(), "Failed to init required plugin 'test.absent'");
    // Asked for by name after the general init, a failed plug-in still answers false, an
    // initialised one true and an unknown name false.
    EXPECT_FALSE(loader.init("test.needsabsent"));
    EXPECT_TRUE(loader.init("test.device"));
    EXPECT_FALSE(loader.init("test.absent"));
}

struct OpenCase
{
    const char* name;
    const char* file;
    // A part of the expected message, matched with contains, so that paths and loader wording
    // around it may vary.
    const char* error;
};

// Found by the test framework when it prints a parameter; without it the struct would be shown as
// raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxPluginOpen : public testing::TestWithParam<OpenCase>
{
};

TEST_P(DaxPluginOpen, Refused)
{
    const OpenCase& c = GetParam();
    // The directory does not exist, so the owner loads nothing itself and the item below is the
    // one thing being opened.
    DaxPluginInterface owner(1, QStringLiteral("/nonexistent/dax/plugins"));
    DaxPluginItem item(&owner, pluginDir() + "/" + c.file);
    EXPECT_EQ(item.state(), DaxPluginItem::Failed);
    EXPECT_TRUE(item.error().contains(QString::fromLatin1(c.error))) << item.error().toStdString();
}

// clang-format off
const OpenCase openCases[] = {
    {"NotALibrary", "notes.so",     "notes.so"},
    {"NoInit",      "noinit.so",    "undefined symbol: __daxplugin_init"},
    {"Version2",    "version2.so",  "Interface version mismatch.  Expected 1, got 2"},
    {"EmptyName",   "noname.so",    "Plugin has no name."},
    {"Missing",     "absent.so",    "absent.so"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, DaxPluginOpen, testing::ValuesIn(openCases),
    [](const auto& info) { return std::string(info.param.name); });

// Two links to the same library give one item, not two, and the file with the _dbg suffix is the
// one that is kept.
TEST(DaxPluginInterface, OriginAndDebugTwins)
{
    const PluginDir plugins({"fakedevice.so=dev.so", "fakedevice.so=dev_dbg.so"});
    DaxPluginInterface loader(1, plugins.path);
    ASSERT_EQ(loader.items().size(), 1);
    EXPECT_TRUE(loader.items().value("test.device")->filename().endsWith("/dev_dbg.so"));

    const DaxPluginInterface origin(1, QStringLiteral("${ORIGIN}/nothing/${ORIGIN}"));
    // Dropping the last section removes the file name: "/a/b/test" becomes "/a/b". The link is
    // resolved first, so this is the directory of the real executable.
    const QString exeDir = QFileInfo("/proc/self/exe").canonicalFilePath().section('/', 0, -2);
    // Every ${ORIGIN} in the path is replaced, not just a leading one. The resulting directory
    // does not exist, which gives an empty table and no failure.
    EXPECT_EQ(origin.path(), exeDir + "/nothing/" + exeDir);
    EXPECT_TRUE(origin.items().isEmpty());
}

TEST(DaxPluginInterface, PluginsExportTheEntryPointsUnmangled)
{
    QProcess nm;
    // Lists the dynamic symbols the library defines itself, which are the ones a lookup by name at
    // run time can find.
    nm.start("nm", {"-D", "--defined-only", pluginDir() + "/fakedevice.so"});
    ASSERT_TRUE(nm.waitForFinished(10000)) << "nm is needed";
    ASSERT_EQ(nm.exitCode(), 0);
    const QString symbols = QString::fromLocal8Bit(nm.readAllStandardOutput());
    for (const char* name : {"__daxplugin_name", "__daxplugin_version", "__daxplugin_init",
             "__daxplugin_required", "__daxplugin_cleanup"})
        EXPECT_TRUE(symbols.contains(
            QRegularExpression(QStringLiteral(" T %1$").arg(name), QRegularExpression::MultilineOption)))
            << name << "\n"
            << symbols.toStdString();
}

// daxhost in a layout of its own: bin/daxhost, lib/libdax.so and lib/plugins/libdax/ with the plug-ins.
struct HostCase
{
    const char* name;
    QStringList plugins;
    // $DIR in these texts is replaced by the plug-in directory as daxhost prints it. The absent
    // texts are searched for as they stand.
    QStringList expected;
    QStringList absent;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxHost : public testing::TestWithParam<HostCase>
{
};

TEST_P(DaxHost, ReportsTheLoader)
{
    const HostCase& c = GetParam();
    const PluginDir plugins(c.plugins, "lib/plugins/libdax");
    const QString root = plugins.dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/bin"));
    // Copied and not linked: the plug-in directory is reported relative to the executable, and a
    // link would resolve back to the build directory.
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("DAX_BUILD_BIN_DIR") + "/daxhost", root + "/bin/daxhost"));
    QFile::setPermissions(root + "/bin/daxhost", QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    // With the platform library libdax.so needs.
    for (const QString library : {"libdax.so", "libzelhw.so"}) {
        // The lib directory already exists, because PluginDir created lib/plugins/libdax above.
        ASSERT_TRUE(
            QFile::link(qEnvironmentVariable("DAX_BUILD_LIB_DIR") + "/" + library, root + "/lib/" + library));
    }

    QProcess host;
    host.start(root + "/bin/daxhost", {});
    ASSERT_TRUE(host.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
    // The exit code must be 0 in the failure cases too: daxhost reports a plug-in that does not
    // load as text and carries on.
    ASSERT_EQ(host.exitCode(), 0) << out.toStdString() << host.readAllStandardError().toStdString();
    // Taken by value because the replacement changes the text. The "bin/.." part stays in, as the
    // output is compared without tidying the path.
    for (QString text : c.expected) {
        text.replace("$DIR", root + "/bin/../lib/plugins/libdax");
        EXPECT_TRUE(out.contains(text)) << "missing: " << text.toStdString() << "\n" << out.toStdString();
    }
    for (const QString& text : c.absent)
        EXPECT_FALSE(out.contains(text)) << "unexpected: " << text.toStdString() << "\n" << out.toStdString();
}

// With no plug-ins, the three lookups each report "no factory"; with the two fakes, the same
// lookups report "created". The other cases take one broken or unusual plug-in or pair at a time,
// so that a message can be tied to its cause.
const HostCase hostCases[] = {
    {"Empty", {},
        {"device 'tavin': no factory", "stream type 100: no factory", "stream 'clip.mov': no factory"},
        {"Plugin", "plugin test"}},
    {"Fakes", {"fakedevice.so=fakedevice.so", "fakestream.so=fakestream.so", "README"},
        {"Loading plugin 'test.device': $DIR/fakedevice.so",
            "Loading plugin 'test.stream': $DIR/fakestream.so", "plugin test.device: initialized",
            "device 'tavin': created", "stream type 100: created", "stream 'clip.mov': created",
            "libdax: 1.0", "flags: 0x00000001"},
        {"README", "failed"}},
    {"NotALibrary", {"notes.so=notes.so"}, {"E [", "Plugin open failed: $DIR/notes.so"}, {}},
    {"NoInit", {"noinit.so=noinit.so"}, {"Plugin open failed: ", "undefined symbol: __daxplugin_init"}, {}},
    {"Version2", {"version2.so=version2.so"},
        {"Plugin open failed: Interface version mismatch.  Expected 1, got 2"}, {"test.version2"}},
    {"EmptyName", {"noname.so=noname.so"}, {"Plugin open failed: Plugin has no name."}, {}},
    {"MissingRequirement", {"needsabsent.so=needsabsent.so"},
        {"Failed to init plugin 'test.absent': No plugin by that name found",
            "Plugin 'test.needsabsent' error: Failed to init required plugin 'test.absent'",
            "plugin test.needsabsent: failed"},
        {}},
    {"Cycle", {"cyclea.so=cyclea.so", "cycleb.so=cycleb.so"},
        {"plugin test.cyclea: initialized", "plugin test.cycleb: initialized"}, {"error"}},
    {"InitFails", {"initfails.so=initfails.so"}, {"Plugin 'test.initfails' error: Initialize failed"}, {}},
    // Its initialisation installed a factory before it failed: the library stays loaded, so the factory
    // in the registry is still code.
    {"FactoryThenInitFails", {"factoryfails.so=factoryfails.so"},
        {"Plugin 'test.factoryfails' error: Initialize failed", "plugin test.factoryfails: failed",
            "stream type 100: created"},
        {}},
};

INSTANTIATE_TEST_SUITE_P(Plugins, DaxHost, testing::ValuesIn(hostCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
