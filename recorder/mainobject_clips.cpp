// Clip lists, playlists and clip navigation: the all-clips and playlist lists from the clip finder, the
// current clip, and moving between clips.
#include "mainobject.h"
#include "mainobject_p.h"

#include "configinterface.h"
#include "configupdater.h"
#include "mediamanager.h"
#include "movierecoverer.h"
#include "vtrobject.h"

#include "daxlog.h"

#include "mirex/fileutils.h"
#include "mirex/media_cache.h"
#include "paramstore/paramids.h"

#include <algorithm>
#include <exception>
#include <set>

using zel::media::Clip;

// Builds the list a playlist stream runs through, in the order of the clips given. Unusable clips
// are skipped and the rest still go in: clips of 100, 0 and 50 frames give two entries, of 100 and
// 50. The result can therefore be shorter than the clip list, and a position in one is not a
// position in the other.
DaxPlayList createPlayList(const QString& dir, const std::list<Clip>& clips)
{
    DaxPlayList list;
    // Kept in 64 bits so that adding one more clip cannot overflow before the sum is compared with
    // the limit.
    qint64 total = 0;
    for (const Clip& clip : clips) {
        const QString name = QString::fromStdString(clip.getName());
        // The record comes from the shared cache, which any program can write. An entry without a name
        // or frames cannot be opened, and the stream stops there (at once when it is the first).
        if (name.isEmpty() || clip.getFrameCount() == 0) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Clip '%s' of %u frames cannot play: left out\n", logName(name).c_str(),
                unsigned(clip.getFrameCount()));
            continue;
        }
        // Tested apart from the running total: one oversized record is skipped here, whereas the
        // total check below would end the list at it and lose the clips behind it. It also keeps
        // the cast to int in setLength() within range.
        if (clip.getFrameCount() > unsigned(DaxPlayList::MaxLength)) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Clip %s claims %u frames, more than a stream can play: left out\n", logName(name).c_str(),
                unsigned(clip.getFrameCount()));
            continue;
        }
        // A stream numbers its frames with int: the list ends where the next clip would pass that.
        if (total + clip.getFrameCount() > DaxPlayList::MaxLength) {
            daxLogOutput(DaxLogWarning, "mainobject", __LINE__,
                "Playlist ends before clip %s: %lld frames are as many as a stream can play\n",
                logName(name).c_str(), total);
            break;
        }
        total += clip.getFrameCount();
        DaxPlayListEntry entry;
        entry.setName(name);
        entry.setDesc(QVariant(QStringLiteral("%1/%2").arg(dir, name)));
        entry.setLength(int(clip.getFrameCount()));
        list.append(entry);
    }
    return list;
}

// Brings the clip cache up to date with the active path. It does not touch the lists held here:
// callers follow it with updateAllClips() and updatePlayList(). Failures and exceptions are logged
// and go no further, so those calls still run.
void MainObject::scanMedia()
{
    const QString dir = _mediaManager->activePath();
    if (dir.isEmpty())
        return;
    // The cache's own writer, not ClipFinder::scanMedia: that one marks the storage in use and released,
    // which must not touch a recording's storage state.
    // Movies left without index are recovered off this thread and listed when they are done.
    try {
        std::vector<std::string> unfinished;
        if (!_clipFinder->cache.ScanMedia(
                dir.toStdString(), _config->getUInt32(eParamID_EncodeType), &unfinished))
            daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Scan of %s failed\n", logName(dir).c_str());
        // Reached after a failed scan too, with whatever names were collected by then; only an
        // exception skips it.
        _recoverer->recover(unfinished);
    } catch (const std::exception& e) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "Scan of %s failed: %s\n", logName(dir).c_str(), e.what());
    }
}

// Puts a recovered movie into the cache and rebuilds both lists from it. The medium may have
// changed since the recovery began, so a path outside the active directory is dropped.
void MainObject::movieRecovered(const QString& path)
{
    const QString dir = _mediaManager->activePath();
    // The slash matters: with /media/a active, /media/ab/x.mov must not count as a movie of this
    // medium.
    if (dir.isEmpty() || !path.startsWith(dir + QLatin1Char('/')) || !_vtr)
        return;
    int index = 0;
    try {
        if (!_clipFinder->cache.AddClip(
                path.toStdString(), _config->getUInt32(eParamID_EncodeType), index, false))
            return;
    } catch (const std::exception& e) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "Listing %s failed: %s\n", logName(path).c_str(), e.what());
        return;
    }
    updateAllClips();
    updatePlayList();
    // Takes effect only when there is no current clip, so a recovered movie does not displace the
    // one selected.
    setInitialClip();
    if (_vtr->state().mode().isInModePlay()) {
        // Read before the stream is reopened, so that playback can be cued back to the frame it
        // was at, now on a stream made with the new lists.
        const int frame = _vtr->currentFrameNumber();
        _vtr->reopenPlaybackStream();
        _vtr->cue(frame);
    }
}

// Refreshes the clip list and the playlist made from it together. The clip list keeps records that
// createPlayList() leaves out, so a clip can be listed here and yet have no entry to play.
void MainObject::updateAllClips()
{
    const QString dir = _mediaManager->activePath();
    if (dir.isEmpty()) {
        _clips->allClips.clear();
        _clips->allClipsPlayList = DaxPlayList();
        return;
    }
    // Only the second argument differs from the call in updatePlayList(), which asks for the
    // playlist's clips.
    _clips->allClips = _clipFinder->findClips(true, false, true);
    _clips->allClipsPlayList = createPlayList(dir, _clips->allClips);
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Updated all clips list.  %d entries\n",
        int(_clips->allClipsPlayList.size()));
}

void MainObject::updatePlayList()
{
    const QString dir = _mediaManager->activePath();
    if (dir.isEmpty()) {
        _clips->playListClips.clear();
        _clips->playList = DaxPlayList();
        return;
    }
    _clips->playListClips = _clipFinder->findClips(true, true, true);
    _clips->playList = createPlayList(dir, _clips->playListClips);
    daxLogOutput(
        DaxLogInfo, "mainobject", __LINE__, "Updated play list.  %d entries\n", int(_clips->playList.size()));
}

// Selects the last entry of the list in use when no clip is current. With an empty list the
// selection stays empty.
void MainObject::setInitialClip()
{
    const DaxPlayList list = playListInUse();
    if (currentClip().isEmpty() && !list.isEmpty())
        setCurrentClip(list.last().name());
}

// Moves the selection on when the current clip has left the medium. It needs the clip list from
// before the rescan as its argument and the new one already in _clips->allClips, so
// updateAllClips() must run first.
void MainObject::replaceVanishedCurrentClip(const std::list<Clip>& before)
{
    const QString current = currentClip();
    const auto listed = [this](const std::string& name) {
        return std::any_of(_clips->allClips.begin(), _clips->allClips.end(),
            [&](const Clip& clip) { return clip.getName() == name; });
    };
    if (current.isEmpty() || listed(current.toStdString()))
        return;
    // Collects every name that went, not just the current one, so that the choice does not fall on
    // another missing clip. With A, B, C, D before, B current and only A and D left, the set is B
    // and C.
    std::set<std::string> gone {current.toStdString()};
    for (const Clip& clip : before) {
        if (!listed(clip.getName()))
            gone.insert(clip.getName());
    }
    const QString next
        = QString::fromStdString(_clipFinder->NextClipNameAfterDelete(before, current.toStdString(), gone));
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Current clip %s is gone, now %s\n",
        logName(current).c_str(), logName(next).c_str());
    setCurrentClip(next);
}

// Drops a selection the new medium does not have. Setting N/A makes currentClip() empty, which
// lets a following setInitialClip() pick a clip of this medium. A clip found in the new list stays
// selected.
void MainObject::takeClipOfNewMedium()
{
    const QString current = currentClip();
    const bool listed = std::any_of(_clips->allClips.begin(), _clips->allClips.end(),
        [&](const Clip& clip) { return clip.getName() == current.toStdString(); });
    if (current.isEmpty() || listed)
        return;
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "Current clip %s is not on the new medium\n",
        logName(current).c_str());
    setCurrentClip(QStringLiteral("N/A"));
}

// The configuration stores N/A for no clip; it is turned into an empty string here, so callers
// need to test only isEmpty().
QString MainObject::currentClip() const
{
    const QString name = _config->getString(eParamID_ClipName);
    return name == QLatin1String("N/A") ? QString() : name;
}

// Keeps the three holders of the name in step: the clip data, the configuration and the transport.
// It uses _vtr without a check, so the transport must exist.
void MainObject::setCurrentClip(const QString& name)
{
    _clips->lastPlayedEntry = name;
    _configUpdater->setCurrentClip(name);
    _vtr->setCurrentClipName(name);
}

// Only media value 2 selects the playlist; 0 and 1 both navigate through all clips.
DaxPlayList MainObject::playListInUse() const
{
    return _playMedia == 2 ? _clips->playList : _clips->allClipsPlayList;
}

// Returns -1 without a current clip too, since createPlayList() admits no entry with an empty
// name. Of equal names the first one counts.
int MainObject::findCurrentClipIndex() const
{
    const DaxPlayList list = playListInUse();
    const QString current = currentClip();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).name() == current)
            return i;
    }
    return -1;
}

namespace {

// The playlist leaves out clips that cannot play: positions are looked up in it, not in the clip list.
int findEntryPosition(const DaxPlayList& list, const QString& name)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).name() == name)
            return i;
    }
    return -1;
}

} // namespace

// Appends a finished recording to the all-clips list without a rescan and returns the frame at
// which it starts in that playlist. After clips of 100 and 50 frames, the new one is entry 2 and
// starts at frame 150. The result is 0 when the movie cannot be read or has no entry.
int MainObject::addLastRecordedClip(const QString& name)
{
    const QString dir = _mediaManager->activePath();
    const QString path = QStringLiteral("%1/%2").arg(dir, name);
    int frame = 0;
    Clip record;
    if (!zel::media::MediaCache::GrokClip(record, path.toStdString(), false)) {
        daxLogOutput(
            DaxLogWarning, "mainobject", __LINE__, "Unable to grok clip %s\n", logName(name).c_str());
    } else {
        // The shared list too, so that a reload and the other programs see the new clip.
        try {
            int cached = 0;
            _clipFinder->cache.AddClip(
                path.toStdString(), _config->getUInt32(eParamID_EncodeType), cached, false);
        } catch (const std::exception& e) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__, "Unable to cache clip %s: %s\n",
                logName(name).c_str(), e.what());
        }
        // Done even when the shared cache could not be written, so the clip can still be played
        // from here.
        _clips->allClips.push_back(record);
        _clips->allClipsPlayList = createPlayList(dir, _clips->allClips);
        const int i = findEntryPosition(_clips->allClipsPlayList, name);
        if (i == -1) {
            daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Unable to find clip %s in playlist\n",
                logName(name).c_str());
        } else {
            frame = _clips->allClipsPlayList.firstFrameOfEntry(i);
            if (frame != -1) {
                _configUpdater->setCurrentPlayListIndex(i);
                daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "New clip %s fnum %d, playlistIndex %d\n",
                    logName(name).c_str(), frame, i);
            }
        }
    }
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__,
        "added last recorded clip to playlist. %d entries, returning fnum %d\n",
        int(_clips->allClipsPlayList.size()), frame);
    return frame;
}

// Resolves the name in the list in use and leaves the move to gotoClipByIndex(). An unknown name
// is only logged and the transport stays as it is.
void MainObject::gotoClipByName(const QString& name)
{
    if (name == QLatin1String("N/A")) {
        _vtr->standbyOff();
        return;
    }
    const DaxPlayList list = playListInUse();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).name() == name) {
            gotoClipByIndex(i);
            return;
        }
    }
    daxLogOutput(
        DaxLogError, "mainobject", __LINE__, "Can't goto clip: '%s' not found\n", logName(name).c_str());
}

// With media value 0 each clip is a stream of its own, so a move changes the current clip.
// Otherwise one stream holds the whole list, and a move is a cue to the entry's first frame.
void MainObject::gotoClipByIndex(int index)
{
    const VtrState state = _vtr->state();
    if (_playMedia != 0) {
        const DaxPlayList list = playListInUse();
        // An index without a usable start gives -1, and the cue then goes to frame 0, the start of
        // the list.
        int frame = list.firstFrameOfEntry(index);
        if (frame == -1 && index >= 0 && index < list.size()) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Go to playlist index %d failed: it starts beyond the frames a stream can play\n", index);
            frame = 0;
        } else if (frame == -1) {
            daxLogOutput(DaxLogError, "mainobject", __LINE__,
                "Go to playlist index %d failed: Entry invalid\n", index);
            frame = 0;
        }
        _vtr->cue(frame);
        return;
    }
    const DaxPlayList& all = _clips->allClipsPlayList;
    // An index out of range yields an invalid entry, and the method returns before anything has
    // changed.
    const DaxPlayListEntry entry = index >= 0 && index < all.size() ? all.at(index) : DaxPlayListEntry();
    if (!entry.isValid()) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "Go to playlist index %d failed: Entry invalid\n", index);
        return;
    }
    daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Go to playlist index %d: %s\n", index,
        logName(entry.name()).c_str());
    // Must come before the reopen: generatePlaybackStreamDesc() takes the file name from the
    // current clip.
    setCurrentClip(entry.name());
    if (state.mode().isInModePlay())
        _vtr->reopenPlaybackStream();
    else
        _vtr->still();
    _configUpdater->setCurrentPlayListIndex(index);
}

// Steps through the list in use and wraps at both ends.
void MainObject::gotoClipByRelativeIndex(int delta)
{
    const DaxPlayList list = playListInUse();
    if (list.isEmpty()) {
        daxLogOutput(
            DaxLogError, "mainobject", __LINE__, "Go to relative clip index %d: List is empty\n", delta);
        return;
    }
    const int current = findCurrentClipIndex();
    if (current == -1) {
        daxLogOutput(DaxLogError, "mainobject", __LINE__,
            "Go to relative clip index %d: Failed to find current clip index\n", delta);
        return;
    }
    if (delta == -1) {
        // Previous clip more than a second into a clip played forward restarts it instead. A playlist
        // stream counts its frames from the first clip's start: the clip starts where its entry does.
        const double speed = _vtr->state().speed();
        // For a clip in a stream of its own the start is 0. In a list, a start of -1 is also taken
        // as 0.
        const int start = _playMedia != 0 ? qMax(0, list.firstFrameOfEntry(current)) : 0;
        const int intoClip = _vtr->currentFrameNumber() - start;
        const int rate = _vtr->currentTimecodeFrameRate();
        // At 25 frames per second and an entry starting at 150, frame 180 is 30 frames in and cues
        // back to 150, while frame 160 is only 10 in and goes to the previous clip. A single-entry
        // list restarts at any point, as wrapping would lead to the same clip.
        if ((intoClip >= rate && speed > 0.0) || list.size() == 1) {
            _vtr->cue(start);
            // Forward shuttle drops to normal speed on a restart; a still or reversed transport is
            // only cued.
            if (speed > 0.0)
                _vtr->play(1.0);
            return;
        }
    }
    const int size = int(list.size());
    int i = (current + delta) % size;
    // The remainder keeps the sign of the dividend: in a list of 5, going back from 0 gives -1,
    // which becomes 4. Going on from 4 gives 5 % 5, which is 0.
    if (i < 0)
        i += size;
    gotoClipByIndex(i);
}
