// The plug-in loader: opens every library of the plug-in directory, keys them by name and
// initialises each after the plug-ins it requires.
#pragma once

#include <QHash>
#include <QString>

class DaxPluginInterface;

// One plug-in library.
class DaxPluginItem
{
public:
    enum State : int { Loaded = 0, Initialized = 1, Failed = 2 };

    DaxPluginItem(DaxPluginInterface* owner, const QString& filename);
    ~DaxPluginItem();
    DaxPluginItem(const DaxPluginItem&) = delete;
    DaxPluginItem& operator=(const DaxPluginItem&) = delete;

    void open();
    // Initialises the required plug-ins first; true once initialised (or under way up the chain).
    bool init();
    void close();
    // Forgets the library without unloading it.
    void keepLoaded();
    // Failed, with this text, and unloaded.
    void setError(const QString& text);

    int state() const { return _state; }
    QString error() const { return _error; }
    QString filename() const { return _filename; }
    QString name() const { return _name; }

private:
    using NameFunction = const char* (*)();
    using VersionFunction = int (*)();
    using InitFunction = bool (*)();
    using RequiredFunction = const char** (*)();
    using CleanupFunction = void (*)();

    DaxPluginInterface* _owner;
    QString _filename;
    QString _error;
    QString _name;
    int _state = Loaded;
    void* _handle = nullptr;
    NameFunction _nameFunction = nullptr;
    VersionFunction _versionFunction = nullptr;
    InitFunction _initFunction = nullptr;
    RequiredFunction _requiredFunction = nullptr;
    CleanupFunction _cleanupFunction = nullptr;
};

class DaxPluginInterface
{
public:
    // "${ORIGIN}" in path stands for the directory of the running program; opens the plug-ins.
    DaxPluginInterface(int ver, const QString& path);
    ~DaxPluginInterface();
    DaxPluginInterface(const DaxPluginInterface&) = delete;
    DaxPluginInterface& operator=(const DaxPluginInterface&) = delete;

    void open();
    // Every plug-in of the table; failures are logged and do not stop the walk.
    void init();
    bool init(const QString& name);
    int ver() const { return _ver; }
    QString path() const { return _path; }
    // The plug-ins by name (failed ones included once their initialisation failed).
    const QHash<QString, DaxPluginItem*>& items() const { return _items; }

private:
    int _ver;
    QString _path;
    QHash<QString, DaxPluginItem*> _items;
};
