// A small host: brings the framework up with its pool and plug-ins, tells what the loader loaded
// (the refusals are the loader's own log lines, echoed to the display), and creates engines by device
// name, by stream type and by stream descriptor.
#include "dax.h"
#include "daxlog.h"
#include "daxplugininterface.h"
#include "daxstreamengine.h"
#include "daxvideodeviceengine.h"
#include "zel/usage.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

const char* const kUsage
    = "usage: daxhost [<device name> [<stream descriptor>]]\n"
      "  Lists the plug-ins the framework loads from $ORIGIN/../lib/plugins/libdax and creates a\n"
      "  device engine by name (default tavin) and stream engines by type and by descriptor\n"
      "  (default clip.mov).\n";

} // namespace

int main(int argc, char** argv)
{
    // All arguments are looked at before the framework is started, so a bad option or a request
    // for help costs no plug-in loading. The first of them on the command line decides.
    for (int i = 1; i < argc; ++i) {
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
        if (argv[i][0] == '-')
            return zel::refuseArgument("daxhost", std::string("unknown option ") + argv[i], kUsage);
    }
    if (argc > 3)
        return zel::refuseArgument("daxhost", std::string("unexpected argument ") + argv[3], kUsage);
    QCoreApplication app(argc, argv);
    // The display and the debug level are set before Dax::init(), as the loader logs its refusals
    // while init runs and they would otherwise not be echoed.
    daxLogOpenDisplay();
    daxLogSetLevel(DaxLogDebug);
    Dax::init(Dax::CreatePool);

    const DaxPluginInterface* plugins = Dax::plugins();
    printf("plugin directory: %s\n", qPrintable(plugins->path()));
    for (auto it = plugins->items().cbegin(); it != plugins->items().cend(); ++it) {
        const DaxPluginItem* item = it.value();
        // Failed is the one state told apart here; an item in another state is listed as
        // initialized.
        if (item->state() == DaxPluginItem::Failed)
            printf("plugin %s: failed: %s\n", qPrintable(it.key()), qPrintable(item->error()));
        else
            printf("plugin %s: initialized (%s)\n", qPrintable(it.key()), qPrintable(item->filename()));
    }

    // Index 0 is the program name. value() returns its second argument when the index is past the
    // end, which gives the defaults for missing arguments.
    const QString device = app.arguments().value(1, QStringLiteral("tavin"));
    // The engines are declared after app, so they are deleted before the application object goes.
    // Null means that no engine was created.
    std::unique_ptr<DaxVideoDeviceEngine> engine(daxVideoDeviceEngineCreate(device));
    printf("device '%s': %s\n", qPrintable(device), engine ? "created" : "no factory");
    std::unique_ptr<DaxStreamEngine> byType(daxStreamEngineCreate(DaxIdZelQT));
    printf("stream type %d: %s\n", int(DaxIdZelQT), byType ? "created" : "no factory");
    const QString desc = app.arguments().value(2, QStringLiteral("clip.mov"));
    std::unique_ptr<DaxStreamEngine> byDesc(daxStreamEngineCreateForDesc(desc, nullptr));
    printf("stream '%s': %s\n", qPrintable(desc), byDesc ? "created" : "no factory");
    fflush(stdout);
    // The status is 0 even when a plug-in failed or no engine was created: the printed lines are
    // the result.
    return 0;
}
