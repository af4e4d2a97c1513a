// The recorder's handle on one recorded stream: every engine operation runs as a task on the stream's
// worker thread "DaxStream"; completions come back as signals on the thread that owns the stream.
#pragma once

#include "daxerror.h"
#include "daxframe.h"
#include "daxid.h"
#include "daxstreaminfo.h"
#include "daxtimestamp.h"

#include <QObject>
#include <QVariant>

#include <memory>

struct DaxStreamEngineHandle;
class DaxStreamWorker;

class DaxStream : public QObject
{
    Q_OBJECT

public:
    // The open mode, as the engine takes it.
    enum Mode : int { NoMode = 0, Read = 1, Write = 2 };
    enum State : int { Closed = 0, Open = 1, Opening = 2, Closing = 3 };
    // The id of a benchmark signal.
    enum TaskKind : int { OpenTask = 0, CloseTask = 1, ReadTask = 2, WriteTask = 3, FlushTask = 4 };

    explicit DaxStream(QObject* parent = nullptr);
    // Closes, then stops the worker: queued closes run, everything else queued is dropped unreported.
    ~DaxStream() override;

    QVariant desc() const { return _desc; }
    // Same descriptor: playlists compare entry by entry, other user types never compare equal.
    bool hasDesc(const QVariant& desc) const;
    // Given by setInfo before a write open; taken from the engine when an open completes.
    DaxStreamInfo info() const { return _info; }
    int mode() const { return _mode; }
    bool isReadable() const { return _mode == Read; }
    bool isWritable() const { return _mode == Write; }
    bool isClosed() const { return _state == Closed; }
    bool isOpen() const { return _state == Open; }
    bool isOpening() const { return _state == Opening; }
    bool isClosing() const { return _state == Closing; }
    // Tasks waiting in the worker's input queue, not counting the one being executed.
    int pending() const;

public slots:
    void setDesc(const QVariant& desc);
    void setType(const DaxId& id);
    // The engine is then chosen by the descriptor.
    void setAutoType();
    void setInfo(const DaxStreamInfo& info);
    void setBenchmarkEnable(bool val);
    // Drops every queued task (closes still run) and every unreported completion; blocks until done.
    void sync();
    void flush();
    // Closes first; false when no engine serves the type or descriptor. The mode is set on completion.
    bool open(int mode);
    void close();
    // pdata comes back unchanged with the completion.
    void read(int fnum, void* pdata = nullptr);
    void write(int fnum, const DaxFrame& frame, void* pdata = nullptr);

signals:
    void openIsDone(int mode, const DaxError& error);
    void closeIsDone();
    void readIsDone(int fnum, const DaxFrame& frame, const DaxError& error, void* pdata);
    void writeIsDone(int fnum, const DaxError& error, void* pdata);
    void flushDone(const DaxError& error);
    // After every task while enabled: the task kind and how long the engine call took.
    void benchmark(int id, const DaxTimeStamp& ts);

private slots:
    void taskDone();

private:
    void queue(int kind, int frameNumber = 0, void* userData = nullptr, const DaxFrame& frame = DaxFrame());

    // Set by an open, cleared by a close or a failed open's completion; its engine belongs to the worker.
    std::shared_ptr<DaxStreamEngineHandle> _engine;
    DaxStreamWorker* _worker = nullptr;
    int _mode = NoMode;
    bool _benchmarkEnabled = false;
    int _state = Closed;
    QVariant _desc;
    DaxStreamInfo _info;
    DaxId _type;
};
