// A scripted board and an in-memory stream for the transport's tests, installed in-process as the
// factories for the device name "tavin" and the stream type 100 (descriptors ending ".mov").
#pragma once

#include "daxstreamengine.h"
#include "daxstreamfactory.h"
#include "daxvideodeviceengine.h"
#include "daxvideodevicefactory.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>

#include <atomic>

namespace recordertest {

// The board, driven by the test: frames are captured and played and interrupts tick only when the
// test says so; set-ups and flushes are answered from the event loop.
class TestDevice : public DaxVideoDeviceEngine
{
    Q_OBJECT

public:
    enum Answer { AnswerLater, NeverAnswer, Refuse, FailLater };

    TestDevice();
    ~TestDevice() override;

    // The engine the front end made last; null once it is gone.
    static TestDevice* current();

    int framesWritable() const override;
    int framesReadable() const override;
    DaxMetadataHash currentFrameMetadata() const override;
    DaxError setup(const DaxVideoDeviceSetup& setup) override;
    DaxError readFrame(DaxFrame& frame) override;
    DaxError writeFrame(const DaxFrame& frame) override;
    DaxError flush() override;
    DaxError setProperty(const DaxId& id, const QVariant& value) override;
    DaxError getProperty(const DaxId& id, QVariant& value) const override;
    QString stateAsString() const override;

    // Queues n captured frames in the running set-up's format: a picture, sound when the set-up has
    // it, FrameNumber (a capture counter) and a running timecode.
    void capture(int n);
    // Queues a frame as it is.
    void captureFrame(const DaxFrame& frame);
    // A frame as capture() makes it, with the next capture number.
    DaxFrame makeCaptureFrame();
    // One interrupt: the board shows the next queued played frame, then reports the interrupt.
    void tick(const DaxTimecode& inputTimecode = DaxTimecode());
    // The valid input state of the running set-up's picture format.
    static DaxVideoState inputState(const DaxImageDesc& desc);
    // How often a property was set, and its last value.
    int propertyCount(int id) const;
    QVariant property(int id) const { return _properties.value(id); }
    QList<int> transportStates() const;

    Answer setupAnswer = AnswerLater;
    Answer flushAnswer = AnswerLater;
    int setupDelayMs = 0;
    int writeCapacity = 4;
    QList<DaxVideoDeviceSetup> setups; // every set-up handed over, refused ones too
    QList<DaxFrame> played; // every frame shown, in order
    QList<DaxFrame> written; // every frame written
    int flushes = 0;
    int captureNumber = 0;

private:
    DaxVideoDeviceSetup _setup;
    QList<DaxFrame> _captured;
    QList<DaxFrame> _playQueue;
    DaxMetadataHash _current;
    QHash<int, QVariant> _properties;
    QList<QPair<int, QVariant>> _propertyLog;
};

class TestDeviceFactory : public DaxVideoDeviceFactory
{
public:
    bool canAccept(const QString& name) const override { return name == QLatin1String("tavin"); }
    DaxVideoDeviceEngine* create(const QString&) override { return new TestDevice; }
};

// Streams kept in memory by descriptor, shared by every engine of the process. A descriptor that
// contains "failopen" cannot be opened; one that contains "discard" keeps nothing written to it.
class MemoryStore
{
public:
    static MemoryStore& instance();
    void put(const QString& desc, int fnum, const DaxFrame& frame, const DaxStreamInfo& info);
    QList<DaxFrame> frames(const QString& desc) const;
    bool contains(const QString& desc) const;
    void create(const QString& desc, const DaxStreamInfo& info);
    void clear();
    DaxStreamInfo info(const QString& desc) const;
    bool closed(const QString& desc) const;
    void setClosed(const QString& desc);

private:
    mutable QMutex _mutex;
    QHash<QString, QList<DaxFrame>> _frames;
    QHash<QString, DaxStreamInfo> _infos;
    QSet<QString> _closed;
};

class MemoryStream : public DaxStreamEngine
{
    Q_OBJECT

public:
    using DaxStreamEngine::DaxStreamEngine;
    DaxError open(const QVariant& desc, int mode, DaxStreamInfo& info) override;
    void close() override;
    DaxError read(int frame, DaxFrame& out) override;
    DaxError write(int frame, const DaxFrame& in) override;

    // A slow medium: every write takes this long on the stream's worker.
    static std::atomic<int> writeDelayMs;
    // A medium that fails: writes of this frame number and after are refused with writeError (-1: none
    // are).
    static std::atomic<int> failWritesFrom;
    static std::atomic<int> writeError;
    // The next opens for writing this many are refused with openError (EEXIST: the name is taken).
    static std::atomic<int> refuseOpens;
    static std::atomic<int> openError;

private:
    QString _desc;
};

class MemoryStreamFactory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId& type, QObject* parent) override;
    bool canProvide(const DaxId& type) const override { return type == DaxIdZelQT; }
    DaxId descHint(const QVariant& desc) const override;
};

// Installs the board's factory once per process, ahead of any others, and registers the meta types.
void installTestDevice();
// The board and the in-memory stream.
void installTestEngines();

// The capture number TestDevice wrote into a frame's picture; -1 without a picture.
int pictureNumber(const DaxFrame& frame);

} // namespace recordertest
