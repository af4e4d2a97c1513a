// Stream-style log statements: a temporary that writes one record when it dies.
#pragma once

#include "daxlog.h"

#include <QTextStream>

// DaxLogStream("vtrobject", __LINE__, DaxLogInfo, DaxLog::defaultLog()) << "frames: " << n;
class DaxLogStream : public QTextStream
{
public:
    DaxLogStream(const char* file, int line, int level, DaxLog* log);
    ~DaxLogStream() override;

    // Sends the buffer with a trailing "\n" to the log and clears it; nothing when the log is null.
    void endline();

private:
    DaxLog* _log;
    QString _file;
    int _line;
    int _level;
    QString _text;
};
