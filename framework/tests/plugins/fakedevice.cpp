// A stand-in video device plug-in for tests: accepts "tavin", answers set-ups and flushes after a
// controllable delay (or never, or refuses), and ticks VBIs at the set-up's rate from its own thread.
// The ticks pace it as a board is paced: in capture each one makes a frame readable, in playback each
// one plays out a written frame. The queue holds the set-up's buffer count; a capture reader that falls
// further behind loses the oldest frames (frameDropped). Frames carry their capture number and a
// timecode; in playback the device reports the metadata of the frame on air. Never shipped.
#include "dax.h"
#include "daxplugin.h"
#include "daxvideodeviceengine.h"
#include "daxvideodevicefactory.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

    int framesReadable() const override
    {
        if (!_started || !_active.isInCapture())
            return 0;
        return int(qMin<qint64>(_ticks - _read, depth()));
    }

    int framesWritable() const override
    {
        if (!_started || !_active.isInPlayback())
            return 0;
        return int(qMax<qint64>(0, depth() - (_written - _ticks)));
    }

    int framesDropped() const override { return _dropped; }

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
            QTimer::singleShot(_delayMs, this, [this] { emit flushed(flushQueue()); });
        }
        return DaxError();
    }

    DaxError readFrame(DaxFrame& frame) override
    {
        if (framesReadable() == 0)
            return DaxError::TryAgain;
        // The oldest frame still queued: those before it were overwritten.
        const qint64 number = qMax<qint64>(_read, _ticks - depth());
        _read = number + 1;
        const int fps = qMax(_active.imageDesc().frameRate().timecodeRate(), 25);
        DaxImage image;
        image.setDesc(_active.imageDesc());
        image.planes().append(DaxBuffer(4096));
        frame.vids().append(image);
        frame.meta().insert(DaxIdFrameNumber, int(number));
        frame.meta().insert(DaxIdTimecode, QVariant::fromValue(DaxTimecode(int(number), fps, false)));
        return DaxError();
    }

    DaxError writeFrame(const DaxFrame& frame) override
    {
        if (framesWritable() == 0)
            return DaxError::TryAgain;
        _queued.push_back(frame.meta());
        ++_written;
        return DaxError();
    }

    // In playback, the frame on air: the last one played out stays until the next.
    DaxMetadataHash currentFrameMetadata() const override
    {
        const qint64 onAir = _ticks - 1;
        while (!_queued.empty() && _queuedFirst < onAir) {
            _queued.pop_front();
            ++_queuedFirst;
        }
        return onAir < 0 || _queued.empty() ? DaxMetadataHash() : _queued.front();
    }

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
        return QStringLiteral("fake device, frame %1").arg(_read.load());
    }

private:
    // Playback drops the frames not yet on air and answers with the one on air.
    DaxMetadataHash flushQueue()
    {
        DaxMetadataHash meta;
        if (!_active.isInPlayback()) {
            meta.insert(DaxIdFrameNumber, int(_read));
            return meta;
        }
        std::lock_guard lock(_vbiMutex); // no tick in between
        meta = currentFrameMetadata();
        _written = _ticks.load();
        _queued.resize(qMin<size_t>(_queued.size(), _ticks > 0 ? 1 : 0));
        return meta;
    }

    qint64 depth() const { return qMax(1, _active.maxBuffers()); }

    void startVbi()
    {
        stopVbi();
        _active = _setup;
        _ticks = 0;
        _read = 0;
        _written = 0;
        _queued.clear();
        _queuedFirst = 0;
        _started = true;
        const double rate = _active.imageDesc().frameRate().toDouble();
        const auto period = std::chrono::microseconds(rate > 0 ? qint64(1e6 / rate) : 40000);
        const bool capture = _active.isInCapture();
        const qint64 depth = this->depth();
        _running = true;
        _vbiThread = std::thread([this, period, capture, depth] {
            std::unique_lock lock(_vbiMutex);
            while (!_vbiStop.wait_for(lock, period, [this] { return !_running; })) {
                if (capture) {
                    if (_ticks - _read >= depth) {
                        ++_dropped;
                        emit frameDropped();
                    }
                    ++_ticks;
                } else if (_ticks < _written) {
                    ++_ticks; // one written frame played out
                }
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
    // The set-up the running VBI thread paces; the queue counters are since its start.
    DaxVideoDeviceSetup _active;
    bool _started = false;
    std::atomic<qint64> _ticks {0}; // frames captured, or written frames played out
    std::atomic<qint64> _read {0};
    std::atomic<qint64> _written {0};
    std::atomic<int> _dropped {0};
    // Metadata of the written frames from the one on air on, and the write count of the first.
    mutable std::deque<DaxMetadataHash> _queued;
    mutable qint64 _queuedFirst = 0;
    DaxMetadataHash _properties;
    int _mode = 0;
    int _delayMs = 0;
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
