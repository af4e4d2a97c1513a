// The controller fixture: private service, test plug-ins, simulated drives.
#include "mainobjectfixture.h"

#include "daxplugininterface.h"
#include "daxtimestamp.h"

#include "mirex/fileutils.h"
#include "paramstore/paramids.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <sys/time.h>

#include <cstdlib>

namespace recordertest {

// GoogleTest calls this once per suite, and every suite deriving from the fixture shares it. The
// function-local statics therefore keep one loader per process: a second suite finds loaded
// already true and skips init().
void MainObjectTest::SetUpTestSuite()
{
    static DaxPluginInterface loader(1, QStringLiteral(MOX_TEST_PLUGIN_DIR));
    static bool loaded = false;
    if (!loaded) {
        loader.init();
        loaded = true;
    }
}

void MainObjectTest::SetUp()
{
    // A failed assertion in SetUp skips the test body but TearDown still runs, which is why
    // TearDown must cope with a controller that was never made.
    ASSERT_TRUE(mediaDir.isValid());
    ASSERT_TRUE(rolloverDir.isValid());
    ASSERT_TRUE(service.start());
    // The variable is process-wide. Each test overwrites it with a path in its own temporary
    // directory, before any client or controller exists.
    qputenv("ZEL_SYSROOT", (mediaDir.path() + QStringLiteral("/sysroot")).toLocal8Bit());
    client = std::make_unique<ConfigInterface>();
    currentTimecodeName = uniqueName("mox_currentTimecode").toLatin1();
    inputTimecodeName = uniqueName("mox_inputTimecode").toLatin1();
    cachePrefix = uniqueName("MoxCache").mid(1).toStdString();
}

void MainObjectTest::TearDown()
{
    // Users go before what they use: the controller first, then the test's client, and the service
    // both talk to last.
    mo.reset();
    client.reset();
    service.stop();
    // The clip cache segments are named after the test; remove them with the test.
    for (const char* name : {"SharedClipCache", "SharedPlaylistCache"}) {
        // Each suffix is tried in both spellings, since Linux keeps a named semaphore as sem.NAME
        // in /dev/shm. Prefix P gives PSharedClipCache_shm and sem.PSharedClipCache_mutex among
        // others. Removing a name that does not exist just returns false.
        for (const char* suffix : {"_shm", "_mutex"}) {
            const std::string full = cachePrefix + name + suffix;
            QFile::remove(QStringLiteral("/dev/shm/%1").arg(QString::fromStdString(full)));
            QFile::remove(QStringLiteral("/dev/shm/sem.%1").arg(QString::fromStdString(full)));
        }
    }
}

void MainObjectTest::makeMainObject(const QStringList& args)
{
    MainObject::Options options;
    options.clipCachePrefix = cachePrefix;
    options.currentTimecodeName = currentTimecodeName.constData();
    options.inputTimecodeName = inputTimecodeName.constData();
    options.arguments = QStringList {QStringLiteral("mox")} + args;
    mo = std::make_unique<MainObject>(options);
    // Connected after construction, so alarms emitted by the constructor itself are not collected.
    QObject::connect(
        mo.get(), &MainObject::alarmTriggered, [this](const DaxAlarm& a) { alarms.push_back(a); });
}

void MainObjectTest::dispatch(quint32 id, const QVariant& value)
{
    // The slot is looked up by name and argument types at run time, so renaming it or changing its
    // signature fails here and not at compile time. The assertion leaves only this helper; the
    // calling test carries on.
    ASSERT_TRUE(QMetaObject::invokeMethod(mo.get(), "configParamChanged", Qt::DirectConnection,
        Q_ARG(quint32, id), Q_ARG(QVariant, value), Q_ARG(DaxTimeStamp, DaxTimeStamp())));
}

void MainObjectTest::invoke(const char* slot)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(mo.get(), slot, Qt::DirectConnection)) << slot;
}

void MainObjectTest::setParam(quint32 id, const QVariant& value)
{
    ASSERT_TRUE(client->set(id, value)) << std::hex << id;
}

quint32 MainObjectTest::getUInt(quint32 id)
{
    return client->getUInt32(id);
}

QString MainObjectTest::getString(quint32 id)
{
    return client->getString(id);
}

bool MainObjectTest::waitForParam(quint32 id, quint32 value)
{
    return waitUntil([&] { return client->getUInt32(id) == value; });
}

void MainObjectTest::setMediaFree(double free, bool isMounted)
{
    percentFree = free;
    mounted = isMounted;
    const QByteArray media = mediaDir.path().toLocal8Bit();
    const QByteArray rollover = rolloverDir.path().toLocal8Bit();
    // Needs makeMainObject() first. The function reads percentFree, mounted and readOnly at each
    // query, so a test may change those members later without installing it again.
    mo->mediaManager()->setStatFs(
        [this, media, rollover](const QByteArray& path, MediaManager::FsStats& stats) {
            stats.blocks = 1000;
            stats.freeBlocks = 1000;
            stats.fsid = {1};
            // An unmounted drive falls back to id 1, the one every other path reports, root
            // included. Mounted, 5.0 percent becomes 50 free blocks of 1000.
            if ((path.startsWith(media) || path.startsWith(rollover)) && mounted) {
                stats.fsid = {2};
                stats.freeBlocks = quint64(percentFree * 10.0);
                stats.readOnly = readOnly;
            }
            return true;
        });
}

void MainObjectTest::makeMovie(const QString& name, int frames, int ageSeconds)
{
    const QString path = mediaDir.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=64x486:r=25", "-frames:v",
            QString::number(frames), "-c:v", "prores_ks", "-profile:v", "2", path});
    // The colour source has no end of its own; the frame count given above ends the run.
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0)
        << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // An age of 60 dates the movie one minute back. Qt sets file times only on an open file, hence
    // the open above.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
    file.setFileTime(when, QFileDevice::FileModificationTime);
}

void MainObjectTest::scanMedia()
{
    // The scan must come first and use the controller's cache prefix, so that the clips are there
    // when the change event arrives. That event goes to the controller alone; the service's
    // parameter is not written.
    zel::media::ClipFinder finder(client->configObject(), cachePrefix);
    ASSERT_GE(finder.scanMedia(mediaDir.path().toStdString()), 0);
    dispatch(eParamID_MediaDirectory, mediaDir.path());
}

std::vector<DaxAlarm> MainObjectTest::alarmsWithId(int id) const
{
    std::vector<DaxAlarm> found;
    for (const DaxAlarm& a : alarms) {
        if (a.id().value() == id)
            found.push_back(a);
    }
    return found;
}

} // namespace recordertest
