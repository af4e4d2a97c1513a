// MediaAgent: the media daemon's answers to the requests the panel and the recorder make through the
// configuration service. It acts only on the media it serves: the slots' places (the directories it is
// given when it starts, resolved once) and the medium each holds now. A place that was a mount point when
// it was last looked at holds a medium only while a file system is mounted there, whichever card that is;
// a plain folder (no card) always holds one. The mount table is watched: when the selected slot's medium
// goes, the slot reads as an empty one (MediaDirectory "", SelectedSlot 0, MediaAvailable 0); when a
// medium comes into it (or another replaces it) MediaDirectory, SelectedSlot and MediaAvailable are
// published for it again. A deletion or a format acts on the directory MediaDirectory names only when that
// is the medium at one of the places, and then on it as opened there; any other is refused, logged and
// shown on the panel as a media alarm (ChangeSlot 14, "Media Error", then 0) once the request is answered
// (a progress screen would drop it); so is a deletion or format that left a movie it was asked to remove,
// since the panel's own message reads as success. When the medium is mounted read-only, the alarm is the
// one Record's refusal raises (AlarmRecordInhibited, "Media Read Only"), cleared again with the next
// change of medium unless the recorder has raised it since. A deletion or format ends whatever refusal is
// still up (Record Inhibited, whoever raised it), so that its own is announced as new. Registered as a
// listener of a client of the service, it answers:
// - a slot change (ChangeSlot = 6, "Next Slot"): MediaLoading 1, the mount time, MediaDirectory the served
//   directory of the next slot of its list after the selected one ("" for a slot it serves nothing in or
//   whose medium is gone),
//   SelectedSlot that slot (0, no medium, for a slot it serves nothing in or an empty list),
//   MediaAvailable, MediaLoading 0, ChangeSlot back to 0;
// - a clip deletion (ClipToDelete set to a clip's file name, "*" for all clips): the movie files deleted
//   from the served directory MediaDirectory names, MediaUpdated counted up when a file went (the recorder
//   then reads its clip lists again) and ClipToDelete back to "", with no progress report (the panel shows
//   the result as soon as it asked);
// - a format request (StorageInUse = 4): ProgressBar 1 ("Formatting Media..."), everything inside the
//   served media directory removed, MediaUpdated counted up, ProgressBar 0 and StorageInUse 1;
// - a preset recall or store (PresetRecall / PresetStore set to a number): the preset stored or written
//   back (see presetstore.h), then its status (PresetRecallStatus / PresetStoreStatus) to 0 and to the
//   result: Done (1), Failed (2), or Empty (3) for a recall of a preset never stored.
// MediaAvailable, the fill level of the medium MediaDirectory names in whole percent, is published when
// it changes: at start, after each deletion, format and slot change, and while recording every fill
// interval (and once after the take).
// Its own writes are announced like any other; it ignores them.
#pragma once

#include "mediad/mediadirectory.h"
#include "mediad/presetstore.h"

#include "paramstore/paramstore.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mediad {

class MediaAgent : public ConfigEventListener
{
public:
    // The media directory of a slot, as given on the command line.
    struct Medium
    {
        eMediaSlot_t slot;
        std::string path;
    };
    struct Options
    {
        std::vector<Medium> media; // the media it serves
        std::chrono::milliseconds mountTime {0}; // how long a slot change takes (a mount)
        std::chrono::milliseconds fillInterval {1000}; // MediaAvailable while recording
    };

    // Answers through `config`, which must outlive it; each refusal and failure goes to `log`. A medium
    // whose directory cannot be resolved is logged and not served. Publishes MediaAvailable and, when
    // the selected slot is served, MediaDirectory for it.
    MediaAgent(Config& config, std::vector<eMediaSlot_t> slots, MediaDirectory::Log log, Options options);
    // Serving no medium, a slot change at once.
    MediaAgent(Config& config, std::vector<eMediaSlot_t> slots, MediaDirectory::Log log);
    ~MediaAgent() override;
    MediaAgent(const MediaAgent&) = delete;
    MediaAgent& operator=(const MediaAgent&) = delete;

    // Requests taken up so far (counted before the answer's writes).
    int answered() const { return _answered; }

    void ParamChanged(eParam_t id, unsigned int value, timeval when) override;
    void ParamChanged(eParam_t id, std::string value, timeval when) override;

    // The fill level of the file system holding `path` in whole percent (0 when it cannot be read).
    static unsigned fillPercent(const std::string& path);

private:
    // A slot's place: the directory given for it, reached through its parent's descriptor (kept from the
    // start, so that no link swapped in above it leads anywhere else). Its medium is whatever directory is
    // there now; once a file system has been seen mounted there, only a file system mounted there is one.
    struct Served
    {
        eMediaSlot_t slot = eMediaSlot_None;
        std::string path; // resolved, no links
        int parentFd = -1;
        std::string name; // of the place in its parent
        bool mountPoint = false; // a file system was seen mounted at the place
        bool present = false; // as last seen
        dev_t device = 0; // of the medium last seen
        ino_t inode = 0;
    };
    // The medium at a place now, opened; -1 when the place holds none.
    struct Current
    {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };

    void changeSlot();
    void deleteClips(const std::string& name);
    void format();
    void preset(bool store, unsigned number);
    void mediaUpdated();
    // The served medium MediaDirectory names, opened into `directory`; nullptr (logged, and shown on the
    // panel unless no directory is set) for any other.
    const Served* servedDirectory(std::unique_ptr<MediaDirectory>& directory, const std::string& request);
    // The served medium MediaDirectory names (compared by device and inode with each place's medium now),
    // nullptr for none; `named` gets the name, `fd` (when given) the medium opened at its place.
    Served* servedNamed(std::string* named = nullptr, int* fd = nullptr);
    Served* servedIn(eMediaSlot_t slot);
    // Opens the medium at `served`'s place now (the caller closes `fd`); notes a mount seen there.
    Current currentMedium(Served& served);
    // Looks at the place again; whether its medium came, went or is another.
    bool look(Served& served);
    // Looks at every place again after the mount table changed; a selected slot whose medium went reads
    // as an empty slot, and one whose medium came (or was replaced) is selected again.
    void mediaChanged();
    void watchMounts();
    // The media alarm with the failure's cause: "Media Read Only" as Record Inhibited, else ChangeSlot 14.
    void raiseReadOnly();
    void clearOwnAlarm();
    // At a deletion or format: takes down Record Inhibited whoever raised it.
    void endEarlierRefusal();
    // Logs a refusal; showRefusal() then shows it on the panel, once the request is answered.
    void refuse(const std::string& line);
    void showRefusal();
    void publishFill();
    void watchFill();

    Config& _config;
    std::vector<eMediaSlot_t> _slots;
    MediaDirectory::Log _log;
    Options _options;
    std::vector<Served> _served;
    dev_t _systemDevice = 0; // of "/"
    std::mutex _mutex; // one request at a time, whichever thread the events come on
    PresetStore _presets;
    std::atomic<int> _answered {0};
    bool _refused = false; // guarded by _mutex: a refusal or failure to show
    eMediaSlot_t _emptySlot = eMediaSlot_None; // guarded by _mutex: the slot selected, holding no medium

    std::condition_variable _wake;
    bool _recording = false; // guarded by _mutex
    bool _stopping = false;
    std::thread _fillWatch;
    bool _readOnly = false; // guarded by _mutex: the failure to show was a read-only medium's
    std::string _ownAlarm; // guarded by _mutex: the Record Inhibited alarm raised here, still up
    int _stopPipe[2] = {-1, -1}; // ends the mount watch
    std::thread _mountWatch;
};

} // namespace mediad
