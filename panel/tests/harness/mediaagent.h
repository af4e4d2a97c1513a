// MediaAgent: plays, for tests against a live configuration service, the outside media daemon that owns
// the media parameters (nothing in this system plays that part). A listener in the test process answers:
// - a slot change (ChangeSlot = 6, "Next Slot"): MediaLoading 1, SelectedSlot the next slot of its list
//   after the selected one (0 with an empty list), MediaLoading 0, ChangeSlot back to 0;
// - a clip deletion (ClipToDelete set to a name, "*" for all): ProgressBar 2 ("Deleting Clips..."), then
//   ProgressBar 0 and ClipToDelete back to "";
// - a format request (StorageInUse = 4): ProgressBar 1 ("Formatting Media..."), then ProgressBar 0 and
//   StorageInUse 1.
// - a preset recall or store (PresetRecall / PresetStore set to a number): its status (PresetRecallStatus /
//   PresetStoreStatus) to 0, then to the result: a store of 1..20 is Done (1) and remembered, a recall is
//   Done for a stored preset and Empty (3) for another, any other number Failed (2).
// Its own writes are announced like any other; it ignores them.
#pragma once

#include "paramstore/paramstore.h"

#include <atomic>
#include <memory>
#include <set>
#include <vector>

namespace panelharness {

class MediaAgent : public ConfigEventListener
{
public:
    // Connects a client of its own to the service GetConfigURI("udp") names and listens on it.
    explicit MediaAgent(std::vector<eMediaSlot_t> slots = {eMediaSlot_S1, eMediaSlot_S2});
    ~MediaAgent() override;

    bool listening() const { return _listening; }
    // Requests taken up so far (counted before the answer's writes).
    int answered() const { return _answered; }

    void ParamChanged(eParam_t id, unsigned int value, timeval when) override;
    void ParamChanged(eParam_t id, std::string value, timeval when) override;

private:
    std::unique_ptr<Config> _config;
    std::vector<eMediaSlot_t> _slots;
    std::set<unsigned> _storedPresets;
    bool _listening = false;
    std::atomic<int> _answered {0};
};

} // namespace panelharness
