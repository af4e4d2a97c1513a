// The logger front: level filter, record stamping and the process-wide helpers.
#include "daxlog.h"

#include "dax_p.h"
#include "daxlog_p.h"

#include <QDateTime>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

// Stamps each accepted message with its level, source position, thread and time, then hands it to
// a writer thread that does the formatting and output. The free functions go through one
// process-wide logger, built on first use, and test the level before they format anything. Level
// and display are atomics, so they can change while other threads log. A change of output file
// travels through the writer's queue instead, so it takes effect in order with the records around
// it.
DaxLog::DaxLog(QObject* parent)
    : QObject(parent)
    , _writer(new DaxLogPrivate)
{
}

DaxLog::DaxLog(const QString& fileName, QObject* parent)
    : DaxLog(parent)
{
    setOutputFile(fileName);
}

DaxLog::~DaxLog()
{
    // The writer's thread uses the object until it has ended, and the drain of its queue needs it
    // too, so this comes before the delete.
    _writer->shutdown();
    delete _writer;
}

DaxLog* DaxLog::defaultLog()
{
    static DaxLog log;
    return &log;
}

void DaxLog::crit(QString msg)
{
    output(DaxLogCritical, QString(), 0, msg);
}

void DaxLog::err(QString msg)
{
    output(DaxLogError, QString(), 0, msg);
}

void DaxLog::warn(QString msg)
{
    output(DaxLogWarning, QString(), 0, msg);
}

void DaxLog::info(QString msg)
{
    output(DaxLogInfo, QString(), 0, msg);
}

void DaxLog::debug(QString msg)
{
    output(DaxLogDebug, QString(), 0, msg);
}

void DaxLog::output(int level, QString file, int line, QString msg)
{
    if (!accepts(level))
        return;
    // Ownership passes to the writer, which deletes the record once written. The display flag is
    // copied here, so a later setDisplay() leaves records already queued as they were.
    auto* record = new DaxLogLine;
    record->display = getDisplay();
    record->level = level;
    record->line = line;
    record->threadId = int(gettid());
    record->time = QDateTime::currentMSecsSinceEpoch();
    record->file = std::move(file);
    record->text = std::move(msg);
    _writer->log(record);
}

void DaxLog::setOutputFile(QString fname)
{
    fname.replace(QStringLiteral("$ORIGIN"), daxExecutableDir());
    _writer->setOutputFile(fname);
}

void DaxLog::setLevel(int level)
{
    _level.store(level, std::memory_order_relaxed);
}

void DaxLog::setDisplay(bool val)
{
    _display.store(val, std::memory_order_relaxed);
}

namespace {

void vlogOutput(int level, const QString& file, int line, const char* format, va_list args)
{
    char text[512];
    // At most 511 bytes and the terminator fit: longer text is cut, and a newline at its end is
    // lost with the tail.
    vsnprintf(text, sizeof(text), format, args);
    DaxLog::defaultLog()->output(level, file, line, QString::fromUtf8(text));
}

} // namespace

void daxLogOutput(int level, const char* file, int line, const char* format, ...)
{
    DaxLog* log = DaxLog::defaultLog();
    if (!log->accepts(level))
        return;
    va_list args;
    va_start(args, format);
    vlogOutput(level, QString::fromUtf8(file), line, format, args);
    va_end(args);
}

void daxLogOutput(int level, const QString& file, int line, const char* format, ...)
{
    DaxLog* log = DaxLog::defaultLog();
    if (!log->accepts(level))
        return;
    va_list args;
    va_start(args, format);
    vlogOutput(level, file, line, format, args);
    va_end(args);
}

void daxLogOpenFile(const QString& path)
{
    DaxLog::defaultLog()->setOutputFile(path);
}

void daxLogOpenDisplay()
{
    DaxLog::defaultLog()->setDisplay(true);
}

void daxLogSetLevel(int level)
{
    DaxLog::defaultLog()->setLevel(level);
}

int daxLogGetLevel()
{
    return DaxLog::defaultLog()->getLevel();
}
