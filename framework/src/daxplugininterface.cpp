// The plug-in loader.
#include "daxplugininterface.h"

#include "dax.h"
#include "dax_p.h"
#include "daxlog.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

// Builds a table of plug-ins from one directory and initialises them by name. Construction fills
// in the origin placeholder and scans the directory at once; a library that opens becomes an item
// keyed by the name it reports. Initialising an item can call back into init(name) for the
// plug-ins it requires, so these are brought up before it, whatever the order of the table.
DaxPluginInterface::DaxPluginInterface(int ver, const QString& path)
    : _ver(ver)
    , _path(path)
{
    _path.replace(QStringLiteral("${ORIGIN}"), daxExecutableDir());
    open();
}

// An initialised plug-in may have installed a factory that lives on: its library stays loaded.
DaxPluginInterface::~DaxPluginInterface()
{
    for (DaxPluginItem* item : std::as_const(_items)) {
        if (item->state() == DaxPluginItem::Initialized)
            item->keepLoaded();
        delete item;
    }
}

void DaxPluginInterface::open()
{
    const bool debug = Dax::isBuiltInDebug();
    const QStringList names = QDir(_path).entryList(QDir::Files, QDir::Unsorted);
    for (const QString& fileName : names) {
        QString path = _path + QLatin1Char('/') + fileName;
        if (debug) {
            // Swaps the three characters of ".so" for the debug ending: libx.so becomes
            // libx_dbg.so, used if that file exists.
            const QString twin = path.left(path.size() - 3) + QStringLiteral("_dbg.so");
            if (QFileInfo(twin).isFile())
                path = twin;
        } else if (path.endsWith(QStringLiteral("_dbg.so"))) {
            continue;
        }
        if (!QLibrary::isLibrary(path))
            continue;
        auto* item = new DaxPluginItem(this, path);
        if (item->state() == DaxPluginItem::Failed) {
            daxLogOutput(DaxLogError, "daxplugininterface", __LINE__, "%s\n",
                qPrintable(QStringLiteral("Plugin open failed: %1").arg(item->error())));
            // A failed item has not been entered in the table, so nothing else would free it.
            delete item;
            continue;
        }
        // A plug-in of the same name entered earlier is replaced and its library closed.
        delete _items.value(item->name());
        _items.insert(item->name(), item);
    }
}

void DaxPluginInterface::init()
{
    // The result of a single plug-in is not looked at, so one failure does not keep the rest from
    // being tried.
    const QStringList names = _items.keys();
    for (const QString& name : names)
        init(name);
}

bool DaxPluginInterface::init(const QString& name)
{
    DaxPluginItem* item = _items.value(name);
    if (!item) {
        daxLogOutput(DaxLogError, "daxplugininterface", __LINE__, "%s\n",
            qPrintable(QStringLiteral("Failed to init plugin '%1': No plugin by that name found").arg(name)));
        return false;
    }
    // Covers a plug-in already brought up as a requirement of another, so its entry point does not
    // run twice.
    if (item->state() == DaxPluginItem::Initialized)
        return true;
    daxLogOutput(DaxLogInfo, "daxplugininterface", __LINE__, "%s\n",
        qPrintable(QStringLiteral("Loading plugin '%1': %2").arg(name, item->filename())));
    const bool ok = item->init();
    if (!ok)
        daxLogOutput(DaxLogError, "daxplugininterface", __LINE__, "%s\n",
            qPrintable(QStringLiteral("Plugin '%1' error: %2").arg(name, item->error())));
    return ok;
}
