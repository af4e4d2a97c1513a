// Loads one frame of a clip through a framework stream in the background and keeps it.
#include "singleframe.h"

#include "daxlog.h"
#include "daxstream.h"

// Logs the connect text when a connection cannot be made.
#define SINGLEFRAME_CONNECT(sender, signal, receiver, member)                                                \
    do {                                                                                                     \
        if (!QObject::connect(sender, signal, receiver, member))                                             \
            daxLogOutput(DaxLogWarning, "singleframe", __LINE__, "FAILED: %s\n",                             \
                "connect(" #sender ", " #signal ", " #receiver ", " #member ")");                            \
    } while (0)

SingleFrame::SingleFrame()
    : QObject(nullptr)
    , _stream(new DaxStream(this))
{
    SINGLEFRAME_CONNECT(
        _stream, SIGNAL(openIsDone(int, const DaxError&)), this, SLOT(openIsDone(int, const DaxError&)));
    SINGLEFRAME_CONNECT(_stream, SIGNAL(readIsDone(int, const DaxFrame&, const DaxError&, void*)), this,
        SLOT(readIsDone(int, const DaxFrame&, const DaxError&, void*)));
}

SingleFrame::~SingleFrame() = default;

void SingleFrame::clear()
{
    _ready = false;
    _frame = DaxFrame();
    _info = DaxStreamInfo();
    _frameNumber = -1;
}

bool SingleFrame::load(int fnum, const QString& file)
{
    clear();
    _frameNumber = fnum;
    _stream->setAutoType();
    _stream->setDesc(QVariant(file));
    return _stream->open(1);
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
    _stream->close();
    if (err.isError()) {
        emit failed();
        return;
    }
    _frame = frame;
    _ready = true;
    emit ready();
}
