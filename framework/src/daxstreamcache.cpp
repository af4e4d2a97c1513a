// The stream cache: read-ahead in playback, write-behind in recording, frame numbers stepped by a
// speed so one cache serves every play direction and shuttle rate.
#include "daxstreamcache.h"

#include "daxlog.h"
#include "daxstream.h"

#include <climits>

namespace {

// A position as a frame number: truncated toward zero, clamped to the 32-bit range.
int frameNumber(double position)
{
    // The clamps come first because converting an out-of-range double to int is undefined. At
    // speed 0.5 the positions 0, 0.5 and 1 give frames 0, 0 and 1.
    if (position >= double(INT_MAX))
        return INT_MAX;
    if (position <= double(INT_MIN))
        return INT_MIN;
    return int(position);
}

void checkConnect(bool connected, const char* text)
{
    if (!connected)
        daxLogOutput(DaxLogWarning, "daxstreamcache", __LINE__, "FAILED: %s\n", text);
}

} // namespace

DaxStreamCache::DaxStreamCache(QObject* parent)
    : QObject(parent)
{
}

DaxStreamCache::~DaxStreamCache() = default;

// Sends as many requests as the limits allow. Three positions move by the speed: _request as
// frames are asked for, _expected as replies are accepted, and _position as the user takes or
// supplies frames. _pending counts the requests still unanswered.
void DaxStreamCache::engage()
{
    if (_pending >= _maxPending || !_stream || _stream->isClosing())
        return;
    if (_stream->mode() == DaxStream::Read) {
        // Fullness looks at arrived frames alone, so requests under way come on top: with a size
        // of 8 and 4 pending allowed, 7 cached frames can still grow to 11.
        while (_pending < _maxPending && !cacheIsFull()) {
            _stream->read(frameNumber(_request), nullptr);
            _request += _speed;
            ++_pending;
        }
    } else if (_stream->mode() == DaxStream::Write) {
        // In write mode the queue holds the user's frames that have not yet been handed to the
        // stream.
        while (_pending < _maxPending && !_frames.isEmpty()) {
            _stream->write(frameNumber(_request), _frames.takeFirst(), nullptr);
            _request += _speed;
            ++_pending;
        }
    }
}

void DaxStreamCache::readIsDone(int pos, const DaxFrame& frame, const DaxError& err, void*)
{
    if (_pending > 0) {
        --_pending;
        // Replies to requests made before a seek or clear still arrive and lower the count, but
        // their number no longer fits: with 100 expected, a late frame 12 is dropped.
        if (pos == frameNumber(_expected)) {
            _frames.append(frame);
            _expected += _speed;
            // The frame stays in the queue in order; the failure is reported besides, unless the
            // read lay beyond the stream's ends, where reading ahead is bound to fail.
            if (err.isError() && insideStream(pos))
                emit error(pos, err);
            emit ready();
        }
    }
    engage();
}

void DaxStreamCache::writeIsDone(int pos, const DaxError& err, void*)
{
    if (_pending > 0) {
        --_pending;
        if (pos == frameNumber(_expected)) {
            _expected += _speed;
            if (err.isError())
                emit error(pos, err);
            // Here the signal means room for another frame, while in read mode it announces an
            // arrived one.
            if (!cacheIsFull())
                emit ready();
        }
    }
    engage();
}

// An empty cache gives a default frame and leaves the position alone; otherwise the freed slot is
// refilled at once.
DaxFrame DaxStreamCache::read()
{
    if (_frames.isEmpty())
        return DaxFrame();
    DaxFrame frame = _frames.takeFirst();
    _position += _speed;
    engage();
    return frame;
}

DaxFrame DaxStreamCache::peek() const
{
    return _frames.isEmpty() ? DaxFrame() : _frames.first();
}

// Accepts the frame even when the cache is full; the caller paces itself by cacheIsFull() and
// ready().
void DaxStreamCache::write(const DaxFrame& frame)
{
    _frames.append(frame);
    _position += _speed;
    engage();
}

// Restarts requests and expectations at the user's position and drops cached frames, including
// unsent ones in write mode. _pending is kept because the outstanding replies will still come.
void DaxStreamCache::clear()
{
    _frames.clear();
    _expected = _position;
    _request = _position;
    engage();
}

void DaxStreamCache::reset()
{
    seekToFirstFrame();
}

void DaxStreamCache::setSpeed(double val)
{
    if (val == _speed)
        return;
    // Cached frames were fetched with the old step. From position 10, a change from 1 to 2 makes
    // the next requests 10, 12 and 14.
    _speed = val;
    clear();
}

void DaxStreamCache::setCacheSize(int val)
{
    _cacheSize = val;
}

void DaxStreamCache::setMaxPending(int val)
{
    if (val <= 0 || val == _maxPending)
        return;
    _maxPending = val;
    engage();
}

// Raises the pending limit for a single engage() so that queued frames go out at once in write
// mode. With 2 pending and a count of 3 the limit is 5, which admits three more; a count of 0
// means all cached frames.
void DaxStreamCache::pushCachedToPending(int count)
{
    if (_frames.isEmpty())
        return;
    if (count == 0)
        count = int(_frames.size());
    const int saved = _maxPending;
    _maxPending = _pending + count;
    engage();
    _maxPending = saved;
}

void DaxStreamCache::seek(int target)
{
    if (!_stream || frameNumber(_position) == target)
        return;
    const int here = frameNumber(_position);
    // Distance in the direction of play, negative for a target behind it; 64 bits keep the
    // subtraction from overflowing.
    const qint64 distance = _speed > 0.0 ? qint64(target) - here : qint64(here) - target;
    // Only at speed 1 or -1 does a distance in frame numbers equal a number of cached frames. From
    // 10 to 13 with 8 cached, three reads discard 10, 11 and 12 and leave 13 in front.
    const bool reuse = _stream->mode() == DaxStream::Read && (_speed == 1.0 || _speed == -1.0) && distance > 0
        && distance < _frames.size();
    if (reuse) {
        for (qint64 i = 0; i < distance; ++i)
            read();
        engage();
        return;
    }
    // Must be set before clear(), which copies it into the other two positions.
    _position = target;
    clear();
    engage();
}

void DaxStreamCache::seekToFirstFrame()
{
    if (_stream)
        seek(_stream->info().offset());
}

void DaxStreamCache::seekToLastFrame()
{
    if (_stream)
        seek(_stream->info().offset() + _stream->info().length() - 1);
}

int DaxStreamCache::position() const
{
    return frameNumber(_position);
}

int DaxStreamCache::framesInCache() const
{
    return int(_frames.size());
}

bool DaxStreamCache::cacheIsEmpty() const
{
    return _frames.isEmpty();
}

bool DaxStreamCache::cacheIsFull() const
{
    return _frames.size() >= _cacheSize;
}

bool DaxStreamCache::atStartOfStream() const
{
    // True once reverse play has stepped before the first frame, not while standing on it.
    return !_stream || position() < _stream->info().offset();
}

bool DaxStreamCache::insideStream(int pos) const
{
    if (!_stream)
        return false;
    const DaxStreamInfo info = _stream->info();
    // A length of 0 leaves the end open. With offset 100 and length 50, frames 100 to 149 are
    // inside.
    return pos >= info.offset() && (info.length() == 0 || qint64(pos) - info.offset() < info.length());
}

bool DaxStreamCache::atEndOfStream() const
{
    if (!_stream)
        return true;
    const DaxStreamInfo info = _stream->info();
    // True from one past the last frame, 150 for offset 100 and length 50; a length of 0 never
    // reaches an end.
    return info.length() != 0 && qint64(position()) - info.offset() >= info.length();
}

void DaxStreamCache::openIsDone(int, const DaxError&)
{
    _pending = 0;
    // The stream stores the new info before it emits openIsDone, so this is the offset of what was
    // just opened.
    _position = _stream ? _stream->info().offset() : 0;
    clear();
}

void DaxStreamCache::closeIsDone()
{
    _pending = 0;
    _position = 0.0;
    clear();
}

void DaxStreamCache::streamDestroyed(QObject*)
{
    // Cleared first, so that the engage() inside clear() does not touch the dying stream.
    _stream = nullptr;
    clear();
}

void DaxStreamCache::setStream(DaxStream* stream)
{
    _pending = 0;
    if (_stream) {
        // Drops the requests still queued in the old stream, and blocks until its worker has done
        // so.
        _stream->sync();
        checkConnect(disconnect(_stream, nullptr, this, nullptr), "disconnect(stm, 0, this, 0)");
        // The cache has no connections towards the stream: nothing to undo that way.
        disconnect(this, nullptr, _stream, nullptr);
    }
    _stream = stream;
    if (_stream) {
        checkConnect(connect(_stream, &DaxStream::openIsDone, this, &DaxStreamCache::openIsDone),
            "connect(stm, SIGNAL(openIsDone(int, const DaxError &)), this, SLOT(openIsDone(int, const "
            "DaxError "
            "&)))");
        checkConnect(connect(_stream, &DaxStream::closeIsDone, this, &DaxStreamCache::closeIsDone),
            "connect(stm, SIGNAL(closeIsDone()), this, SLOT(closeIsDone()))");
        checkConnect(connect(_stream, &QObject::destroyed, this, &DaxStreamCache::streamDestroyed),
            "connect(stm, SIGNAL(destroyed(QObject *)), this, SLOT(streamDestroyed(QObject *)))");
        // Queued, so the slot and the requests it triggers run from the event loop and not inside
        // the stream's own emit.
        checkConnect(
            connect(_stream, &DaxStream::readIsDone, this, &DaxStreamCache::readIsDone, Qt::QueuedConnection),
            "connect(stm, SIGNAL(readIsDone(int, const DaxFrame &, const DaxError &, void *)), this, "
            "SLOT(readIsDone(int, const DaxFrame &, const DaxError &, void *)), Qt::QueuedConnection)");
        checkConnect(connect(_stream, &DaxStream::writeIsDone, this, &DaxStreamCache::writeIsDone,
                         Qt::QueuedConnection),
            "connect(stm, SIGNAL(writeIsDone(int, const DaxError &, void *)), this, SLOT(writeIsDone(int, "
            "const "
            "DaxError &, void *)), Qt::QueuedConnection)");
        // A stream that is already open will not send openIsDone again, so the slot is called
        // directly.
        openIsDone(_stream->mode(), DaxError());
    }
    clear();
    engage();
}
