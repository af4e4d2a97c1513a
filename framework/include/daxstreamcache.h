// Read-ahead and write-behind between a controller and one stream: frames queue here in frame
// order while a bounded number of stream requests is outstanding. Lives on the stream's thread.
#pragma once

#include "daxerror.h"
#include "daxframe.h"

#include <QList>
#include <QObject>

class DaxStream;

class DaxStreamCache : public QObject
{
    Q_OBJECT

public:
    explicit DaxStreamCache(QObject* parent = nullptr);
    ~DaxStreamCache() override;

    // Takes the first queued frame (a default frame when empty) and moves on by the speed.
    DaxFrame read();
    DaxFrame peek() const;
    // Queues a frame to be written; no limit here, the caller tests cacheIsFull() first.
    void write(const DaxFrame& frame);
    void seek(int target);
    void seekToFirstFrame();
    void seekToLastFrame();

    // Frame number of the next frame taken (playback) or handed in (recording).
    int position() const;
    int framesInCache() const;
    bool cacheIsEmpty() const;
    bool cacheIsFull() const;
    bool atStartOfStream() const;
    bool atEndOfStream() const;

    // Stream requests issued and not yet completed.
    int pendingRequests() const { return _pending; }
    int maxPending() const { return _maxPending; }
    int cacheSize() const { return _cacheSize; }
    double speed() const { return _speed; }
    DaxStream* stream() const { return _stream; }

public slots:
    void clear();
    void reset();
    void setSpeed(double val);
    void setCacheSize(int val);
    void setMaxPending(int val);
    void setStream(DaxStream* stream);
    // Issues up to count more writes at once (0: every queued frame), beyond the outstanding limit.
    void pushCachedToPending(int count);

signals:
    void ready();
    // A failed write, or a failed read of a frame of the stream (its frame is still queued in
    // order); reads ahead past the stream's ends fail unreported.
    void error(int pos, const DaxError& err);

private slots:
    void openIsDone(int mode, const DaxError& err);
    void closeIsDone();
    void readIsDone(int pos, const DaxFrame& frame, const DaxError& err, void* cookie);
    void writeIsDone(int pos, const DaxError& err, void* cookie);
    void streamDestroyed(QObject* obj);

private:
    void engage();
    bool insideStream(int pos) const;

    DaxStream* _stream = nullptr;
    QList<DaxFrame> _frames;
    int _maxPending = 16;
    int _pending = 0;
    int _cacheSize = 1;
    double _position = 0.0;
    double _expected = 0.0;
    double _request = 0.0;
    double _speed = 1.0;
};
