// The log writer thread: formats queued records and sends them to the display, file or syslog.
#include "daxlog_p.h"

#include <QDateTime>
#include <QFileInfo>

#include <sys/prctl.h>
#include <syslog.h>

#include <cstdio>

namespace {

struct LevelStyle
{
    const char* letter;
    const char* colour;
    int priority;
};

// clang-format off
constexpr LevelStyle levelStyles[] = {
    {"C", "\x1b[7;31m", LOG_CRIT},
    {"E", "\x1b[1;31m", LOG_ERR},
    {"W", "\x1b[1;33m", LOG_WARNING},
    {"I", "\x1b[0;37m", LOG_INFO},
    {"D", "\x1b[1;36m", LOG_DEBUG},
};
// clang-format on

const char* const colourReset = "\x1b[0m";

// Any level outside 0..3 is written like debug.
const LevelStyle& styleOf(int level)
{
    return levelStyles[(level >= 0 && level <= 3) ? level : 4];
}

} // namespace

DaxLogPrivate::DaxLogPrivate()
{
    // Qt's time zone and locale statics must outlive a logger that is itself a static: the lines
    // drained at exit still need them. Touching them here makes them older, so they die later.
    DaxLogLine warmUp;
    warmUp.time = QDateTime::currentMSecsSinceEpoch();
    (void)(timeText(warmUp) + header(warmUp)).toLocal8Bit();
    moveToThread(this);
    start(QThread::InheritPriority);
}

bool DaxLogPrivate::shutdown()
{
    _running = false;
    _wake.release(1000);
    // The thread stops after the record in hand. Nothing it uses may go while it runs, so a record slow to
    // write (a stalled destination) is waited for past the bound, with a word on standard error.
    const bool inTime = wait(QDeadlineTimer(2000));
    if (!inTime) {
        fputs("DaxLogPrivate thread wait failed!\n", stderr);
        wait();
    }
    // What the thread left is written here, in queue order: the last records before exit explain it.
    while (!_queue.isEmpty())
        process(_queue.pop());
    _stream.setDevice(nullptr);
    _file.reset();
    return inTime;
}

void DaxLogPrivate::log(DaxLogLine* line)
{
    _queue.push(line);
    _wake.release();
}

void DaxLogPrivate::setOutputFile(QString fname)
{
    auto* line = new DaxLogLine;
    line->time = QDateTime::currentMSecsSinceEpoch();
    line->kind = DaxLogLine::OpenFile;
    line->file = fname;
    log(line);
}

void DaxLogPrivate::run()
{
    prctl(PR_SET_NAME, "DaxLog", 0, 0, 0);
    while (_running) {
        _wake.tryAcquire(1, 250);
        while (_running && !_queue.isEmpty())
            process(_queue.pop());
    }
    // Stopped at a record boundary: shutdown() writes the rest and closes the file.
}

void DaxLogPrivate::process(DaxLogLine* line)
{
    if (line->kind == DaxLogLine::OpenFile)
        open(*line);
    else
        write(*line);
    delete line;
}

void DaxLogPrivate::open(const DaxLogLine& line)
{
    _stream.setDevice(nullptr);
    _file.reset();
    auto file = std::make_unique<QFile>(line.file);
    // Files are appended to; a device ("/dev/null", a terminal) has no end to seek to.
    const QFileInfo info(line.file);
    const QIODevice::OpenMode mode
        = info.exists() && !info.isFile() ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Append;
    if (file->open(mode))
        _file = std::move(file);
    _stream.setDevice(_file.get());
}

QString DaxLogPrivate::timeText(const DaxLogLine& line)
{
    return QDateTime::fromMSecsSinceEpoch(line.time).toString(QStringLiteral("MMM dd hh:mm:ss.zzz"));
}

QString DaxLogPrivate::header(const DaxLogLine& line)
{
    QString location;
    if (line.line != 0)
        location = QStringLiteral(" [%1:%2]").arg(line.file).arg(line.line);
    return QStringLiteral("%1 %2[%3]%4:")
        .arg(QLatin1String(styleOf(line.level).letter), QString(), QString::number(line.threadId), location);
}

void DaxLogPrivate::write(const DaxLogLine& line)
{
    const LevelStyle& style = styleOf(line.level);
    const QString time = timeText(line);
    const QString head = header(line);
    if (line.display) {
        fprintf(stdout, "%s %s %s%s%s", time.toLocal8Bit().constData(), head.toLocal8Bit().constData(),
            style.colour, line.text.toLocal8Bit().constData(), colourReset);
        fflush(stdout);
    }
    if (!_file) {
        syslog(style.priority, "%s %s", head.toUtf8().constData(), line.text.toUtf8().constData());
        return;
    }
    _stream << time << ' ' << head << ' ' << line.text;
    _stream.flush();
}
