// MediaAgent: the media daemon's answers to the requests the panel and the recorder make through the
// configuration service. Registered as a listener of a client of the service, it answers:
// - a slot change (ChangeSlot = 6, "Next Slot"): MediaLoading 1, SelectedSlot the next slot of its list
//   after the selected one (0 with an empty list), MediaLoading 0, ChangeSlot back to 0;
// - a clip deletion (ClipToDelete set to a clip's file name, "*" for all clips): the movie files deleted
//   from the directory MediaDirectory names, MediaUpdated counted up when a file went (the recorder then
//   reads its clip lists again) and ClipToDelete back to "", with no progress report (the panel shows
//   the result as soon as it asked);
// - a format request (StorageInUse = 4): ProgressBar 1 ("Formatting Media..."), everything inside the
//   media directory removed, MediaUpdated counted up, ProgressBar 0 and StorageInUse 1;
// - a preset recall or store (PresetRecall / PresetStore set to a number): the preset stored or written
//   back (see presetstore.h), then its status (PresetRecallStatus / PresetStoreStatus) to 0 and to the
//   result: Done (1), Failed (2), or Empty (3) for a recall of a preset never stored.
// Its own writes are announced like any other; it ignores them.
#pragma once

#include "mediad/mediadirectory.h"
#include "mediad/presetstore.h"

#include "paramstore/paramstore.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace mediad {

class MediaAgent : public ConfigEventListener
{
public:
    // Answers through `config`, which must outlive it; each refusal and failure goes to `log`.
    MediaAgent(Config& config, std::vector<eMediaSlot_t> slots, MediaDirectory::Log log);

    // Requests taken up so far (counted before the answer's writes).
    int answered() const { return _answered; }

    void ParamChanged(eParam_t id, unsigned int value, timeval when) override;
    void ParamChanged(eParam_t id, std::string value, timeval when) override;

private:
    void changeSlot();
    void deleteClips(const std::string& name);
    void format();
    void preset(bool store, unsigned number);
    void mediaUpdated();

    Config& _config;
    std::vector<eMediaSlot_t> _slots;
    MediaDirectory::Log _log;
    std::mutex _mutex; // one request at a time, whichever thread the events come on
    PresetStore _presets;
    std::atomic<int> _answered {0};
};

} // namespace mediad
