// The playlist engine: one entry engine open at a time, created through the stream registry.
#include "daxplaylistengine.h"

#include "dax.h"
#include "daxlog.h"

// Plays a playlist as one continuous stream. open() checks the total length and opens entry 0;
// read() then turns each frame number into an entry and an offset, switches entry engines when the
// entry differs from _currentEntry, and reads from the engine in _entryEngine. Only reading is
// supported.
DaxPlayListEngine::DaxPlayListEngine(QObject* parent)
    : DaxStreamEngine(parent)
{
}

DaxPlayListEngine::~DaxPlayListEngine()
{
    close();
}

DaxError DaxPlayListEngine::open(const QVariant& desc, int mode, DaxStreamInfo& info)
{
    if (mode != Read) {
        daxLogOutput(DaxLogError, "daxplaylistengine", __LINE__,
            "Open mode %d invalid.  Can only open playlist in ReadOnly\n", mode);
        return DaxError::Invalid;
    }
    const DaxPlayList playlist = desc.value<DaxPlayList>();
    const qint64 total = playlist.totalLength();
    if (total > DaxPlayList::MaxLength) {
        daxLogOutput(DaxLogError, "daxplaylistengine", __LINE__,
            "Playlist of %lld frames is longer than a stream can play (%lld)\n", total,
            DaxPlayList::MaxLength);
        return DaxError::Invalid;
    }
    _playlist = playlist;
    // The narrowing loses nothing, as longer totals were refused above.
    _length = int(total);
    if (_length == 0) {
        daxLogOutput(DaxLogError, "daxplaylistengine", __LINE__, "Playlist is empty\n");
        return DaxError::Invalid;
    }
    if (!entryOpen(0))
        return DaxError::Invalid;
    // The stream is described by entry 0; only the length is replaced, with that of the whole
    // list.
    info = _entryInfo;
    info.setLength(_length);
    return DaxError::Ok;
}

void DaxPlayListEngine::close()
{
    entryClose();
}

DaxError DaxPlayListEngine::read(int frame, DaxFrame& out)
{
    const DaxPlayListIndex index = _playlist.indexOfFrameNumber(frame);
    if (!index.isValid())
        return DaxError::Invalid;
    // Entries that compare equal play across the seam without a reopen.
    if (index.entry() != _currentEntry)
        entryOpen(index.entryIndex());
    // Null when entryOpen() failed, which is why its result need not be tested above.
    if (!_entryEngine)
        return DaxError::Invalid;
    const DaxError result = _entryEngine->read(index.offset(), out);
    if (result.isOk())
        out.meta().insert(DaxId(DaxIdPlayListIndex), QVariant::fromValue(index));
    return result;
}

DaxError DaxPlayListEngine::write(int, const DaxFrame&)
{
    return DaxError::NotSupported;
}

DaxError DaxPlayListEngine::flush()
{
    return DaxError::Ok;
}

bool DaxPlayListEngine::entryOpen(int index)
{
    // The old engine goes first, so two entries are never open together.
    entryClose();
    _currentEntry = _playlist.at(index);
    if (!_currentEntry.isValid()) {
        daxLogOutput(DaxLogError, "daxplaylistengine", __LINE__, "Entry %d is invalid\n", index);
        return false;
    }
    _entryEngine = daxStreamEngineCreateForDesc(_currentEntry.desc(), this);
    if (!_entryEngine) {
        daxLogOutput(
            DaxLogError, "daxplaylistengine", __LINE__, "Engine create failed for entry %d\n", index);
        return false;
    }
    // Cleared so that nothing from the previous entry's stream remains.
    _entryInfo = DaxStreamInfo();
    const DaxError result = _entryEngine->open(_currentEntry.desc(), Read, _entryInfo);
    if (result.isError()) {
        daxLogOutput(DaxLogError, "daxplaylistengine", __LINE__, "Open failed with %d for entry %d\n",
            result.value(), index);
        // The engine did not open, so it is deleted without a close(), and the null pointer tells
        // read() and entryClose() that there is none.
        delete _entryEngine;
        _entryEngine = nullptr;
        return false;
    }
    return true;
}

void DaxPlayListEngine::entryClose()
{
    // Makes repeated calls harmless, such as close() followed by the destructor.
    if (!_entryEngine)
        return;
    _entryEngine->close();
    delete _entryEngine;
    _entryEngine = nullptr;
}
