// The framework's entry point and process-wide services.
#include "dax.h"

#include "dax_p.h"
#include "daxalarm.h"
#include "daxerror.h"
#include "daxframe.h"
#include "daximagelut.h"
#include "daxlog.h"
#include "daxmemorypool.h"
#include "daxmetadata.h"
#include "daxplaylist.h"
#include "daxplaylistengine.h"
#include "daxplugininterface.h"
#include "daxstreamengine.h"
#include "daxstreamfactory.h"
#include "daxstreaminfo.h"
#include "daxtimecode.h"
#include "daxtimestamp.h"
#include "daxvbiinfo.h"
#include "daxvideodeviceengine.h"
#include "daxvideodevicefactory.h"
#include "daxvideodevicesetup.h"
#include "daxvideorefstate.h"
#include "daxvideostate.h"
#include "zel/hw/memwindow.h"
#include "zel/sysroot.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaType>
#include <QTextStream>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Process-wide state behind the Dax functions. Dax::init fills the first three variables once,
// without a lock, so it has to finish before other threads rely on them. Allocation goes through
// the pool when one is set and through the C library otherwise. Plug-ins add factories to the two
// lists, and the create functions search those lists for the first one that takes the request.
bool _initialized = false;
int _flags = 0;
DaxPluginInterface* _plugins = nullptr;
// Atomic because allocating threads read it without the mutex. Replacing the pool while blocks are
// in use would send them back to an allocator they did not come from.
std::atomic<DaxMemoryPool*> _pool {nullptr};

// Guards both factory lists and stays held while a factory is asked and creates its engine. It is
// not recursive, so a factory must not install, remove or create through these functions from
// inside such a call.
std::mutex _mutex;
QList<DaxVideoDeviceFactory*> _videoDeviceFactoryList;
QList<DaxStreamFactory*> _streamFactoryList;

void* __aligned_malloc(void** out, size_t alignment, size_t bytes)
{
    // The alignment must be a power of two and a multiple of the pointer size. On failure the
    // output is set to null here, because posix_memalign need not do so.
    if (posix_memalign(out, alignment, bytes) != 0)
        *out = nullptr;
    return *out;
}

void __aligned_free(void* p)
{
    if (p)
        std::free(p);
}

template <typename T> void registerType(const char* name)
{
    qRegisterMetaType<T>(name);
}

// Maps the word of the memory window at address and runs access on it.
template <typename Access> bool withMem32(unsigned int address, Access access)
{
    // Rounds down to the word boundary: address 0x1003 maps the four bytes at 0x1000.
    zel::hw::MemWindow window(address & ~3u, 4);
    if (window.failure() == zel::hw::MemWindow::Failure::Open) {
        fprintf(stderr, "%s\nFailed to open /dev/mem\n", window.error().c_str());
        return false;
    }
    if (!window.valid()) {
        fputs("mmap failed\n", stderr);
        return false;
    }
    // Volatile makes the compiler carry out the access as written, which matters for device
    // registers. The pointer must not outlive the window, so it is used only inside this call.
    access(reinterpret_cast<volatile unsigned int*>(window.data()));
    return true;
}

bool writeText(const std::string& path, const QByteArray& text)
{
    // Without O_CREAT a missing file is a failure, which setOOMAdjust needs to notice that oom_adj
    // does not exist.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The text goes out in a single write, and a short write counts as failure.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace

void daxSetPool(DaxMemoryPool* pool)
{
    // The pool held before is not deleted.
    _pool = pool;
}

QString daxExecutableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before an application object exists, the link to the running binary is resolved and its last
    // part dropped: /opt/x/bin/app gives /opt/x/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

void Dax::init(int flags)
{
    init(flags, QStringLiteral("${ORIGIN}/../lib/plugins/libdax"));
}

void Dax::init(int flags, const QString& pluginPath)
{
    if (_initialized)
        return;
    // Set before the work begins, so an init call made by a plug-in during loading returns at
    // once. Later calls return too, and their flags and path are ignored.
    _initialized = true;
    _flags = flags;
    if (flags & CreatePool)
        daxSetPool(new DaxMemoryPool(512, 0));
    DaxId::registerBuiltins();
    registerType<DaxError>("DaxError");
    registerType<DaxFrame>("DaxFrame");
    registerType<DaxTimeStamp>("DaxTimeStamp");
    registerType<DaxId>("DaxId");
    registerType<DaxVideoState>("DaxVideoState");
    registerType<DaxVideoDeviceSetup>("DaxVideoDeviceSetup");
    registerType<DaxTimecode>("DaxTimecode");
    registerType<DaxImageLut>("DaxImageLut");
    registerType<DaxVbiInfo>("DaxVbiInfo");
    registerType<DaxPlayList>("DaxPlayList");
    registerType<DaxPlayListIndex>("DaxPlayListIndex");
    registerType<DaxStreamInfo>("DaxStreamInfo");
    registerType<DaxMetadataHash>("DaxMetadataHash");
    registerType<DaxAlarm>("DaxAlarm");
    registerType<DaxVideoRefState>("DaxVideoRefState");
    // Plug-ins come last so that the pool, the ids and the meta types are in place when their code
    // runs. The pointer is stored before init, so plugins() already answers during loading.
    _plugins = new DaxPluginInterface(1, pluginPath);
    _plugins->init();
    daxLogOutput(
        DaxLogInfo, "dax", __LINE__, "libdax: %s, flags: 0x%08X\n", "1.0 (" __DATE__ ")", unsigned(flags));
}

bool Dax::isBuiltInDebug()
{
    return true;
}

DaxPluginInterface* Dax::plugins()
{
    return _plugins;
}

DaxMemoryPool* Dax::pool()
{
    return _pool;
}

void* Dax::poolAllocate(quint64 size)
{
    // Reads the pointer once, so the test and the call use the same pool. The fallback gives
    // page-aligned memory, or null on failure.
    if (DaxMemoryPool* pool = _pool)
        return pool->allocate(size);
    void* p = nullptr;
    return __aligned_malloc(&p, DaxMemoryPool::pageSize, size);
}

void Dax::poolFree(void* p)
{
    if (DaxMemoryPool* pool = _pool)
        pool->free(p);
    else
        __aligned_free(p);
}

// Allocates a block and gives it straight back to the pool; without a pool it does nothing.
void Dax::poolReserve(quint64 size)
{
    if (DaxMemoryPool* pool = _pool)
        pool->free(pool->allocate(size));
}

void Dax::installVideoDeviceFactory(DaxVideoDeviceFactory* factory)
{
    std::lock_guard lock(_mutex);
    // Only the pointer is kept, so the factory has to stay alive until it is removed.
    _videoDeviceFactoryList.append(factory);
}

void Dax::removeVideoDeviceFactory(DaxVideoDeviceFactory* factory)
{
    std::lock_guard lock(_mutex);
    // Drops every entry of this factory but does not delete it. Creation holds the same lock, so
    // once this returns no create call from here is still running in it.
    _videoDeviceFactoryList.removeAll(factory);
}

void Dax::installStreamFactory(DaxStreamFactory* factory)
{
    std::lock_guard lock(_mutex);
    _streamFactoryList.append(factory);
}

void Dax::removeStreamFactory(DaxStreamFactory* factory)
{
    std::lock_guard lock(_mutex);
    _streamFactoryList.removeAll(factory);
}

DaxVideoDeviceEngine* daxVideoDeviceEngineCreate(const QString& name)
{
    std::lock_guard lock(_mutex);
    for (DaxVideoDeviceFactory* factory : std::as_const(_videoDeviceFactoryList)) {
        // The earliest installed factory that accepts the name decides: if its create returns
        // null, no later one is asked.
        if (factory->canAccept(name))
            return factory->create(name);
    }
    return nullptr;
}

DaxStreamEngine* daxStreamEngineCreate(const DaxId& type)
{
    std::lock_guard lock(_mutex);
    for (DaxStreamFactory* factory : std::as_const(_streamFactoryList)) {
        if (factory->canProvide(type))
            return factory->create(type, nullptr);
    }
    return nullptr;
}

DaxStreamEngine* daxStreamEngineCreateForDesc(const QVariant& desc, QObject* parent)
{
    // A playlist descriptor is served by the framework's own playlist engine, no factory asked.
    if (desc.metaType() == QMetaType::fromType<DaxPlayList>())
        return new DaxPlayListEngine(parent);
    std::lock_guard lock(_mutex);
    for (DaxStreamFactory* factory : std::as_const(_streamFactoryList)) {
        // The hint both tells whether the factory takes the descriptor and names the stream type
        // to create.
        const DaxId hint = factory->descHint(desc);
        if (hint.isValid())
            return factory->create(hint, parent);
    }
    return nullptr;
}

void Dax::setCurrentThreadName(const QString& name)
{
    // Linux keeps at most 15 bytes of the name and cuts off the rest.
    prctl(PR_SET_NAME, name.toLocal8Bit().constData(), 0, 0, 0);
}

void Dax::setCurrentThreadPriority(bool realtime, int priority)
{
    const int policy = realtime ? SCHED_FIFO : SCHED_OTHER;
    const int minimum = sched_get_priority_min(policy);
    const int maximum = sched_get_priority_max(policy);
    if (priority < 0)
        priority = maximum;
    // A negative priority has become the maximum by now. With the Linux realtime range of 1 to 99,
    // 150 gives 99 and 0 gives 1; the normal policy has only 0.
    priority = qBound(minimum, priority, maximum);
    sched_param param {};
    param.sched_priority = priority;
    const char* label = realtime ? "realtime" : "normal";
    // The error number is the return value, not errno. A refusal, common for realtime without the
    // privilege, is only logged and the thread keeps its old scheduling.
    const int result = pthread_setschedparam(pthread_self(), policy, &param);
    if (result != 0)
        daxLogOutput(DaxLogError, "dax", __LINE__, "Failed to set thread %s priority to %d: %s\n", label,
            priority, strerror(result));
    else
        daxLogOutput(DaxLogInfo, "dax", __LINE__, "Set thread %s priority to %d\n", label, priority);
}

bool Dax::readMem32(unsigned int address, unsigned int* value)
{
    // On failure the caller's value is left untouched.
    return withMem32(address, [value](volatile unsigned int* word) { *value = *word; });
}

bool Dax::writeMem32(unsigned int address, unsigned int value)
{
    return withMem32(address, [value](volatile unsigned int* word) { *word = value; });
}

quint64 Dax::totalSystemMemorySize()
{
    const QString path = QString::fromStdString(zel::sysPath("/proc/meminfo"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        daxLogOutput(DaxLogError, "dax", __LINE__, "%s\n",
            qPrintable(QStringLiteral("Failed to open '%1'").arg(path)));
        return 0;
    }
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        // Collapsing the padding makes number and unit fields 1 and 2: "MemTotal: 16384 kB" gives
        // 16384, shifted by 10 to 16777216 bytes. A number with an unknown unit is returned
        // unscaled.
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.value(0) != QLatin1String("MemTotal:"))
            continue;
        bool ok = false;
        quint64 value = fields.value(1).toULongLong(&ok);
        if (!ok)
            value = 0;
        const QString unit = fields.value(2).toLower();
        if (unit == QLatin1String("kb"))
            value <<= 10;
        else if (unit == QLatin1String("mb"))
            value <<= 20;
        else if (unit == QLatin1String("gb"))
            value <<= 30;
        return value;
    }
    return 0;
}

bool Dax::setOOMAdjust(int value)
{
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    if (writeText(zel::sysPath(QStringLiteral("/proc/%1/oom_adj").arg(getpid()).toStdString()), text))
        return true;
    // Kernels without oom_adj take oom_score_adj, on a scale of 1000 where oom_adj had 17.
    const int scaled = value <= -17 ? -1000 : value >= 15 ? 1000 : value * 1000 / 17;
    // For example 8 becomes 470 and -5 becomes -294. The ends are pinned because 15 would
    // otherwise give only 882.
    snprintf(text, sizeof(text), "%d", scaled);
    return writeText(zel::sysPath("/proc/self/oom_score_adj"), text);
}
