// The stream front end: turns requests into worker tasks and finished tasks into signals.
#include "daxstream.h"

#include "dax.h"
#include "daxlog.h"
#include "daxstreamengine.h"
#include "daxstreamworker_p.h"
#include "daxstreamworkertask_p.h"

#include <QMetaType>
#include <QPointer>

#include <memory>

namespace {

// Descriptors of user types: only playlists compare, entry by entry; any other user type never does.
bool compareUserTypeStreamDesc(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    if (qstrcmp(a.metaType().name(), "DaxPlayList") != 0)
        return false;
    return a == b;
}

bool isUserType(const QVariant& v)
{
    return v.metaType().id() >= QMetaType::User;
}

} // namespace

DaxStream::DaxStream(QObject* parent)
    : QObject(parent)
    , _worker(new DaxStreamWorker(this))
{
    connect(_worker, &DaxStreamWorker::taskDone, this, &DaxStream::taskDone);
}

DaxStream::~DaxStream()
{
    close();
    // The worker's last flush runs the queued close, so the engine is closed and deleted on the
    // worker before the stream is gone. A thread that did not end is never freed under itself: the
    // worker is left behind (it holds nothing of the stream).
    if (_worker->stop(15000))
        delete _worker;
    else
        _worker->disconnect(this);
}

bool DaxStream::hasDesc(const QVariant& desc) const
{
    if (desc.metaType() != _desc.metaType())
        return false;
    if (isUserType(desc) && isUserType(_desc))
        return compareUserTypeStreamDesc(_desc, desc);
    return desc == _desc;
}

int DaxStream::pending() const
{
    return _worker->tasksInQueue();
}

void DaxStream::setDesc(const QVariant& desc)
{
    _desc = desc;
}

void DaxStream::setType(const DaxId& id)
{
    _type = id;
}

void DaxStream::setAutoType()
{
    _type = DaxId();
}

void DaxStream::setInfo(const DaxStreamInfo& info)
{
    _info = info;
}

void DaxStream::setBenchmarkEnable(bool val)
{
    _benchmarkEnabled = val;
}

void DaxStream::sync()
{
    _worker->clear();
}

void DaxStream::flush()
{
    if (_engine)
        queue(FlushTask);
}

bool DaxStream::open(int mode)
{
    close();
    DaxStreamEngine* engine
        = _type.isValid() ? daxStreamEngineCreate(_type) : daxStreamEngineCreateForDesc(_desc, nullptr);
    _engine.reset();
    if (!engine)
        return false;
    engine->moveToThread(_worker);
    _engine = std::make_shared<DaxStreamEngineHandle>(DaxStreamEngineHandle {engine});
    auto* task = new DaxStreamWorkerTask;
    task->engine = _engine;
    task->kind = OpenTask;
    task->mode = mode;
    task->desc = _desc;
    task->info = mode == Read ? DaxStreamInfo() : _info;
    _worker->queueTask(task);
    _state = Opening;
    return true;
}

void DaxStream::close()
{
    if (!_engine || _state == Closed || _state == Closing)
        return;
    queue(CloseTask);
    _engine = nullptr;
    _state = Closing;
}

void DaxStream::read(int fnum, void* pdata)
{
    if (!_engine) {
        daxLogOutput(DaxLogError, "daxstream", __LINE__, "Tried to read from %d but stream is closed\n", fnum);
        return;
    }
    queue(ReadTask, fnum, pdata);
}

void DaxStream::write(int fnum, const DaxFrame& frame, void* pdata)
{
    if (!_engine) {
        daxLogOutput(DaxLogError, "daxstream", __LINE__, "Tried to write to %d but stream is closed\n", fnum);
        return;
    }
    queue(WriteTask, fnum, pdata, frame);
}

void DaxStream::queue(int kind, int frameNumber, void* userData, const DaxFrame& frame)
{
    auto* task = new DaxStreamWorkerTask;
    task->engine = _engine;
    task->kind = kind;
    task->frameNumber = frameNumber;
    task->userData = userData;
    task->frame = frame;
    task->info = _info;
    _worker->queueTask(task);
}

void DaxStream::taskDone()
{
    // A receiver may destroy the stream from inside a signal: stop then.
    const QPointer<DaxStream> self(this);
    while (self) {
        std::unique_ptr<DaxStreamWorkerTask> task(_worker->getNextDoneTask());
        if (!task)
            break;
        switch (task->kind) {
        case OpenTask:
            if (task->result.isError()) {
                // The worker has deleted the engine; later requests are refused here.
                if (_engine == task->engine)
                    _engine.reset();
                _mode = NoMode;
                _state = Closed;
            } else {
                _mode = task->mode;
                _state = Open;
            }
            _info = task->info;
            daxLogOutput(DaxLogInfo, "daxstream", __LINE__, "Open took %.3lf ms\n",
                         task->duration.toDouble() * 1000.0);
            emit openIsDone(task->mode, task->result);
            break;
        case CloseTask:
            _mode = NoMode;
            _state = Closed;
            daxLogOutput(DaxLogInfo, "daxstream", __LINE__, "Close took %.3lf ms\n",
                         task->duration.toDouble() * 1000.0);
            emit closeIsDone();
            break;
        case ReadTask:
            emit readIsDone(task->frameNumber, task->frame, task->result, task->userData);
            break;
        case WriteTask:
            emit writeIsDone(task->frameNumber, task->result, task->userData);
            break;
        case FlushTask:
            emit flushDone(task->result);
            break;
        default:
            break;
        }
        if (self && _benchmarkEnabled)
            emit benchmark(task->kind, task->duration);
    }
}
