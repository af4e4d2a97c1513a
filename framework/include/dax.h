// The framework's entry point and process-wide services: start-up, the frame-buffer pool front, the
// engine registries and small operating-system helpers.
#pragma once

#include "daxid.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

class DaxMemoryPool;
class DaxPluginInterface;
class DaxStreamEngine;
class DaxStreamFactory;
class DaxVideoDeviceEngine;
class DaxVideoDeviceFactory;
class QObject;

class Dax
{
public:
    Dax() = delete;

    enum InitFlag : int { CreatePool = 1 };

    // Once per process: the pool (flag bit 0), the built-in ids, the meta types, the plug-ins from
    // "${ORIGIN}/../lib/plugins/libdax". Later calls do nothing.
    static void init(int flags);
    // The same with the plug-ins from another directory ("${ORIGIN}" stands for the program's own).
    static void init(int flags, const QString& pluginPath);
    // Whether the loader prefers "_dbg.so" twins of the plug-ins.
    static bool isBuiltInDebug();
    // The plug-in loader made by init, null before.
    static DaxPluginInterface* plugins();

    // The framework pool; null before it was created or when the framework runs without one.
    static DaxMemoryPool* pool();
    // From the pool, else a 4096-aligned heap block; null on failure.
    static void* poolAllocate(quint64 size);
    static void poolFree(void* p);
    // Grows the pool to hold size bytes at once (allocate and free); nothing without a pool.
    static void poolReserve(quint64 size);

    // Factories are not owned; installing one twice lists it twice, removing removes every entry.
    static void installVideoDeviceFactory(DaxVideoDeviceFactory* factory);
    static void removeVideoDeviceFactory(DaxVideoDeviceFactory* factory);
    static void installStreamFactory(DaxStreamFactory* factory);
    static void removeStreamFactory(DaxStreamFactory* factory);

    // The calling thread's kernel name.
    static void setCurrentThreadName(const QString& name);
    // SCHED_FIFO when realtime, else SCHED_OTHER; a negative priority means the maximum; clamped.
    static void setCurrentThreadPriority(bool realtime, int priority);
    // One 32-bit word of physical memory through "/dev/mem" (under $ZEL_SYSROOT when set).
    static bool readMem32(unsigned int address, unsigned int* value);
    static bool writeMem32(unsigned int address, unsigned int value);
    // "MemTotal:" of /proc/meminfo in bytes, 0 when it cannot be read.
    static quint64 totalSystemMemorySize();
    // The kernel's out-of-memory adjustment of this process (oom_adj, else oom_score_adj scaled).
    static bool setOOMAdjust(int value);
};

// The first installed factory that accepts the name creates the engine; null when none does.
DaxVideoDeviceEngine* daxVideoDeviceEngineCreate(const QString& name);
// The first installed factory that can provide the type creates the engine (no parent); null when none.
DaxStreamEngine* daxStreamEngineCreate(const DaxId& type);
// The first factory whose descHint is a valid id creates an engine of that type; null when none.
DaxStreamEngine* daxStreamEngineCreateForDesc(const QVariant& desc, QObject* parent);
