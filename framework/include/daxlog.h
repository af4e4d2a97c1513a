// The process-wide logger: callers queue records, the writer thread "DaxLog" writes them.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class DaxLogPrivate;

// Levels: 0 critical "C", 1 error "E", 2 warning "W", 3 information "I", 4 debug "D".
enum DaxLogLevel : int {
    DaxLogCritical = 0,
    DaxLogError = 1,
    DaxLogWarning = 2,
    DaxLogInfo = 3,
    DaxLogDebug = 4,
};

class DaxLog : public QObject
{
    Q_OBJECT

public:
    explicit DaxLog(QObject* parent = nullptr);
    // Opens the given log file as the first command of the writer.
    explicit DaxLog(const QString& fileName, QObject* parent = nullptr);
    // Writes what is still queued, within a bounded wait for the writer.
    ~DaxLog() override;

    // The one process-wide instance, created on first use and destroyed at exit.
    static DaxLog* defaultLog();

    int getLevel() const { return _level.load(std::memory_order_relaxed); }
    bool getDisplay() const { return _display.load(std::memory_order_relaxed); }
    // Whether a record of this level would be accepted.
    bool accepts(int level) const { return level <= getLevel(); }

public slots:
    void crit(QString msg);
    void err(QString msg);
    void warn(QString msg);
    void info(QString msg);
    void debug(QString msg);
    // Queues one record when its level is not above the current level. Line 0 means no location.
    void output(int level, QString file, int line, QString msg);
    // "$ORIGIN" in the path stands for the directory of the running executable.
    // The file is opened by the writer, between the records queued before and after this call.
    void setOutputFile(QString fname);
    void setLevel(int level);
    void setDisplay(bool val);

private:
    DaxLogPrivate* _writer;
    std::atomic<int> _level {DaxLogInfo};
    std::atomic<bool> _display {false};
};

// printf-style record on the default log; the text is cut to 511 bytes. A record above the current
// level costs no formatting. Call sites pass their source's base name and line and end with "\n".
void daxLogOutput(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void daxLogOutput(int level, const QString& file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void daxLogOpenFile(const QString& path);
void daxLogOpenDisplay();
void daxLogSetLevel(int level);
int daxLogGetLevel();
