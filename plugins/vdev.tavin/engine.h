// The plug-in's video device engine: owns the input detector, one device main thread per set-up and the
// VBI thread of the last set-up, and turns their signals into the framework's engine signals.
#pragma once

#include "daxvideodeviceengine.h"

#include <QList>
#include <QPointer>

class DeviceThreadLink;
class InputDetector;
class MainThread;
class QThread;
class VbiThread;

namespace vdev_tavin {

class Engine : public DaxVideoDeviceEngine
{
    Q_OBJECT

public:
    explicit Engine(const QString& name, QObject* parent = nullptr);
    ~Engine() override;

    int framesWritable() const override;
    int framesReadable() const override;
    int framesDropped() const override;
    DaxMetadataHash currentFrameMetadata() const override;
    DaxError setup(const DaxVideoDeviceSetup& setup) override;
    DaxError readFrame(DaxFrame& frame) override;
    DaxError writeFrame(const DaxFrame& frame) override;
    DaxError flush() override;
    DaxError setProperty(const DaxId& id, const QVariant& value) override;
    DaxError getProperty(const DaxId& id, QVariant& value) const override;
    QString stateAsString() const override;

    QString name() const { return _name; }
    // Device main threads that missed their wait and are freed once they have ended.
    static int abandonedThreads();

signals:
    void raiseVFRAlarm(bool alarmActive);
    void setupChanged(const DaxVideoDeviceSetup& setup);
    void alarmTriggered(const DaxAlarm& alarm);

protected:
    // Takes `detector` (not yet started) in place of a new InputDetector.
    Engine(const QString& name, QObject* parent, InputDetector* detector);
    virtual MainThread* createMainThread();
    virtual VbiThread* createVbiThread(int deviceIndex);
    MainThread* mainThread() const { return _thread; }
    VbiThread* vbiThread() const { return _vbiThread; }
    InputDetector* inputDetector() const { return _inputDetector; }
    // How long close() waits for the device main thread (5000 ms).
    void setThreadWait(int ms) { _threadWaitMs = ms; }

private slots:
    void _setupIsDone(DaxError err);
    void _flushed(DaxMetadataHash meta);
    void _inputChanged(int inputNumber, DaxVideoState state);
    void _refInputChanged(int inputNumber, DaxVideoRefState state);
    void _updateState(QString val);

private:
    void startDetector(InputDetector* detector);
    void open();
    void close();

    QString _name;
    MainThread* _thread = nullptr;
    VbiThread* _vbiThread = nullptr;
    QThread* _inputThread = nullptr;
    InputDetector* _inputDetector = nullptr;
    DaxVideoDeviceSetup _setup;
    bool _setupInProgress = false;
    bool _flushInProgress = false;
    DaxId _transportState;
    QString _clipName;
    QString _reelName;
    DaxVideoState _inputState;
    DaxVideoRefState _refInputState;
    QString _state;
    DeviceThreadLink* _link = nullptr;
    int _threadWaitMs = 5000;
};

} // namespace vdev_tavin
