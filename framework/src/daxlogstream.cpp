// Stream-style log statements.
#include "daxlogstream.h"

#include <QIODevice>

// Collects streamed values in a string and sends them as one newline-terminated record on
// endline() or destruction; without a log, nothing is sent.
DaxLogStream::DaxLogStream(const char* file, int line, int level, DaxLog* log)
    : _log(log)
    , _file(QString::fromUtf8(file))
    , _line(line)
    , _level(level)
{
    setString(&_text, QIODevice::ReadWrite);
}

DaxLogStream::~DaxLogStream()
{
    endline();
}

void DaxLogStream::endline()
{
    if (!_log)
        return;
    flush();
    _text += QLatin1Char('\n');
    _log->output(_level, _file, _line, _text);
    _text.clear();
    seek(0);
}
