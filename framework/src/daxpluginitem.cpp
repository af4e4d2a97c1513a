// One plug-in library: open, check, initialise.
#include "daxplugininterface.h"

#include <dlfcn.h>

namespace {

// The sanitizers cannot run libraries loaded with RTLD_DEEPBIND. GCC says so by macros, clang by
// __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DAX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(DAX_SANITIZED)
constexpr int loadFlags = RTLD_NOW;
#else
// RTLD_NOW resolves all symbols at open, so a missing function fails in dlopen() and not at its
// first call. RTLD_DEEPBIND lets the library prefer its own symbols over global ones of the same
// name.
constexpr int loadFlags = RTLD_NOW | RTLD_DEEPBIND;
#endif

QString loaderError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

DaxPluginItem::DaxPluginItem(DaxPluginInterface* owner, const QString& filename)
    : _owner(owner)
    , _filename(filename)
{
    open();
}

DaxPluginItem::~DaxPluginItem()
{
    close();
}

void DaxPluginItem::open()
{
    _handle = dlopen(_filename.toLocal8Bit().constData(), loadFlags);
    if (!_handle) {
        setError(loaderError());
        return;
    }
    // Drops any stale message, so that the text read after the lookups belongs to them.
    dlerror();
    _nameFunction = reinterpret_cast<NameFunction>(dlsym(_handle, "__daxplugin_name"));
    // The lookups form a chain that stops at the first missing symbol. A non-null _initFunction
    // therefore proves all three, and the loader's message names the one that was absent.
    if (_nameFunction)
        _versionFunction = reinterpret_cast<VersionFunction>(dlsym(_handle, "__daxplugin_version"));
    if (_versionFunction)
        _initFunction = reinterpret_cast<InitFunction>(dlsym(_handle, "__daxplugin_init"));
    if (!_initFunction) {
        setError(loaderError());
        return;
    }
    _requiredFunction = reinterpret_cast<RequiredFunction>(dlsym(_handle, "__daxplugin_required"));
    _cleanupFunction = reinterpret_cast<CleanupFunction>(dlsym(_handle, "__daxplugin_cleanup"));
    // The last two symbols may be absent; the message left by a failed lookup is discarded.
    dlerror();

    const int version = _versionFunction();
    if (version != _owner->ver()) {
        setError(QStringLiteral("Interface version mismatch.  Expected %1, got %2")
                     .arg(_owner->ver())
                     .arg(version));
        return;
    }
    const char* name = _nameFunction();
    _name = name ? QString::fromLocal8Bit(name) : QString();
    if (_name.isEmpty())
        setError(QStringLiteral("Plugin has no name."));
}

bool DaxPluginItem::init()
{
    // A failure reported through setError() has closed the library, so its entry points must not
    // be called any more.
    if (_state == Failed)
        return false;
    if (_state == Initialized)
        return true;
    // Marked before the requirements are visited: if A needs B and B needs A, the inner request
    // finds A initialised and returns instead of recursing without end.
    _state = Initialized;
    if (_requiredFunction) {
        const char** required = _requiredFunction();
        // The list ends with a null pointer; a null list means no requirements.
        for (int i = 0; required && required[i]; ++i) {
            const QString name = QString::fromLocal8Bit(required[i]);
            if (!_owner->init(name)) {
                setError(QStringLiteral("Failed to init required plugin '%1'").arg(name));
                return false;
            }
        }
    }
    if (!_initFunction()) {
        // The entry point ran: a factory it installed before failing lives on in the registry, so its
        // code must stay loaded.
        _state = Failed;
        _error = QStringLiteral("Initialize failed");
        keepLoaded();
        return false;
    }
    return true;
}

void DaxPluginItem::close()
{
    // The handle is null after a failed open, an earlier close or keepLoaded(), which makes a
    // second call harmless.
    if (_handle) {
        dlclose(_handle);
        _handle = nullptr;
    }
}

void DaxPluginItem::keepLoaded()
{
    // Forgetting the handle without dlclose() leaves the loader's reference in place, so the later
    // close() in the destructor does not unload the code.
    _handle = nullptr;
}

void DaxPluginItem::setError(const QString& text)
{
    _state = Failed;
    _error = text;
    close();
}
