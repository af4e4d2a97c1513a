// Publisher of the recorder's clip, playlist, storage and timecode state.
#include "configupdater.h"

#include "configinterface.h"

#include "daxlog.h"

#include "mirex/shmstring.h"
#include "paramstore/paramtypes.h"

// Mirrors recorder state to configuration parameters and shared-memory strings, writing only on a
// change. Each setter compares its argument with a cached member and returns if they are equal;
// otherwise it updates the cache and writes, the timecodes through publish(). Clip name and
// playlist index also flow back: configParamChanged() copies announced values into the caches. The
// constructor relies on its order: the strings are created before they are set, and the signal is
// connected before loadParams() emits. config must not be null.
ConfigUpdater::ConfigUpdater(
    ConfigInterface* config, QObject* parent, const char* currentName, const char* inputName)
    : QObject(parent)
    , _config(config)
    , _shmStringCurrentTimecode(std::make_unique<ShmString>(currentName))
    , _shmStringInputTimecode(std::make_unique<ShmString>(inputName))
{
    if (!_shmStringCurrentTimecode->create(timecodeCapacity))
        daxLogOutput(DaxLogWarning, "configupdater", __LINE__, "FAILED: %s\n",
            "_shmStringCurrentTimecode->create(64)");
    if (!_shmStringInputTimecode->create(timecodeCapacity))
        daxLogOutput(
            DaxLogWarning, "configupdater", __LINE__, "FAILED: %s\n", "_shmStringInputTimecode->create(64)");

    if (!connect(_config, &ConfigInterface::paramChanged, this, &ConfigUpdater::configParamChanged))
        daxLogOutput(DaxLogWarning, "configupdater", __LINE__, "FAILED: %s\n",
            "connect(_config, &ConfigInterface::paramChanged, this, &ConfigUpdater::configParamChanged)");

    static const quint32 initialParams[] = {eParamID_ClipName, eParamID_PlaylistIndex, eParamID_RecordFormat};
    _config->loadParams(initialParams, int(std::size(initialParams)));

    // Both caches start as a default DaxTimecode, and publish() skips a value equal to its cache.
    // Writing that value's text here makes the strings agree with the caches from the start.
    const QByteArray invalid = DaxTimecode().toString().toLocal8Bit();
    _shmStringCurrentTimecode->set(invalid.constData());
    _shmStringInputTimecode->set(invalid.constData());
}

// Defined here because deleting the ShmString members needs the complete type, which the header
// only declares.
ConfigUpdater::~ConfigUpdater() = default;

void ConfigUpdater::setStorageInUse(bool val)
{
    if (val == _storageInUse)
        return;
    _storageInUse = val;
    if (val) {
        _config->setUInt32(eParamID_StorageInUse, 1);
        daxLogOutput(DaxLogInfo, "configupdater", __LINE__, "*** Storage media is now in use\n");
    } else {
        _config->setUInt32(eParamID_StorageInUse, 2);
        daxLogOutput(DaxLogInfo, "configupdater", __LINE__, "*** Storage media has been released\n");
    }
}

void ConfigUpdater::setCurrentClip(const QString& val)
{
    if (val == _currentClip)
        return;
    _currentClip = val;
    _config->setString(eParamID_ClipName, val);
}

void ConfigUpdater::setCurrentPlayListIndex(int val)
{
    if (val == _playlistIndex)
        return;
    _playlistIndex = val;
    _config->setUInt32(eParamID_PlaylistIndex, quint32(val));
}

void ConfigUpdater::setCurrentTimecode(const DaxTimecode& tc)
{
    publish(_shmStringCurrentTimecode.get(), _currentTimecode, tc);
}

void ConfigUpdater::setInputTimecode(const DaxTimecode& tc)
{
    publish(_shmStringInputTimecode.get(), _inputTimecode, tc);
}

void ConfigUpdater::publish(ShmString* string, DaxTimecode& last, const DaxTimecode& tc)
{
    if (tc == last)
        return;
    string->set(tc.toString().toLocal8Bit().constData());
    last = tc;
}

// Keeps the comparisons honest when someone else writes: if the cache holds "A" and "B" is
// announced, a later setCurrentClip("A") is written instead of being skipped as unchanged.
void ConfigUpdater::configParamChanged(quint32 id, const QVariant& value, const DaxTimeStamp&)
{
    if (id == eParamID_ClipName)
        _currentClip = value.toString();
    else if (id == eParamID_PlaylistIndex)
        _playlistIndex = value.toInt();
}
