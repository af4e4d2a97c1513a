// The single-frame reader behind the loss-of-video picture.
#include "singleframe.h"

#include "daxlog.h"
#include "daxstream.h"

SingleFrame::SingleFrame()
    : _stream(new DaxStream(this))
{
    // A failed connection is only logged; the load would then stop at this stage without ready()
    // or failed().
    if (!connect(_stream, &DaxStream::openIsDone, this, &SingleFrame::openIsDone))
        daxLogOutput(DaxLogWarning, "singleframe", __LINE__, "FAILED: %s\n",
            "connect(_stream, &DaxStream::openIsDone, this, &SingleFrame::openIsDone)");
    if (!connect(_stream, &DaxStream::readIsDone, this, &SingleFrame::readIsDone))
        daxLogOutput(DaxLogWarning, "singleframe", __LINE__, "FAILED: %s\n",
            "connect(_stream, &DaxStream::readIsDone, this, &SingleFrame::readIsDone)");
}

SingleFrame::~SingleFrame() = default;

void SingleFrame::clear()
{
    _ready = false;
    _frame = DaxFrame();
    _info = DaxStreamInfo();
    _frameNumber = -1;
}

// The frame number is stored before opening because openIsDone() takes it from there to start the
// read; the result arrives later through ready() or failed().
bool SingleFrame::load(int fnum, const QString& file)
{
    clear();
    _frameNumber = fnum;
    _stream->setDesc(QVariant(file));
    return _stream->open(DaxStream::Read);
}

void SingleFrame::openIsDone(int, const DaxError& err)
{
    if (err.isError()) {
        emit failed();
        return;
    }
    _info = _stream->info();
    _stream->read(_frameNumber);
}

void SingleFrame::readIsDone(int, const DaxFrame& frame, const DaxError& err, void*)
{
    // Closed before the error check, so that a failed read does not leave the stream open.
    _stream->close();
    if (err.isError()) {
        emit failed();
        return;
    }
    _frame = frame;
    // Set before the signal, so that a directly connected slot already finds the frame.
    _ready = true;
    emit ready();
}
