// Record and play back through the framework: captures frames from the video device at its frame
// rate, writes them through a 25-frame stream cache to a clip, closes it, then plays the clip back at
// speed 1 through the same cache, one frame per vertical interrupt. Checks that every frame comes
// back in order, that the cache stays within its limits and that the pool ends with nothing in use.
//   daxloop [-n <frames>] [-p <plug-in directory>] [<clip>]
// (device "tavin" and a stream for ".mov" from the plug-in directory; exit 0 when every check held)
#include "dax.h"
#include "daxlog.h"
#include "daxmemorypool.h"
#include "daxstream.h"
#include "daxstreamcache.h"
#include "daxvideodevice.h"
#include "zel/usage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The size given to the stream cache. measure() allows up to maxQueue frames, 15 more than this,
// before it fails the run.
constexpr int cacheFrames = 25;
constexpr int maxQueue = 40;
constexpr int maxInFlight = 16;
// One limit for recording and playback together, counted from the accepted set-up. At 25 Hz, n
// frames take about 2n/25 s: the default 250 need some 20 s, and 600 some 48 s.
constexpr int timeLimitMs = 50000;

const char* const kUsage
    = "usage: daxloop [-n <frames>] [-p <plug-in directory>] [<clip>]\n"
      "  Records <frames> (default 250) from the video device \"tavin\" into <clip> (default a file in the\n"
      "  temporary directory, removed at the end) through the stream cache and plays them back.\n"
      "  -p  the plug-ins to load (default $ORIGIN/../lib/plugins/libdax, the system's own, whose tavin\n"
      "      device needs the simulated board's scenario); the framework's test device and stream are\n"
      "      in build/tests/plugins/fakes\n";

struct Arguments
{
    int frames = 250;
    QString pluginPath = QStringLiteral("${ORIGIN}/../lib/plugins/libdax");
    // Empty means that main() picks a file in the temporary directory and removes it at the end.
    QString clip;
};

// Ends with a status to exit with when the command line asks for help or holds a bad argument.
std::optional<int> parseArguments(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zel::isHelpArgument(argv[i]))
            return zel::printUsage(kUsage);
        // Checked before the value is fetched, so argv[++i] below stays within the arguments.
        if ((arg == "-n" || arg == "-p") && i + 1 == argc)
            return zel::refuseArgument("daxloop", arg + " needs a value", kUsage);
        if (arg == "-n") {
            long frames = 0;
            // The lower bound matters: capture() ends recording when its count, already raised to
            // 1 or more, equals the limit, which 0 would never match. The upper bound keeps the
            // cast to int exact.
            if (!zel::parseBoundedNumber(argv[++i], 1, 1000000, frames))
                return zel::refuseArgument("daxloop",
                    std::string("-n ") + argv[i] + ": not a frame count from 1 to 1000000", kUsage);
            args.frames = int(frames);
        } else if (arg == "-p") {
            args.pluginPath = QString::fromLocal8Bit(argv[++i]);
            // Only a directory given with -p is checked; the default still holds ${ORIGIN} and is
            // passed on as it is.
            if (!QFileInfo(args.pluginPath).isDir())
                return zel::refuseArgument(
                    "daxloop", std::string("-p ") + argv[i] + ": no such directory", kUsage);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return zel::refuseArgument("daxloop", "unknown option " + arg, kUsage);
        } else if (!args.clip.isEmpty()) {
            return zel::refuseArgument("daxloop", "unexpected argument " + arg, kUsage);
        } else {
            args.clip = QString::fromLocal8Bit(argv[i]);
        }
    }
    return std::nullopt;
}

// A state machine driven by signals. The device's answer to the set-up opens the stream for
// writing, ticks record frames, and once the cache has drained the stream is closed and reopened
// for reading. Ticks of the same device, still in capture mode, then pace the playback. Each
// handler moves _phase on, and fail() can end the run from any phase.
class Loop : public QObject
{
public:
    Loop(int frames, QString clip)
        : _frames(frames)
        , _clip(std::move(clip))
    {
        _cache.setCacheSize(cacheFrames);
        _cache.setStream(&_stream);
        connect(&_device, &DaxVideoDevice::vbi, this, &Loop::tick);
        connect(&_device, &DaxVideoDevice::setupIsDone, this, &Loop::setupDone);
        connect(&_stream, &DaxStream::openIsDone, this, &Loop::opened);
        connect(&_stream, &DaxStream::closeIsDone, this, &Loop::closed);
        connect(&_cache, &DaxStreamCache::ready, this, &Loop::measure);
        connect(&_cache, &DaxStreamCache::error, this, [this](int pos, const DaxError& err) {
            fail(QStringLiteral("stream error %1 at frame %2").arg(err.value()).arg(pos));
        });
    }

    // True means that the set-up was accepted, not that it is done: setupDone() gets the outcome
    // later, so the event loop must run next.
    bool start()
    {
        if (!_device.open(QStringLiteral("tavin"))) {
            _deviceFailed = true;
            return fail(QStringLiteral("no video device 'tavin'"));
        }
        DaxImageDesc image;
        image.setSize(16, 16);
        image.setFrameRate(25, 1);
        DaxVideoDeviceSetup setup;
        setup.setImageDesc(image);
        setup.setMode(DaxVideoDeviceSetup::Capture);
        const DaxError result = _device.setup(setup);
        if (result.isError()) {
            _deviceFailed = true;
            return fail(QStringLiteral("device set-up refused: %1").arg(result.value()));
        }
        // Armed once the set-up is accepted, so a device that never answers also ends the run.
        // With this as context, the timer cannot fire into a destroyed Loop.
        QTimer::singleShot(timeLimitMs, this, [this] { fail(QStringLiteral("timed out")); });
        return true;
    }

    // Drops every queued frame and request and closes the device; true when all checks held.
    bool finish()
    {
        // After a failure the run can stop in any phase, with frames cached and requests pending,
        // so the cache is detached from the stream before the device is closed.
        _cache.setStream(nullptr);
        _device.close();
        return _failure.isEmpty();
    }

    QString failure() const { return _failure; }
    // The device could not be opened or set up: nothing was recorded.
    bool deviceFailed() const { return _deviceFailed; }
    int recorded() const { return _recorded; }
    int played() const { return _played; }
    int mostQueued() const { return _mostQueued; }
    int mostInFlight() const { return _mostInFlight; }

private:
    // In the order a good run passes them. tick() moves frames in Recording and Playing; in the
    // other phases it just measures.
    enum Phase { SettingUp, Recording, Draining, Closing, Reopening, Playing, Done };

    bool fail(const QString& why)
    {
        // The first reason is kept, since later errors are often consequences of it. Done stops
        // tick() from moving more frames, and the constant false lets start() return the call
        // directly.
        if (_failure.isEmpty())
            _failure = why;
        _phase = Done;
        QCoreApplication::quit();
        return false;
    }

    void setupDone(const DaxError& err)
    {
        if (err.isError()) {
            _deviceFailed = true;
            fail(QStringLiteral("device set-up failed: %1").arg(err.value()));
            return;
        }
        _stream.setDesc(_clip);
        // False means that no engine was found. The result of the open itself arrives in opened(),
        // for writing and for reading alike.
        if (!_stream.open(DaxStream::Write))
            fail(QStringLiteral("no stream engine for %1").arg(_clip));
    }

    void opened(int mode, const DaxError& err)
    {
        if (err.isError()) {
            fail(QStringLiteral("open for mode %1 failed: %2").arg(mode).arg(err.value()));
            return;
        }
        if (mode == DaxStream::Write) {
            _phase = Recording;
        } else {
            if (_stream.info().length() != _frames)
                fail(QStringLiteral("the clip holds %1 frames, not %2")
                         .arg(_stream.info().length())
                         .arg(_frames));
            _phase = Playing;
        }
    }

    void closed()
    {
        // A close in another phase is not the change from recording to playback and must not
        // reopen the clip.
        if (_phase != Closing)
            return;
        _phase = Reopening;
        if (!_stream.open(DaxStream::Read))
            fail(QStringLiteral("no stream engine to play %1").arg(_clip));
    }

    // Runs on each tick, when the cache reports ready and around the writes of capture(), so that
    // the peaks are sampled where the counts change. It also notices the end of draining.
    void measure()
    {
        _mostQueued = qMax(_mostQueued, _cache.framesInCache());
        _mostInFlight = qMax(_mostInFlight, _cache.pendingRequests());
        if (_mostQueued > maxQueue)
            fail(QStringLiteral("%1 frames queued").arg(_mostQueued));
        if (_mostInFlight > maxInFlight)
            fail(QStringLiteral("%1 requests in flight").arg(_mostInFlight));
        // Both counts must be zero: an empty cache can still have requests under way, and closing
        // then could cut the clip short.
        if (_phase == Draining && _cache.cacheIsEmpty() && _cache.pendingRequests() == 0) {
            // Set before close(), because closed() ignores the signal unless the phase is already
            // Closing.
            _phase = Closing;
            _stream.close();
        }
    }

    void tick()
    {
        // This may change the phase, from Draining to Closing or to Done on a failure; the tests
        // below then see the new phase and move no frame.
        measure();
        if (_phase == Recording)
            capture();
        else if (_phase == Playing)
            play();
    }

    void capture()
    {
        // Ticks queued behind a busy loop find the frames already taken: nothing to do until the next.
        if (_device.framesReadable() == 0)
            return;
        DaxFrame frame;
        const DaxError result = _device.readFrame(frame);
        if (result.isError() || frame.vids().isEmpty() || frame.vids()[0].planes().isEmpty()) {
            fail(QStringLiteral("capture of frame %1 failed: %2").arg(_recorded).arg(result.value()));
            return;
        }
        // The device does not wait for the cache, so a full cache counts as a dropped frame and
        // fails the run instead of being retried.
        if (_cache.cacheIsFull()) {
            fail(QStringLiteral("frame %1 dropped: cache full").arg(_recorded));
            return;
        }
        // The picture carries its own number, to be found again on playback.
        DaxBuffer plane = frame.vids()[0].planes()[0];
        // Numbers start at 0, whatever number the device gave the frame. The stamp is written
        // through plane but the cache gets frame, so the copied DaxBuffer has to refer to the same
        // memory as the frame's own plane.
        const qint32 number = _recorded;
        std::memcpy(plane.buffer(), &number, sizeof number);
        _cache.write(frame);
        measure();
        // Counted after the write, so with 250 frames the stamps run from 0 to 249 and recording
        // stops as the count reaches 250.
        if (++_recorded == _frames) {
            _phase = Draining;
            _cache.pushCachedToPending(0);
            // Measured again at once: should nothing be left to write, the stream is closed here
            // without waiting for another signal.
            measure();
        }
    }

    void play()
    {
        // Tested before the empty cache: at the end the cache may be empty as well, and the other
        // order would then wait for frames that never come.
        if (_cache.atEndOfStream()) {
            _phase = Done;
            QCoreApplication::quit();
            return;
        }
        if (_cache.cacheIsEmpty())
            return; // still reading ahead
        // Taken before read(), which may move the position on to the next frame.
        const int expected = _cache.position();
        const DaxFrame frame = _cache.read();
        const int number = frame.meta().valueFor(DaxIdFrameNumber).toInt();
        // The count of played frames is never negative, so -1 makes a missing or too small picture
        // fail the comparison below.
        qint32 stamp = -1;
        if (!frame.vids().isEmpty() && !frame.vids()[0].planes().isEmpty()
            && frame.vids()[0].planes()[0].size() >= sizeof stamp)
            std::memcpy(&stamp, frame.vids()[0].planes()[0].buffer(), sizeof stamp);
        // Two separate checks: the metadata number against the cache's position, and the number in
        // the picture against the count of frames played. If picture 7 were lost, picture 8 would
        // arrive with _played at 7 and fail.
        if (number != expected || stamp != _played) {
            fail(QStringLiteral("played frame %1 (picture %2) where %3 was due")
                     .arg(number)
                     .arg(stamp)
                     .arg(_played));
            return;
        }
        ++_played;
    }

    const int _frames;
    const QString _clip;
    Phase _phase = SettingUp;
    DaxVideoDevice _device;
    DaxStream _stream;
    // Declared after the stream, so it is destroyed first, while the stream still exists.
    DaxStreamCache _cache;
    int _recorded = 0;
    int _played = 0;
    int _mostQueued = 0;
    int _mostInFlight = 0;
    QString _failure;
    bool _deviceFailed = false;
};

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    // Returns before the application and the framework exist, so help and bad arguments load
    // nothing.
    if (const std::optional<int> status = parseArguments(argc, argv, args))
        return *status;
    const int frames = args.frames;
    QCoreApplication app(argc, argv);
    daxLogOpenDisplay();
    Dax::init(Dax::CreatePool, args.pluginPath);

    const bool ownClip = args.clip.isEmpty();
    const QString clip = ownClip
        ? QDir::temp().filePath(QStringLiteral("daxloop-%1.mov").arg(QCoreApplication::applicationPid()))
        : args.clip;

    bool ok = false;
    QString failure;
    {
        // Destroyed at the end of the block: the stream's worker is joined, and what its thread kept
        // for reuse goes back to the pool.
        Loop loop(frames, clip);
        if (loop.start())
            app.exec();
        // Called after a failed start too, so the device and the cache are released in the same
        // way. The failure text is copied out before the block ends.
        ok = loop.finish();
        failure = loop.failure();
        if (loop.deviceFailed())
            failure
                += QStringLiteral("\n  daxloop needs a device \"tavin\" that captures 16x16 pictures at"
                                  " 25 Hz, as the framework's test device does:\n  pass -p with the folder"
                                  " of the test plug-ins (build/tests/plugins/fakes). The system's\n"
                                  "  plug-ins, loaded without -p, hold the board's device, which takes"
                                  " broadcast formats only.");
        printf("recorded %d frames, played %d back in order\n", loop.recorded(), loop.played());
        printf("most frames queued: %d (limit %d), most requests in flight: %d (limit %d)\n",
            loop.mostQueued(), maxQueue, loop.mostInFlight(), maxInFlight);
        // Catches an event loop that ended early without a recorded failure, which finish() alone
        // would report as success.
        if (ok && loop.played() != frames) {
            ok = false;
            failure = QStringLiteral("played %1 of %2 frames").arg(loop.played()).arg(frames);
        }
    }
    // Done after the block, when the stream is gone and no longer uses the file. A clip named by
    // the user is kept.
    if (ownClip)
        QFile::remove(clip);

    DaxMemoryPool* pool = Dax::pool();
    if (pool) {
        // Comes before the usage is read, so that blocks this thread keeps for reuse are not taken
        // for a leak.
        pool->flushThreadCache();
        DaxMemoryPool::UsageData usage {};
        pool->getUsageData(usage);
        const quint64 pages = usage.totalUsed / DaxMemoryPool::pageSize;
        printf("pool pages in use: %llu, allocations: %lld\n", static_cast<unsigned long long>(pages),
            static_cast<long long>(usage.allocations));
        // The division rounds down, so a use smaller than one page shows as 0 pages; the
        // allocation count catches it. An earlier failure keeps its own text.
        if (ok && (pages != 0 || usage.allocations != 0)) {
            ok = false;
            failure = QStringLiteral("the pool still holds %1 pages").arg(pages);
        }
    } else if (ok) {
        ok = false;
        failure = QStringLiteral("no memory pool");
    }
    printf("daxloop: %s\n", ok ? "ok" : qPrintable("FAILED: " + failure));
    fflush(stdout);
    return ok ? 0 : 1;
}
