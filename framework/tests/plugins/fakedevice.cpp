// A stand-in video device plug-in for tests: accepts "tavin", answers set-ups and flushes after a
// controllable delay (or never, or refuses), ticks VBIs at the set-up's rate from its own thread and
// delivers pool frames carrying timecode. Never shipped.
#include "dax.h"
#include "daxplugin.h"
#include "daxvideodeviceengine.h"
#include "daxvideodevicefactory.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Test controls, set as properties: how set-ups and flushes are answered.
constexpr int answerModeProperty = DaxIdUserId + 1; // 0 answer, 1 never, 2 refuse (22)
constexpr int answerDelayProperty = DaxIdUserId + 2; // ms

class FakeDeviceEngine : public DaxVideoDeviceEngine
{
public:
    ~FakeDeviceEngine() override { stopVbi(); }

    int framesReadable() const override { return _frameNumber >= 0 ? 1 : 0; }
    int framesWritable() const override { return 1; }

    DaxError setup(const DaxVideoDeviceSetup& setup) override
    {
        if (_mode == 2)
            return DaxError::Invalid;
        _setup = setup;
        if (_mode == 0) {
            QTimer::singleShot(_delayMs, this, [this] {
                startVbi();
                emit setupIsDone(DaxError());
                emit hardwareStarted();
            });
        }
        return DaxError();
    }

    DaxError flush() override
    {
        if (_mode == 2)
            return DaxError::Invalid;
        if (_mode == 0) {
            QTimer::singleShot(_delayMs, this, [this] {
                DaxMetadataHash meta;
                meta.insert(DaxIdFrameNumber, _frameNumber);
                emit flushed(meta);
            });
        }
        return DaxError();
    }

    DaxError readFrame(DaxFrame& frame) override
    {
        if (_frameNumber < 0)
            return DaxError::TryAgain;
        const int fps = qMax(_setup.imageDesc().frameRate().timecodeRate(), 25);
        DaxImage image;
        image.setDesc(_setup.imageDesc());
        image.planes().append(DaxBuffer(4096));
        frame.vids().append(image);
        frame.meta().insert(DaxIdFrameNumber, _frameNumber);
        frame.meta().insert(DaxIdTimecode, QVariant::fromValue(DaxTimecode(_frameNumber, fps, false)));
        ++_frameNumber;
        return DaxError();
    }

    DaxError writeFrame(const DaxFrame&) override { return DaxError(); }

    DaxError setProperty(const DaxId& id, const QVariant& value) override
    {
        switch (id.value()) {
        case DaxIdCurrentClipName:
        case DaxIdTransportState:
        case DaxIdCurrentReelName:
        case DaxIdJamTCG:
            _properties.insert(id, value);
            return DaxError();
        case answerModeProperty:
            _mode = value.toInt();
            return DaxError();
        case answerDelayProperty:
            _delayMs = value.toInt();
            return DaxError();
        default:
            return DaxError::NotSupported;
        }
    }

    DaxError getProperty(const DaxId& id, QVariant& value) const override
    {
        if (id.value() == DaxIdJamTCG || !_properties.contains(id))
            return DaxError::NotSupported;
        value = _properties.valueFor(id);
        return DaxError();
    }

    QString stateAsString() const override
    {
        return QStringLiteral("fake device, frame %1").arg(_frameNumber);
    }

private:
    void startVbi()
    {
        stopVbi();
        _frameNumber = 0;
        const double rate = _setup.imageDesc().frameRate().toDouble();
        const auto period = std::chrono::microseconds(rate > 0 ? qint64(1e6 / rate) : 40000);
        _running = true;
        _vbiThread = std::thread([this, period] {
            std::unique_lock lock(_vbiMutex);
            while (!_vbiStop.wait_for(lock, period, [this] { return !_running; })) {
                DaxVbiInfo info;
                info.setTimeStamp(DaxTimeStamp::getCurrent());
                emit vbi(info);
            }
        });
    }

    void stopVbi()
    {
        {
            std::lock_guard lock(_vbiMutex);
            _running = false;
        }
        _vbiStop.notify_all();
        if (_vbiThread.joinable())
            _vbiThread.join();
    }

    DaxVideoDeviceSetup _setup;
    DaxMetadataHash _properties;
    int _mode = 0;
    int _delayMs = 0;
    int _frameNumber = -1;
    std::thread _vbiThread;
    std::mutex _vbiMutex;
    std::condition_variable _vbiStop;
    bool _running = false;
};

class FakeDeviceFactory : public DaxVideoDeviceFactory
{
public:
    bool canAccept(const QString& name) const override { return name == QLatin1String("tavin"); }
    DaxVideoDeviceEngine* create(const QString&) override { return new FakeDeviceEngine; }
};

} // namespace

DAX_PLUGIN_EXPORT const char* __daxplugin_name()
{
    return "test.device";
}

DAX_PLUGIN_EXPORT int __daxplugin_version()
{
    return DAX_PLUGIN_INTERFACE_VERSION;
}

DAX_PLUGIN_EXPORT bool __daxplugin_init()
{
    static FakeDeviceFactory factory;
    Dax::installVideoDeviceFactory(&factory);
    return true;
}

DAX_PLUGIN_EXPORT const char** __daxplugin_required()
{
    static const char* none[] = {nullptr};
    return none;
}

DAX_PLUGIN_EXPORT void __daxplugin_cleanup() { }
