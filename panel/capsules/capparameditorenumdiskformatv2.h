// CapParamEditorEnumDiskFormatV2: formats the medium in the selected slot after a three-step confirmation
// that ends with Adjust-Up held for 2 s. The request goes to the media daemon (StorageInUse 4); the panel
// keys stay locked until the daemon's progress report starts and comes back to 0. The slot confirmed is
// the slot acted on: a slot changed during the hold aborts the request.
#pragma once

#include "capparameditorenum.h"

#include <optional>

class CapParamEditorEnumDiskFormatV2 : public CapParamEditorEnum
{
public:
    static const RTActorClass& rtClass();

    // How long the wait lasts without the daemon starting, and once it has started.
    static constexpr RTTimespec kStartTimeout {30, 0};
    static constexpr RTTimespec kProgressTimeout {30 * 60, 0};
    // How long "NO STORAGE" answers a start without a medium, unless a key ends it.
    static constexpr RTTimespec kNoStorageTime {1, 250000000};

protected:
    // The user messages of one editor: confirmation and result per slot 1 to 4, then the generic one.
    struct Messages
    {
        int32_t confirm[5];
        int32_t done[5]; // the last for other slots; 0: "NO STORAGE" without a slot, nothing above 4
    };

    void InitSubClassParamDescriptor() override;
    void AdjustDecSubClass() override;
    void AdjustIncSubClass() override;
    virtual void DisplayConfirmMessage();
    virtual void DoAction();
    virtual const Messages& messages() const;
    // Read when the menu links the editor again during the wait: whether the request has been answered
    // meanwhile (the progress back at 0); nothing when it cannot be read.
    virtual std::optional<bool> answeredNow();
    // Whether an answer found that way shows the result (the format's end is its progress's end).
    virtual bool showsResultAtLink() const { return true; }

    int32_t SelectedSlot() { return static_cast<int32_t>(Get(eParamID_SelectedSlot)); }
    // The result message of the selected slot: 5 with none, nothing above 4.
    void ShowDone();

    bool slotChanged();
    void abortChangedSlot();

    // The wait after the request: whether the screen is away, and the steps at a link come back.
    void startWait() { _awayAtEnd = false; }
    bool displayAway() const { return portDisplayUpdate.boundCount() == 0; }
    void endAway();
    bool endShownAtLink();
    bool endMissedWithDisplay() const;
    bool endMissed() const { return _endMissed; }
    void restartAfterMissedEnd();
    void redrawAfterMissedEnd();
    void showResultAtLink();

    int32_t _confirmedSlot = 0;

private:
    bool noMedium() { return SelectedSlot() == 0; }
    bool isProgressStart() const;
    bool isProgress() const;

    void showNoStorage();
    void endNoStorage();
    void arm();
    void disarm();
    void disarmAndShow();
    void confirm() { DisplayConfirmMessage(); }
    void startHold();
    void act();
    void abort();
    void lockedKey();
    void progressStarted();
    void unexpectedProgress();
    void progressGoesOn();
    void progressDone();
    void timedOut();
    void leaveResult();
    void displayLostInResult();

    bool _endMissed = false;
    bool _awayAtEnd = false;
};
