#include "engine.h"

#include "daxlog.h"
#include "daxlogstream.h"

#include "movfile/movfilelog.h"

#include <unistd.h>

namespace stm_movie {

namespace {
constexpr char kLogSource[] = "engine";

// The movie-file library's lines ("<path>: create failed: ...") go to the unit's log.
void movfileLine(movfile::LogLevel level, const char* line)
{
    daxLogOutput(
        level == movfile::LogLevel::Error ? DaxLogError : DaxLogWarning, "movfile", __LINE__, "%s\n", line);
}
} // namespace

Engine::Engine(QObject* parent)
    : DaxStreamEngine(parent)
{
    movfile::setLogHandler(&movfileLine);
    _proResParser.Initialize();
}

DaxError Engine::fileError() const
{
    const int error = _streaming.GetFileError();
    return error != 0 ? DaxError::fromErrno(error) : DaxError(DaxError::Invalid);
}

// The framework's close task runs close() before the engine is deleted.
Engine::~Engine() = default;

DaxError Engine::open(const QVariant& desc, int mode, DaxStreamInfo& info)
{
    if (desc.typeId() != QMetaType::QString) {
        daxLogOutput(DaxLogError, kLogSource, __LINE__, "Stream descriptor isn't a string\n");
        return DaxError::Invalid;
    }
    _path = desc.toString();

    DaxError result;
    switch (mode) {
    case Read:
        result = openForRead(_path, info);
        break;
    case Write:
        result = openForWrite(_path, info);
        break;
    default:
        return DaxError::NotSupported;
    }
    if (result.isOk())
        _mode = mode;
    return result;
}

void Engine::close()
{
    if (_mode == Write && _movieOpen) {
        // Sound held back while a video chunk was open is stored too.
        while (!_audioQueue.isEmpty())
            drainAudioQueue(-1);
        writeRemainingAudio();
        const bool flushed = _streaming.FlushToDisk();
        const bool closed = _streaming.Close();
        _movieOpen = false;
        // A movie cut short by a failed write (the medium is full) is finished with what reached the
        // medium; the failed writes were logged as they happened.
        if (!closed && !_streaming.WasCutShort()) {
            DaxLogStream(kLogSource, __LINE__, DaxLogError, DaxLog::defaultLog())
                << QStringLiteral("%1: finishing the movie failed").arg(_path);
        } else if (!flushed && closed) {
            DaxLogStream(kLogSource, __LINE__, DaxLogError, DaxLog::defaultLog())
                << QStringLiteral("%1: flush to disk failed").arg(_path);
        }
    } else {
        _streaming.Close();
    }
    if (_rawAudioFd != -1) {
        ::close(_rawAudioFd);
        _rawAudioFd = -1;
    }
}

DaxError Engine::flush()
{
    if (_mode == Write && _movieOpen && !_streaming.FlushToDisk()) {
        DaxLogStream(kLogSource, __LINE__, DaxLogError, DaxLog::defaultLog())
            << QStringLiteral("%1: flush to disk failed").arg(_path);
        return DaxError::Invalid;
    }
    return DaxError::Ok;
}

} // namespace stm_movie
