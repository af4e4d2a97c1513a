// The transport control's state machine, its member operations and the tracking of the reported state.
#include "captransportcontrol.h"

#include "cgetparamstring.h"
#include "cparamdisplaymessage.h"
#include "csetparaminteger.h"
#include "csetparamstring.h"

#include <cstring>
#include <vector>

namespace {

using Signals = std::vector<const char*>;

// clang-format off
const Signals kPresses {
    "sigStatusButton", "sigConfigButton", "sigMediaButton", "sigRewindButton", "sigPlayButton",
    "sigFastForwardButton", "sigRecordButton", "sigSelectNextButton", "sigSelectPreviousButton",
    "sigAdjustIncButton", "sigAdjustDecButton", "sigDeleteClipButton", "sigSlotSelectButton", "sigStopButton",
};
// Holds the release of each key in kPresses, in the same order. A key added to one list needs its
// partner in the other, because the combined lists below assume that both are complete.
const Signals kReleases {
    "sigStatusButtonRelease", "sigConfigButtonRelease", "sigMediaButtonRelease", "sigRewindButtonRelease",
    "sigPlayButtonRelease", "sigFastForwardButtonRelease", "sigRecordButtonRelease",
    "sigSelectNextButtonRelease", "sigSelectPreviousButtonRelease", "sigAdjustIncButtonRelease",
    "sigAdjustDecButtonRelease", "sigDeleteClipButtonRelease", "sigSlotSelectButtonRelease",
    "sigStopButtonRelease",
};
// clang-format on

Signals without(const Signals& from, std::initializer_list<const char*> names)
{
    // Builds a new list and leaves the source untouched, so the shared base lists can be filtered
    // again for another state. The entries are pointers to string literals, which live as long as
    // the program, so copying them is enough.
    Signals out;
    for (const char* s : from) {
        bool drop = false;
        // The names are compared as text, since equal literals need not share one address. A name
        // that is not in the source list has no effect.
        for (const char* n : names)
            drop = drop || std::strcmp(s, n) == 0;
        if (!drop)
            out.push_back(s);
    }
    return out;
}

// Appends without removing duplicates and keeps the order of both parts. The arguments may be
// temporaries, as in the nested calls below, because the result is a copy.
Signals joined(const Signals& a, const Signals& b)
{
    Signals out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

// A transport key moves the machine at once into a key-held state. The first report arriving there
// leads to an updated state, which defers later reports until the key's release moves on to the
// mode state. In other transport states a report is stored in _latestTransportState and
// transportStateCP picks the state from it, taking the first guard that holds. Guarded rows
// therefore stand before the unguarded row for the same state and signal. Alarm, screen saver and
// status modes return through rtHistory to the transport state they interrupted.
const RTActorClass& CapTransportControl::rtClass()
{
    using C = CapTransportControl;
    // Used in both states in which Record is still held. Even Stop is in the list, so while the
    // key is down another press runs heldRecordLamps and leaves the state alone. The list is made
    // from kPresses on the first call, which must therefore come after this file's constants are
    // constructed.
    static const Signals pressesButRecord = without(kPresses, {"sigRecordButton"});
    // Serves rewindButtonHeldS and the TransportUpdatedS beside it. Rewind itself is left out,
    // since its release is what ends these states.
    static const Signals pressesButRewind = without(kPresses, {"sigRewindButton"});
    // The same arrangement for FFButtonHeldS and TransportStateUpdatedS, with the held key left
    // out.
    static const Signals pressesButFastForward = without(kPresses, {"sigFastForwardButton"});
    // Eleven of the 14 presses remain. Config and Media are left out as well as the held key, so
    // unlike the other key-held states this one runs no lamp action for them.
    static const Signals playHeldPresses
        = without(kPresses, {"sigConfigButton", "sigMediaButton", "sigPlayButton"});
    // Once a report has come in while Play is held, releases and lamp updates are taken here too:
    // 14 presses and 14 releases less the Play pair, plus the update, make 27 signals. Only the
    // Play release leads out of the state by a key.
    static const Signals playUpdatedKeys
        = joined(without(joined(kPresses, kReleases), {"sigPlayButton", "sigPlayButtonRelease"}),
            {"sigUpdateTransportButtons"});
    // Includes the Adjust releases that end a step. The two substates have their own rows for
    // them, and this list is attached to the parent singleStepS, so it serves the keys that the
    // substate does not take itself.
    static const Signals stepKeys = joined(joined(kPresses, kReleases), {"sigUpdateTransportButtons"});
    // Swallowed throughout TransportS, so that the release of a key whose press was handled in an
    // earlier state does no harm. States that wait for a particular release have their own row for
    // it.
    static const Signals releasesAndButtons = joined(kReleases, {"sigUpdateTransportButtons"});
    // Nine keys that cannot act while recording; they bring up the message state instead. Stop,
    // Record, Status, Config and Media are not among them: Stop has its own row, and Record is
    // simply swallowed in recordModeS.
    static const Signals recordRefused {"sigRewindButton", "sigPlayButton", "sigFastForwardButton",
        "sigSelectNextButton", "sigSelectPreviousButton", "sigAdjustIncButton", "sigAdjustDecButton",
        "sigDeleteClipButton", "sigSlotSelectButton"};
    // While the refusal message shows, these ten keys dismiss it early and return to recordModeS;
    // the press does nothing else to the recording. Stop is not included, so it reaches the
    // stopKey row of TransportS and still ends the recording.
    static const Signals recordMessageKeys = joined(recordRefused, {"sigRecordButton"});
    // Eleven presses ignored until the slot key is released. Config, Media and the slot key itself
    // are not covered. Reports arriving meanwhile are deferred by the row of SelectSlotS rather
    // than lost.
    static const Signals slotSwallowed {"sigStatusButton", "sigRewindButton", "sigPlayButton",
        "sigFastForwardButton", "sigRecordButton", "sigSelectNextButton", "sigSelectPreviousButton",
        "sigAdjustIncButton", "sigAdjustDecButton", "sigDeleteClipButton", "sigStopButton"};
    // In the configuration menu these five keys request its end and are deferred, so that they can
    // act once the menu has closed. In the delete confirmation they end the question without a
    // deletion.
    static const Signals transportKeys {
        "sigRewindButton", "sigPlayButton", "sigFastForwardButton", "sigRecordButton", "sigStopButton"};
    // The five transport keys plus Media and the slot key cut an alarm display short. The machine
    // then waits in AlarmAbortS for sigAlarmComplete, so the display is not taken back before its
    // owner has finished.
    static const Signals alarmAbortKeys {"sigMediaButton", "sigRewindButton", "sigPlayButton",
        "sigFastForwardButton", "sigRecordButton", "sigSlotSelectButton", "sigStopButton"};
    // Besides the transport keys, both Adjust keys leave the status browser. The press is deferred
    // while AbortStatusRequestS waits for sigStatusComplete, and purgeKeys runs if the browser
    // reports that it is still in progress.
    static const Signals statusAbortKeys {"sigRewindButton", "sigPlayButton", "sigFastForwardButton",
        "sigRecordButton", "sigAdjustIncButton", "sigAdjustDecButton", "sigStopButton"};
    // Press and release are both listed, so neither half of a clip or slot key stroke has an
    // effect while the status browser is open.
    static const Signals statusIgnored {"sigDeleteClipButton", "sigSlotSelectButton",
        "sigDeleteClipButtonRelease", "sigSlotSelectButtonRelease"};
    // The browser walks its pages with these keys, so the transport control must neither select a
    // clip nor abort the browser on them. The row sits on StatusS and so covers all of its
    // substates that have no row of their own.
    static const Signals statusSelect {"sigSelectNextButton", "sigSelectPreviousButton",
        "sigSelectNextButtonRelease", "sigSelectPreviousButtonRelease"};
    // A change of clips or media aborts the configuration menu just as a report other than stopped
    // does. The notice is deferred, so that it is handled after sigConfigComplete rather than
    // dropped.
    static const Signals mediaNotices {"sigClip", "sigClipList", "sigSlotUnassigned", "sigSlotAssigned",
        "sigMediaLoading", "sigMediaLoadingComplete"};
    // Keys that would command the transport or its media get an answer from dataModeLockedKey
    // while the data-mode lock holds; the state does not change.
    static const Signals dataLockedCommandKeys {"sigRewindButton", "sigPlayButton", "sigFastForwardButton",
        "sigRecordButton", "sigDeleteClipButton", "sigSlotSelectButton", "sigStopButton"};
    // The four select and adjust presses and all 14 releases, 18 signals in all, are ignored under
    // the data-mode lock. Handling them here keeps a release from reaching the outer states.
    static const Signals dataLockedOtherKeys = joined(
        {"sigSelectNextButton", "sigSelectPreviousButton", "sigAdjustIncButton", "sigAdjustDecButton"},
        kReleases);

    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapTransportControl", &CapTransportControlInterface::rtClass)
        .states({
            {"alarmS", {"WaitForAlarmCompleteS", "AlarmAbortS", "AlarmEndingS"}},
            {"TransportControlS", {
                {"TransportS", {
                    {"TransportRecordS", {"RecordButtonHeldS", "recordModeS", "WaitForMessageDisplayTimeoutS",
                        "TransportUpdatedS", "S1"}},
                    "WaitForDisplayBoundS",
                    "UnknownTransportModeS",
                    "TransportFailingS",
                    {"PlayModeS", {
                        {"RewindT", {"rewindButtonHeldS", "rewindModeS", "TransportUpdatedS"}},
                        {"FastForwardS", {"FFButtonHeldS", "FFModeS", "TransportStateUpdatedS"}},
                        {"TransportPlayS", {"PlayButtonHeldS", "PlayModeS", "TransportUpdatedS"}},
                    }},
                    {"singleStepS", {"WaitForUpKeyReleaseS", "WaitForDownKeyReleaseT", "WaitForTransportUpdateS"}},
                    "TransportUninitializedS",
                    {"TransportStoppedS", {"TransportPausedS", "TransportStoppedS"}},
                }},
                {"SelectClipS", {"WaitForPreviousReleaseS", "WaitForNextReleaseT"}},
                {"ScreenSaverS", {"WaitForScreensaverCompleteS"}},
                {"SelectSlotS", {"WaitForSlotSelectReleaseS"}},
                {"MediaS", {
                    {"WaitForButtonReleaseS", {"WaitForDeleteClipButtonReleaseS"}},
                    "WaitForDeleteConfirmS",
                    {"DisplayNoMediaS", {"WaitForTimeoutS", "S1"}},
                }},
                {"ConfigStatusInProgressS", {
                    {"ConfigStatusScreensaverS", {"S1"}},
                    {"ConfigStatusS", {
                        {"ConfigS", {"WaitForConfigCompleteS", "AbortConfigRequestS", "lockedTransportStateS",
                            "abortConfigRequestTransportStateS", "AlarmS"}},
                        {"StatusS", {"WaitForStatusCompleteS", "AbortStatusRequestS", "WaitForConfimS", "AlarmS"}},
                    }},
                }},
                {"DataModeTransportLockedS", {
                    {"TransportLockedS", {"ConfigS", "StatusS", "TransportS"}},
                }},
            }},
            {"transportLockedS", {"BlockTransportChangesS"}},
        })
        .initials({
            {"TOP", nullptr, "TransportControlS/TransportS/WaitForDisplayBoundS"},
            {"ConfigStatusS/ConfigS", nullptr, "ConfigStatusS/ConfigS/WaitForConfigCompleteS"},
            {"DataModeTransportLockedS", nullptr, rtHistory("TransportLockedS")},
        })
        .entryExit({
            {"TransportStoppedS/TransportStoppedS", &C::stoppedEntry, &C::stoppedExit},
            {"TransportRecordS/WaitForMessageDisplayTimeoutS", nullptr, &C::cancelUserMessageTimerOnExit},
            {"TransportS/PlayModeS", nullptr, &C::cancelUserMessageTimerOnExit},
            {"singleStepS", nullptr, &C::cancelRepeatTimerOnExit},
            {"SelectClipS", nullptr, &C::cancelRepeatTimerOnExit},
            {"TransportLockedS", nullptr, &C::transportLockedExit},
            {"transportLockedS", nullptr, &C::lockExit},
            {"ConfigStatusS/ConfigS/lockedTransportStateS", nullptr, &C::lockExit},
        })
        .choices({
            // Where a reported state (or, after an acknowledge timeout, the last one) puts the machine.
            {"transportStateCP", "TransportControlS/TransportS", {
                {&C::isShutDown, nullptr, "TransportStoppedS/TransportStoppedS"},
                {&C::isStopped, &C::refresh, "TransportStoppedS/TransportStoppedS"},
                {&C::isPaused, &C::refresh, "TransportStoppedS/TransportPausedS"},
                {&C::isRecording, &C::refresh, "TransportRecordS/recordModeS"},
                {&C::isRewinding, &C::refresh, "TransportS/PlayModeS/RewindT/rewindModeS"},
                {&C::isFastForwarding, &C::refresh, "TransportS/PlayModeS/FastForwardS/FFModeS"},
                {&C::isPlaying, &C::refresh, "TransportPlayS/PlayModeS"},
                {&C::isFailing, &C::refresh, "TransportFailingS"},
                {&C::refresh, "UnknownTransportModeS"},
            }},
            {"stopCP", "TransportControlS/TransportS", {
                {&C::wasActive, nullptr, "TransportStoppedS/TransportPausedS"},
                {nullptr, "TransportStoppedS/TransportStoppedS"},
            }},
            {"deleteClipCP", "TransportControlS", {
                {&C::noMedium, &C::showNoStorage, "DisplayNoMediaS/WaitForTimeoutS"},
                {&C::noClip, &C::showNoClip, "DisplayNoMediaS/WaitForTimeoutS"},
                {&C::showDeleteConfirm, "WaitForButtonReleaseS/WaitForDeleteClipButtonReleaseS"},
            }},
            // The transitions inside the data-mode lock leave and re-enter TransportLockedS, which recalls
            // the deferred reports and defers them again.
            {"relockConfigJ", "DataModeTransportLockedS", {{nullptr, "TransportLockedS/ConfigS"}}},
            {"relockStatusJ", "DataModeTransportLockedS", {{nullptr, "TransportLockedS/StatusS"}}},
            {"relockTransportJ", "DataModeTransportLockedS", {{nullptr, "TransportLockedS/TransportS"}}},
        })
        .completions({
            {"TransportFailingS", &C::warnFailing, "TransportStoppedS/TransportStoppedS"},
            {"UnknownTransportModeS", &C::warnUnknown, "TransportStoppedS/TransportStoppedS"},
        })
        .transitions({
            // ---- TOP
            {"TOP", "portKeyPressEvent", "sigSetEasterEgg", &C::easterEgg, rtStay},
            {"TOP", "portConfigControl", "sigAlarmInProgress", nullptr, "alarmS/WaitForAlarmCompleteS"},
            {"TOP", "portConfigControl", "sigLockTransport", &C::lockUndone, &C::takeUnlockAhead, rtStay},
            {"TOP", "portConfigControl", "sigLockTransport", nullptr, "transportLockedS/BlockTransportChangesS"},
            {"TOP", "portConfigControl", "sigUnlockTransport", &C::unlockLate, &C::takeUnlockLate, rtStay},
            {"TOP", "portConfigControl", "sigUnlockTransport", &C::unlockOfOverlap, &C::takeUnlockOfOverlap, rtStay},
            {"TOP", "portConfigControl", "sigUnlockTransport", &C::unlockAhead, rtStay},

            // ---- TransportS level
            {"TransportControlS/TransportS", "portTransportServer", "sigTransportModeChange", &C::transportModeChange, "transportStateCP"},
            {"TransportControlS/TransportS", "transportStateAckTimer", "timeout", &C::ackTimeout, "transportStateCP"},
            {"TransportControlS/TransportS", "portKeyPressEvent", "sigStopButton", &C::stopKey, "stopCP"},
            {"TransportControlS/TransportS", "portKeyPressEvent", releasesAndButtons, nullptr, rtStay},
            {"TransportControlS/TransportS", "portConfigControl", "sigRefreshTransportDisplay", &C::refreshHigh, rtStay},
            {"TransportControlS/TransportS", "portConfigControl", "sigStatusInProgress", nullptr, "ConfigStatusS/StatusS/WaitForStatusCompleteS"},
            {"TransportControlS/TransportS", "portConfigControl", "sigScreensaverInProgress", nullptr, "ScreenSaverS/WaitForScreensaverCompleteS"},

            // ---- start-up
            {"WaitForDisplayBoundS", "portDisplayUpdate", "rtBound", &C::displayBound, "TransportUninitializedS"},
            {"WaitForDisplayBoundS", "portConfigControl", "sigRefreshTransportDisplay", nullptr, rtStay},
            {"TransportUninitializedS", "portKeyPressEvent", "*", &C::resetButtons, rtStay},
            {"TransportUninitializedS", "portConfigControl", "sigRefreshTransportDisplay", nullptr, rtStay},

            // ---- stopped and paused
            {"TransportStoppedS", "portKeyPressEvent", "sigRewindButton", &C::rewind, "PlayModeS/RewindT/rewindButtonHeldS"},
            {"TransportStoppedS", "portKeyPressEvent", "sigPlayButton", &C::play, "TransportPlayS/PlayButtonHeldS"},
            {"TransportStoppedS", "portKeyPressEvent", "sigFastForwardButton", &C::fastForward, "FastForwardS/FFButtonHeldS"},
            {"TransportStoppedS", "portKeyPressEvent", "sigRecordButton", &C::recordFromStopped, "TransportRecordS/RecordButtonHeldS"},
            {"TransportStoppedS", "portKeyPressEvent", "sigSelectNextButton", &C::selectNext, "SelectClipS/WaitForNextReleaseT"},
            {"TransportStoppedS", "portKeyPressEvent", "sigSelectPreviousButton", &C::selectPrevious, "SelectClipS/WaitForPreviousReleaseS"},
            {"TransportStoppedS", "portKeyPressEvent", "sigAdjustIncButton", &C::stepForward, "singleStepS/WaitForUpKeyReleaseS"},
            {"TransportStoppedS", "portKeyPressEvent", "sigAdjustDecButton", &C::stepReverse, "singleStepS/WaitForDownKeyReleaseT"},
            {"TransportStoppedS", "portKeyPressEvent", "sigDeleteClipButton", &C::deleteClipPressed, "deleteClipCP"},
            {"TransportStoppedS", "portKeyPressEvent", "sigStopButtonRelease", nullptr, rtStay},
            {"TransportStoppedS/TransportPausedS", "portKeyPressEvent", "sigStopButton", &C::stopCommand, "TransportStoppedS/TransportStoppedS"},
            {"TransportStoppedS/TransportPausedS", "portKeyPressEvent", "sigSlotSelectButton", &C::slotSelectFromPause, "SelectSlotS/WaitForSlotSelectReleaseS"},
            {"TransportStoppedS/TransportStoppedS", "portKeyPressEvent", "sigSlotSelectButton", &C::slotSelect, "SelectSlotS/WaitForSlotSelectReleaseS"},
            {"TransportStoppedS/TransportStoppedS", "portConfigControl", "sigConfigInProgress", nullptr, "ConfigStatusS/ConfigS/WaitForConfigCompleteS"},
            {"TransportStoppedS/TransportStoppedS", "portConfigControl", "sigDataModeLockTransport", nullptr, "TransportLockedS/TransportS"},

            // ---- recording
            {"TransportRecordS/RecordButtonHeldS", "portKeyPressEvent", pressesButRecord, &C::heldRecordLamps, rtStay},
            {"TransportRecordS/RecordButtonHeldS", "portKeyPressEvent", "sigRecordButtonRelease", &C::recordReleasedRecallAck, "TransportRecordS/recordModeS"},
            {"TransportRecordS/RecordButtonHeldS", "portTransportServer", "sigTransportModeChange", &C::reportWhileHeld, "TransportRecordS/TransportUpdatedS"},
            {"TransportRecordS/RecordButtonHeldS", "transportStateAckTimer", "timeout", &C::deferIt, rtStay},
            {"TransportRecordS/recordModeS", "portKeyPressEvent", recordRefused, &C::refusedKeyReset, "TransportRecordS/WaitForMessageDisplayTimeoutS"},
            {"TransportRecordS/recordModeS", "portKeyPressEvent", {"sigRecordButton", "sigRecordButtonRelease"}, nullptr, rtStay},
            {"TransportRecordS/recordModeS", "portKeyPressEvent", "sigStopButton", &C::stopCommand, "TransportRecordS/S1"},
            {"TransportRecordS/WaitForMessageDisplayTimeoutS", "portKeyPressEvent", recordMessageKeys, &C::refreshAndReset, "TransportRecordS/recordModeS"},
            {"TransportRecordS/WaitForMessageDisplayTimeoutS", "userMessageTimer", "timeout", &C::refresh, "TransportRecordS/recordModeS"},
            {"TransportRecordS/TransportUpdatedS", "portKeyPressEvent", pressesButRecord, &C::heldRecordLamps, rtStay},
            {"TransportRecordS/TransportUpdatedS", "portKeyPressEvent", "sigRecordButtonRelease", &C::recordReleasedRecallReports, "TransportRecordS/recordModeS"},
            {"TransportRecordS/TransportUpdatedS", "portTransportServer", "sigTransportModeChange", &C::deferIt, rtStay},
            {"TransportRecordS/S1", "portKeyPressEvent", "sigStopButton", &C::stopCommandWithAck, rtStay},
            {"TransportRecordS/S1", "portKeyPressEvent", "*", &C::stoppedLamps, rtStay},

            // ---- playing, at any speed and direction
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigRewindButton", &C::keyNotHeld, &C::rewind, "PlayModeS/RewindT/rewindButtonHeldS"},
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigPlayButton", &C::keyNotHeld, &C::play, "TransportPlayS/PlayButtonHeldS"},
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigFastForwardButton", &C::keyNotHeld, &C::fastForward, "FastForwardS/FFButtonHeldS"},
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigRecordButton", &C::keyNotHeld, &C::record, "TransportRecordS/RecordButtonHeldS"},
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigSelectNextButton", &C::keyNotHeld, &C::selectNext, "SelectClipS/WaitForNextReleaseT"},
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigSelectPreviousButton", &C::keyNotHeld, &C::selectPrevious, "SelectClipS/WaitForPreviousReleaseS"},
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigAdjustIncButton", &C::stepForward, "singleStepS/WaitForUpKeyReleaseS"},
            {"TransportS/PlayModeS", "portKeyPressEvent", "sigAdjustDecButton", &C::keyNotHeld, &C::stepReverse, "singleStepS/WaitForDownKeyReleaseT"},
            {"TransportS/PlayModeS", "portKeyPressEvent", {"sigDeleteClipButton", "sigSlotSelectButton"}, &C::refusedKey, rtStay},
            {"TransportS/PlayModeS", "userMessageTimer", "timeout", &C::refresh, rtStay},

            {"RewindT/rewindButtonHeldS", "portKeyPressEvent", pressesButRewind, &C::heldRewindLamps, rtStay},
            {"RewindT/rewindButtonHeldS", "portKeyPressEvent", "sigRewindButtonRelease", &C::keyReleasedRecallAck, "RewindT/rewindModeS"},
            {"RewindT/rewindButtonHeldS", "portTransportServer", "sigTransportModeChange", &C::reportWhileHeld, "RewindT/TransportUpdatedS"},
            {"RewindT/rewindButtonHeldS", "transportStateAckTimer", "timeout", &C::deferIt, rtStay},
            {"RewindT/rewindModeS", "portKeyPressEvent", "sigRewindButton", &C::rewind, "RewindT/rewindButtonHeldS"},
            {"RewindT/TransportUpdatedS", "portKeyPressEvent", pressesButRewind, &C::heldRewindLamps, rtStay},
            {"RewindT/TransportUpdatedS", "portKeyPressEvent", "sigRewindButtonRelease", &C::keyReleasedRecallReports, "RewindT/rewindModeS"},
            {"RewindT/TransportUpdatedS", "portTransportServer", "sigTransportModeChange", &C::deferIt, rtStay},

            {"FastForwardS/FFButtonHeldS", "portKeyPressEvent", pressesButFastForward, &C::heldFastForwardLamps, rtStay},
            {"FastForwardS/FFButtonHeldS", "portKeyPressEvent", "sigFastForwardButtonRelease", &C::keyReleasedRecallAck, "FastForwardS/FFModeS"},
            {"FastForwardS/FFButtonHeldS", "portTransportServer", "sigTransportModeChange", &C::reportWhileHeld, "FastForwardS/TransportStateUpdatedS"},
            {"FastForwardS/FFButtonHeldS", "transportStateAckTimer", "timeout", &C::deferIt, rtStay},
            {"FastForwardS/FFModeS", "portKeyPressEvent", "sigFastForwardButton", &C::fastForward, "FastForwardS/FFButtonHeldS"},
            {"FastForwardS/TransportStateUpdatedS", "portKeyPressEvent", pressesButFastForward, &C::heldFastForwardLamps, rtStay},
            {"FastForwardS/TransportStateUpdatedS", "portKeyPressEvent", "sigFastForwardButtonRelease", &C::keyReleasedRecallReports, "FastForwardS/FFModeS"},
            {"FastForwardS/TransportStateUpdatedS", "portTransportServer", "sigTransportModeChange", &C::deferIt, rtStay},

            {"TransportPlayS/PlayButtonHeldS", "portKeyPressEvent", playHeldPresses, &C::heldPlayLamps, rtStay},
            {"TransportPlayS/PlayButtonHeldS", "portKeyPressEvent", "sigPlayButtonRelease", &C::keyReleasedRecallAck, "TransportPlayS/PlayModeS"},
            {"TransportPlayS/PlayButtonHeldS", "portTransportServer", "sigTransportModeChange", &C::reportWhileHeld, "TransportPlayS/TransportUpdatedS"},
            {"TransportPlayS/PlayButtonHeldS", "transportStateAckTimer", "timeout", &C::deferIt, rtStay},
            {"TransportPlayS/TransportUpdatedS", "portKeyPressEvent", playUpdatedKeys, &C::heldPlayLamps, rtStay},
            {"TransportPlayS/TransportUpdatedS", "portKeyPressEvent", "sigPlayButtonRelease", &C::keyReleasedRecallReports, "TransportPlayS/PlayModeS"},
            {"TransportPlayS/TransportUpdatedS", "portTransportServer", "sigTransportModeChange", &C::deferIt, rtStay},

            // ---- single step
            {"singleStepS", "portKeyPressEvent", stepKeys, &C::resetButtons, rtStay},
            {"singleStepS/WaitForUpKeyReleaseS", "repeatKeyTimer", "timeout", &C::stepForwardRepeat, rtStay},
            {"singleStepS/WaitForUpKeyReleaseS", "portKeyPressEvent", "sigAdjustIncButtonRelease", &C::stepReleased, "TransportStoppedS/TransportPausedS"},
            {"singleStepS/WaitForUpKeyReleaseS", "portTransportServer", "sigTransportModeChange", &C::reportWhileStepping, rtStay},
            {"singleStepS/WaitForDownKeyReleaseT", "repeatKeyTimer", "timeout", &C::stepReverseRepeat, rtStay},
            {"singleStepS/WaitForDownKeyReleaseT", "portKeyPressEvent", "sigAdjustDecButtonRelease", &C::stepReleased, "TransportStoppedS/TransportPausedS"},
            {"singleStepS/WaitForDownKeyReleaseT", "portTransportServer", "sigTransportModeChange", &C::reportWhileStepping, rtStay},

            // ---- clip selection
            {"SelectClipS", "portTransportServer", "*", &C::reportWhileStepping, rtStay},
            {"SelectClipS", "portConfigControl", "*", &C::deferIt, rtStay},
            {"SelectClipS/WaitForNextReleaseT", "repeatKeyTimer", "timeout", &C::selectNextRepeat, rtStay},
            {"SelectClipS/WaitForNextReleaseT", "portKeyPressEvent", "sigSelectNextButtonRelease", &C::selectClipReleased, rtHistory("TransportControlS/TransportS")},
            {"SelectClipS/WaitForPreviousReleaseS", "repeatKeyTimer", "timeout", &C::selectPreviousRepeat, rtStay},
            {"SelectClipS/WaitForPreviousReleaseS", "portKeyPressEvent", "sigSelectPreviousButtonRelease", &C::selectClipReleased, rtHistory("TransportControlS/TransportS")},

            // ---- slot selection
            {"SelectSlotS", "portTransportServer", "*", &C::deferIt, rtStay},
            {"SelectSlotS", "portConfigControl", "sigAlarmInProgress", nullptr, rtStay},
            {"SelectSlotS/WaitForSlotSelectReleaseS", "portKeyPressEvent", slotSwallowed, nullptr, rtStay},
            {"SelectSlotS/WaitForSlotSelectReleaseS", "portKeyPressEvent", "sigSlotSelectButtonRelease", &C::slotSelectReleased, "TransportStoppedS/TransportStoppedS"},

            // ---- clip deletion
            {"MediaS/WaitForButtonReleaseS", "portKeyPressEvent", "*", nullptr, rtStay},
            {"MediaS/WaitForButtonReleaseS", "portConfigControl", "sigRefreshTransportDisplay", &C::deferIt, rtStay},
            {"WaitForButtonReleaseS/WaitForDeleteClipButtonReleaseS", "portKeyPressEvent", "sigDeleteClipButtonRelease", &C::deleteClipReleased, "MediaS/WaitForDeleteConfirmS"},
            {"MediaS/WaitForDeleteConfirmS", "portKeyPressEvent", "sigAdjustIncButton", &C::confirmDelete, rtHistory("TransportStoppedS")},
            {"MediaS/WaitForDeleteConfirmS", "portKeyPressEvent", "sigAdjustDecButton", &C::refresh, rtHistory("TransportStoppedS")},
            {"MediaS/WaitForDeleteConfirmS", "portKeyPressEvent", transportKeys, &C::endDeleteWithReset, rtHistory("TransportStoppedS")},
            {"MediaS/WaitForDeleteConfirmS", "portConfigControl", "sigRefreshTransportDisplay", &C::refresh, rtHistory("TransportStoppedS")},
            {"MediaS/DisplayNoMediaS", "portKeyPressEvent", "*", &C::endNoMediaMessage, rtHistory("TransportStoppedS")},
            {"MediaS/DisplayNoMediaS", "userMessageTimer", "timeout", &C::refresh, rtHistory("TransportStoppedS")},
            {"MediaS/DisplayNoMediaS", "portConfigControl", "sigRefreshTransportDisplay", &C::cancelDelete, rtHistory("TransportStoppedS")},
            {"DisplayNoMediaS/WaitForTimeoutS", "portKeyPressEvent", "sigDeleteClipButtonRelease", nullptr, "DisplayNoMediaS/S1"},

            // ---- alarm display
            {"alarmS", "portKeyPressEvent", "sigUpdateTransportButtons", &C::deferIt, rtStay},
            {"alarmS", "portTransportServer", "sigTransportModeChange", &C::deferIt, rtStay},
            {"alarmS", "transportStateAckTimer", "timeout", &C::deferIt, rtStay},
            {"alarmS/WaitForAlarmCompleteS", "portKeyPressEvent", alarmAbortKeys, &C::abortAlarm, "alarmS/AlarmAbortS"},
            {"alarmS/WaitForAlarmCompleteS", "portKeyPressEvent", kReleases, &C::deferIt, rtStay},
            {"alarmS/WaitForAlarmCompleteS", "portConfigControl", "sigAlarmComplete", &C::alarmEnding, "alarmS/AlarmEndingS"},
            {"alarmS/AlarmAbortS", "portConfigControl", "sigAlarmComplete", &C::alarmEnding, "alarmS/AlarmEndingS"},
            // The menu controller shows an alarm held back during the display as soon as the display ends:
            // its notice is already queued behind the end's, and nothing is drawn in between.
            {"alarmS/AlarmEndingS", "portConfigControl", "sigAlarmInProgress", &C::alarmGoesOn, "alarmS/WaitForAlarmCompleteS"},
            {"alarmS/AlarmEndingS", "portConfigControl", "*", &C::deferIt, rtStay},
            {"alarmS/AlarmEndingS", "portKeyPressEvent", "*", &C::deferIt, rtStay},
            {"alarmS/AlarmEndingS", "portAlarmEndIn", "sigAlarmComplete", &C::alarmComplete, rtHistory("TransportControlS/TransportS")},
            {"TOP", "portAlarmEndIn", "sigAlarmComplete", &C::consume, rtStay},

            // ---- transport lock
            {"BlockTransportChangesS", "portKeyPressEvent", kPresses, &C::lockedButtons, rtStay},
            {"BlockTransportChangesS", "portKeyPressEvent", kReleases, &C::deferIt, rtStay},
            {"BlockTransportChangesS", "portTransportServer", "sigTransportModeChange", &C::deferIt, rtStay},
            {"BlockTransportChangesS", "portConfigControl", "sigRefreshTransportDisplay", nullptr, rtStay},
            {"BlockTransportChangesS", "portConfigControl", "sigLockTransport", &C::lockOverlaps, rtStay},
            {"BlockTransportChangesS", "portConfigControl", "sigUnlockTransport", &C::unlockTransport, rtHistory("TransportControlS")},

            // ---- configuration menu
            {"ConfigStatusS/ConfigS", "portKeyPressEvent", "*", &C::lockedButtons, rtStay},
            {"ConfigStatusS/ConfigS", "portConfigControl", "sigDataModeLockTransport", nullptr, "TransportLockedS/ConfigS"},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portKeyPressEvent", transportKeys, &C::abortConfigDeferKey, "ConfigStatusS/ConfigS/AbortConfigRequestS"},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portTransportServer", "sigTransportModeChange", &C::reportsStopped, nullptr, rtStay},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portTransportServer", "sigTransportModeChange", &C::abortConfigDeferReport, "ConfigStatusS/ConfigS/abortConfigRequestTransportStateS"},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portTransportServer", mediaNotices, &C::abortConfigDeferReport, "ConfigStatusS/ConfigS/abortConfigRequestTransportStateS"},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portConfigControl", "sigConfigInProgress", nullptr, rtStay},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portConfigControl", "sigConfigComplete", &C::configComplete, "TransportStoppedS/TransportStoppedS"},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portConfigControl", "sigStatusInProgress", nullptr, "ConfigStatusS/StatusS/WaitForStatusCompleteS"},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portConfigControl", "sigAlarmInProgress", nullptr, "ConfigStatusS/ConfigS/AlarmS"},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portConfigControl", "sigLockTransport", &C::lockUndone, &C::takeUnlockAhead, rtStay},
            {"ConfigStatusS/ConfigS/WaitForConfigCompleteS", "portConfigControl", "sigLockTransport", nullptr, "ConfigStatusS/ConfigS/lockedTransportStateS"},
            {"ConfigStatusS/ConfigS/AbortConfigRequestS", "portKeyPressEvent", "*", &C::deferIt, rtStay},
            {"ConfigStatusS/ConfigS/AbortConfigRequestS", "portConfigControl", "sigConfigInProgress", &C::purgeKeys, "ConfigStatusS/ConfigS/WaitForConfigCompleteS"},
            {"ConfigStatusS/ConfigS/AbortConfigRequestS", "portConfigControl", "sigConfigComplete", &C::abortedConfigComplete, "TransportStoppedS/TransportStoppedS"},
            {"ConfigStatusS/ConfigS/lockedTransportStateS", "portTransportServer", "*", &C::deferIt, rtStay},
            {"ConfigStatusS/ConfigS/lockedTransportStateS", "portConfigControl", "sigUnlockTransport", nullptr, "ConfigStatusS/ConfigS/WaitForConfigCompleteS"},
            {"ConfigStatusS/ConfigS/abortConfigRequestTransportStateS", "portConfigControl", "sigConfigInProgress", nullptr, rtStay},
            {"ConfigStatusS/ConfigS/abortConfigRequestTransportStateS", "portConfigControl", "sigConfigComplete", &C::configComplete, "TransportStoppedS/TransportStoppedS"},
            {"ConfigStatusS/ConfigS/AlarmS", "portKeyPressEvent", "sigUpdateTransportButtons", nullptr, rtStay},
            {"ConfigStatusS/ConfigS/AlarmS", "portTransportServer", "*", &C::deferIt, rtStay},
            {"ConfigStatusS/ConfigS/AlarmS", "portConfigControl", "sigAlarmComplete", &C::lockedButtons, "ConfigStatusS/ConfigS/WaitForConfigCompleteS"},

            // ---- status browser
            {"ConfigStatusS/StatusS", "portKeyPressEvent", statusSelect, nullptr, rtStay},
            {"ConfigStatusS/StatusS", "portConfigControl", "sigDataModeLockTransport", nullptr, "TransportLockedS/StatusS"},
            {"ConfigStatusS/StatusS/WaitForStatusCompleteS", "portKeyPressEvent", statusAbortKeys, &C::abortStatusDeferKey, "ConfigStatusS/StatusS/AbortStatusRequestS"},
            {"ConfigStatusS/StatusS/WaitForStatusCompleteS", "portKeyPressEvent", statusIgnored, nullptr, rtStay},
            {"ConfigStatusS/StatusS/WaitForStatusCompleteS", "portTransportServer", "sigTransportModeChange", &C::abortStatusDeferReport, "ConfigStatusS/StatusS/WaitForConfimS"},
            {"ConfigStatusS/StatusS/WaitForStatusCompleteS", "transportStateAckTimer", "timeout", &C::abortStatusDeferReport, "ConfigStatusS/StatusS/WaitForConfimS"},
            {"ConfigStatusS/StatusS/WaitForStatusCompleteS", "portConfigControl", "sigStatusInProgress", nullptr, rtStay},
            {"ConfigStatusS/StatusS/WaitForStatusCompleteS", "portConfigControl", "sigStatusComplete", &C::statusComplete, rtHistory("TransportControlS/TransportS")},
            {"ConfigStatusS/StatusS/WaitForStatusCompleteS", "portConfigControl", "sigAlarmInProgress", nullptr, "ConfigStatusS/StatusS/AlarmS"},
            {"ConfigStatusS/StatusS/AbortStatusRequestS", "portKeyPressEvent", "*", &C::deferIt, rtStay},
            {"ConfigStatusS/StatusS/AbortStatusRequestS", "portConfigControl", "sigStatusInProgress", &C::purgeKeys, "ConfigStatusS/StatusS/WaitForStatusCompleteS"},
            {"ConfigStatusS/StatusS/AbortStatusRequestS", "portConfigControl", "sigStatusComplete", &C::abortedStatusComplete, rtHistory("TransportControlS/TransportS")},
            {"ConfigStatusS/StatusS/WaitForConfimS", "portConfigControl", "sigStatusInProgress", nullptr, rtStay},
            {"ConfigStatusS/StatusS/WaitForConfimS", "portConfigControl", "sigStatusComplete", &C::confirmedStatusComplete, rtHistory("TransportControlS/TransportS")},
            {"ConfigStatusS/StatusS/AlarmS", "portTransportServer", "*", &C::deferIt, rtStay},
            {"ConfigStatusS/StatusS/AlarmS", "portConfigControl", "sigAlarmComplete", &C::statusAlarmComplete, "ConfigStatusS/StatusS/WaitForStatusCompleteS"},

            // ---- screen saver over the menu or the status browser
            {"ConfigStatusS", "portConfigControl", "sigScreensaverInProgress", nullptr, "ConfigStatusScreensaverS/S1"},
            {"ConfigStatusScreensaverS", "portConfigControl", "sigScreensaverComplete", &C::configScreensaverComplete, rtHistory("ConfigStatusS")},
            {"ConfigStatusScreensaverS/S1", "portKeyPressEvent", "*", &C::configScreensaverKey, rtStay},
            {"ConfigStatusScreensaverS/S1", "portTransportServer", "*", &C::configScreensaverAbort, rtStay},
            {"ConfigStatusScreensaverS/S1", "transportStateAckTimer", "timeout", &C::configScreensaverAbort, rtStay},
            {"ConfigStatusScreensaverS/S1", "portConfigControl", {"sigConfigInProgress", "sigRefreshTransportDisplay", "sigAlarmInProgress"}, &C::configScreensaverAbort, rtStay},

            // ---- screen saver over the transport
            {"ScreenSaverS", "portKeyPressEvent", "*", nullptr, rtStay},
            {"ScreenSaverS", "portTransportServer", "*", &C::screensaverReport, rtStay},
            {"ScreenSaverS/WaitForScreensaverCompleteS", "portConfigControl", "sigScreensaverComplete", &C::screensaverComplete, rtHistory("TransportControlS/TransportS")},

            // ---- data-mode lock
            {"TransportLockedS", "portKeyPressEvent", dataLockedCommandKeys, &C::dataModeLockedKey, rtStay},
            {"TransportLockedS", "portKeyPressEvent", dataLockedOtherKeys, nullptr, rtStay},
            {"TransportLockedS", "portTransportServer", "sigTransportModeChange", &C::deferIt, rtStay},
            {"TransportLockedS/ConfigS", "portConfigControl", "sigConfigInProgress", nullptr, "relockConfigJ"},
            {"TransportLockedS/ConfigS", "portConfigControl", "sigConfigComplete", nullptr, "relockTransportJ"},
            {"TransportLockedS/ConfigS", "portConfigControl", "sigStatusInProgress", nullptr, "relockStatusJ"},
            {"TransportLockedS/ConfigS", "portConfigControl", "sigDataModeUnlockTransport", nullptr, "ConfigStatusS/ConfigS/WaitForConfigCompleteS"},
            {"TransportLockedS/StatusS", "portConfigControl", "sigConfigInProgress", nullptr, "relockConfigJ"},
            {"TransportLockedS/StatusS", "portConfigControl", "sigStatusInProgress", nullptr, "relockStatusJ"},
            {"TransportLockedS/StatusS", "portConfigControl", "sigStatusComplete", nullptr, "relockTransportJ"},
            {"TransportLockedS/StatusS", "portConfigControl", "sigDataModeUnlockTransport", nullptr, "ConfigStatusS/StatusS/WaitForStatusCompleteS"},
            {"TransportLockedS/TransportS", "portConfigControl", "sigConfigInProgress", nullptr, "relockConfigJ"},
            {"TransportLockedS/TransportS", "portConfigControl", "sigStatusInProgress", nullptr, "relockStatusJ"},
            {"TransportLockedS/TransportS", "portConfigControl", "sigDataModeUnlockTransport", nullptr, "TransportStoppedS/TransportStoppedS"},
        })
        .connectors({
            {"portAlarmEnd", "portAlarmEndIn"},
        })
        .build();
    // clang-format on
    return cls;
}

// ---- member operations

void CapTransportControl::Set(eParam_t id, int value)
{
    // The write is sent without waiting for an answer, so a failure does not show up here. A
    // negative value would travel as its unsigned equivalent.
    portTransportServer.send("sigSetInteger", CSetParamInteger(id, static_cast<unsigned int>(value)));
}

void CapTransportControl::Set(eParam_t id, std::string value)
{
    // The text is taken by value and moved into the message, so the caller's string is untouched
    // unless the caller moves it in.
    portTransportServer.send("sigSetString", CSetParamString(id, std::move(value)));
}

// Waits for the answer, unlike Set. A failed request returns 0, which callers cannot tell from a
// stored 0; the log entry with capsule name and state number is the only difference.
uint32_t CapTransportControl::Get(eParam_t id)
{
    const RTMessage answer = portTransportServer.invoke("sigGet", id);
    // Points into answer, which has to stay alive until the value is returned by copy.
    const auto* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    if (!value) {
        log.log(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
        return 0;
    }
    return *value;
}

void CapTransportControl::Get(eParam_t id, std::string& value)
{
    // The request carries the id with an empty text, and the answer comes back in the same type
    // with _value filled in.
    const RTMessage answer = portTransportServer.invoke("sigGetParamString", CGetParamString(id, {}));
    const auto* text = answer.isValid() ? answer.dataAs<CGetParamString>() : nullptr;
    if (!text) {
        log.log(getName() + ":" + std::to_string(getCurrentState()) + " Invoke failed!");
        // Clearing the caller's string keeps an old text from passing for the answer after a
        // failure.
        value.clear();
        return;
    }
    value = text->_value;
}

void CapTransportControl::ResetTransportButtons()
{
    // Sends the last reported state again, which undoes lamps changed for a key that had no
    // effect. It neither writes a command nor asks the transport for its state.
    sendButtons(_latestTransportState);
}

// Starts the wait for the report that should follow a command. If transportModeChange does not
// cancel it in time, ackTimeout puts the machine back by the last known state. The key-held states
// defer the timeout, so it cannot pull the state away from under a held key.
void CapTransportControl::setWaitForTransportAckTimer()
{
    // The old request is cancelled before its id is overwritten; otherwise an earlier command's
    // timeout could no longer be cancelled and would fire during the new wait.
    cancelAckTimer();
    _transportStateAckTimerID = transportStateAckTimer.informIn(_transportStateAckTimeoutInterval);
}

// One request leads to one repeat, so the timeout handler has to ask again for as long as the key
// is held. The caller gives the interval, which allows a first delay that differs from the later
// ones.
void CapTransportControl::setRepeatKeyTimeout(RTTimespec interval)
{
    // Keeps at most one repeat pending. Two would double the stepping rate, and only the newer
    // could be cancelled on release.
    cancelRepeatTimer();
    _repeatKeyTimerID = repeatKeyTimer.informIn(interval);
}

// Returns the larger of the slot and eMediaSlot_D1, by the numeric order of the enumeration: slots
// up to and including D1 give D1, and a higher one comes back unchanged.
eMediaSlot_t CapTransportControl::GetNextSlotDeprecated(eMediaSlot_t slot)
{
    return slot > eMediaSlot_D1 ? slot : eMediaSlot_D1;
}

// For a slot from S1 to D1 the value read from eParamID_RolloverEnable is itself returned as the
// slot, so a failed read gives slot value 0. Any other slot is returned as it is, without a
// request to the configuration.
eMediaSlot_t CapTransportControl::GetNextRolloverSlotDeprecated(eMediaSlot_t slot)
{
    if (slot >= eMediaSlot_S1 && slot <= eMediaSlot_D1)
        return static_cast<eMediaSlot_t>(Get(eParamID_RolloverEnable));
    return slot;
}

void CapTransportControl::SetCurrentClipName(std::string name)
{
    // An id of 0 means that there is no name parameter to write for the selected slot, and the
    // name is then dropped without a message.
    if (const eParam_t id = GetSelectedSlotNameParamID(); id != eParam_t(0))
        Set(id, std::move(name));
}

// ---- helpers

void CapTransportControl::writeCommand(eTransportCommand_t command)
{
    // A command is an ordinary integer parameter. Writing it leaves _latestTransportState alone:
    // that value follows the reports, so guards read after a command still see the state from
    // before it.
    Set(eParamID_TransportCommand, static_cast<int>(command));
}

// Asks the display to draw the last reported state, not the one a command has just requested. The
// priority is passed on to the message, which lets refreshHigh overtake normal traffic.
void CapTransportControl::refreshTransportDisplay(RTPriority priority)
{
    portDisplayUpdate.send("sigInitDisplay",
        CParamDisplayMessage(
            eParamID_TransportState, static_cast<unsigned int>(_latestTransportState), false),
        priority);
}

// Goes out on the port on which the keys come in. The state is a parameter so that callers can
// show lamps for a state that has not been reported, as displayBound does with Idle.
void CapTransportControl::sendButtons(eTransportState_t state)
{
    portKeyPressEvent.send("sigUpdateTransportButtons", state);
}

// Passes the state to a second receiver on its own port. transportModeChange calls it along with
// sendButtons, while ackTimeout does not, since a timeout brings no new state to pass on.
void CapTransportControl::relayButtons(eTransportState_t state)
{
    portTransportStatusRelay.send("sigUpdateTransportButtons", state);
}

// The number is cast to the message type without a check, so the caller must pass a value that the
// display knows.
void CapTransportControl::userMessage(int message)
{
    portDisplayUpdate.send("sigInitUserStringMessage", static_cast<eUserMessageType>(message));
}

// Does nothing while the timer id is valid, so repeated refused keys do not push the end of the
// message further away. This differs from the acknowledge and repeat timers, which start anew with
// each request.
void CapTransportControl::startUserMessageTimer()
{
    if (!_userMessageTimerID.isValid())
        _userMessageTimerID = userMessageTimer.informIn(_userMessageTimeoutInterval);
}

// May be called with no timer running, which happens whenever the transport reports a change that
// no command asked for.
void CapTransportControl::cancelAckTimer()
{
    if (_transportStateAckTimerID.isValid())
        transportStateAckTimer.cancelTimer(_transportStateAckTimerID);
}

// The same timer serves the recording refusal, the messages during playback and the missing-media
// message. A request left running after its state would end the next message too early, so the
// exits of the message states cancel it.
void CapTransportControl::cancelUserMessageTimer()
{
    if (_userMessageTimerID.isValid())
        userMessageTimer.cancelTimer(_userMessageTimerID);
}

// Single step and clip selection share this timer. A timeout left over from one would count as a
// repeat in the other, before the new key had been held long enough.
void CapTransportControl::cancelRepeatTimer()
{
    if (_repeatKeyTimerID.isValid())
        repeatKeyTimer.cancelTimer(_repeatKeyTimerID);
}

// ---- entry and exit actions

void CapTransportControl::stoppedEntry()
{
    // Configuration is possible only in the inner stopped state: TransportPausedS has no row for
    // sigConfigInProgress. The entry runs however the state was reached, and so also takes back
    // the lock that stoppedExit sent.
    portConfigControl.send("sigUnlockConfig");
}

// Decides by the signal that causes the exit. Leaving through sigPlayButton or sigAlarmInProgress
// locks the configuration; leaving through sigConfigInProgress sends nothing.
void CapTransportControl::stoppedExit()
{
    // The menu controller's own modes and the data-mode lock take over the screen without a lock request.
    const char* signal = getSignalName();
    // These names must match the signals of the rows that lead from the stopped state into those
    // modes. A new mode of the menu controller has to be added here, or it would be locked by its
    // own start.
    for (const char* own : {"sigDataModeLockTransport", "sigConfigInProgress", "sigStatusInProgress"})
        if (std::strcmp(signal, own) == 0)
            return;
    // Also sent when a report takes the machine out through transportStateCP. If that leads back
    // to the stopped state, stoppedEntry sends the matching unlock.
    portConfigControl.send("sigLockConfig");
}

// An alarm takes the machine out of a lock state before its sigUnlockTransport has come. That
// unlock then finds the lock gone and meets the TOP rows, so the count keeps such locks apart from
// unlocks that arrive ahead of theirs.
void CapTransportControl::lockExit()
{
    if (std::strcmp(getSignalName(), "sigAlarmInProgress") == 0)
        ++_locksEndedByAlarm;
}

// Hands back the reports deferred during the data-mode lock on every way out. After
// sigDataModeUnlockTransport the next state handles them; after an alarm, alarmS defers them once
// more, so none is lost.
void CapTransportControl::transportLockedExit()
{
    portTransportServer.recall();
}

// ---- start-up and the reported state

void CapTransportControl::displayBound()
{
    // No report has arrived yet, so Idle is assumed. The machine goes on to
    // TransportUninitializedS, where keys only reset the lamps until the first report chooses a
    // real state.
    _latestTransportState = eTransportState_Idle;
    sendButtons(eTransportState_Idle);
}

// Must run before transportStateCP, whose guards read the state stored here. It is the action of
// the TransportS row; states with a row of their own, such as the key-held ones, treat reports
// differently.
void CapTransportControl::transportModeChange()
{
    const auto* state = getMsg()->dataAs<eTransportState_t>();
    // A report without a state counts as Idle, which leads to the stopped state.
    _latestTransportState = state ? *state : eTransportState_Idle;
    // Any report ends the wait, whether or not it is the state that the command asked for.
    // Otherwise the timeout would later run the choice a second time.
    cancelAckTimer();
    sendButtons(_latestTransportState);
    relayButtons(_latestTransportState);
}

// The expected report did not come, so the lamps return to the last known state and
// transportStateCP goes by it. If Play was pressed when stopped and nothing was reported, the
// state is still stopped and the machine returns to TransportStoppedS.
void CapTransportControl::ackTimeout()
{
    sendButtons(_latestTransportState);
}

// The Stop handling for transport states without a Stop row of their own. It leaves
// _latestTransportState as it was, because stopCP then asks wasActive what was running before the
// key.
void CapTransportControl::stopKey()
{
    writeCommand(eTransportCommand_Stop);
    // stopCP chooses the next state without waiting for a report. A timeout left from an earlier
    // command would go by the old state and could put the machine back into the mode just stopped.
    cancelAckTimer();
}

void CapTransportControl::refreshHigh()
{
    // Answers a redraw request in the transport states without changing state. Modes that own the
    // screen ignore, defer or redirect the same signal in rows of their own.
    refreshTransportDisplay(RTPriority::High);
}

void CapTransportControl::easterEgg()
{
    // Runs from a TOP row that stays in the current state, so setting the parameter does not
    // disturb the transport.
    Set(eParamID_EasterEgg, 1);
}

// Runs on completion of TransportFailingS, after which the machine moves on to the stopped state.
// It is reached only through the isFailing guard, and that keeps the index below in range.
void CapTransportControl::warnFailing()
{
    static const char* const kTexts[] = {
        "eTSFailingInIdle", "eTSFailingInRecord", "eTSFailingInPlayForward", "eTSFailingInPauseWhilePaying"};
    // The distance from the first failing state selects the text: eTransportState_FailingIdle
    // gives 0 and so "eTSFailingInIdle". A state added to that range needs a text at the same
    // position.
    uiWarning(kTexts[_latestTransportState - eTransportState_FailingIdle]);
}

// Reached through the last, unguarded branch of transportStateCP. The number is reported because
// no name is known for the state, and the machine then treats the transport as stopped.
void CapTransportControl::warnUnknown()
{
    uiWarning(
        "Unknown transport state change " + std::to_string(static_cast<int32_t>(_latestTransportState)));
}

// Tested first in transportStateCP. It leads to the stopped state like isStopped, but without the
// refresh, so no transport display is drawn over the screen during a shutdown.
bool CapTransportControl::isShutDown() const
{
    return _latestTransportState == eTransportState_Shutdown;
}

// Idle and Stopped are one state for the user. Idle is also the value assumed at start-up and for
// a report without a state.
bool CapTransportControl::isStopped() const
{
    return _latestTransportState == eTransportState_Idle || _latestTransportState == eTransportState_Stopped;
}

// Kept apart from stopped because the configuration stays locked in TransportPausedS, and a
// further Stop there sends a stop command and moves on to TransportStoppedS.
bool CapTransportControl::isPaused() const
{
    return _latestTransportState == eTransportState_Paused;
}

// A recording reported by the transport goes straight to recordModeS, since no Record key is held
// in that case.
bool CapTransportControl::isRecording() const
{
    return _latestTransportState == eTransportState_Record;
}

// Compares by numeric order, so the reverse speeds must stay together in the enumeration. Reverse
// at 1x counts as rewinding too, although it runs at normal speed.
bool CapTransportControl::isRewinding() const
{
    return _latestTransportState >= eTransportState_Reverse1x
        && _latestTransportState <= eTransportState_Reverse16x;
}

// Starts at 2x, because forward at normal speed is reported as Play and belongs to isPlaying. A
// new speed must be placed between the two bounds to be recognised.
bool CapTransportControl::isFastForwarding() const
{
    return _latestTransportState >= eTransportState_FastForward2x
        && _latestTransportState <= eTransportState_FastForward16x;
}

// Slow play and a single step share the state of normal play. The values are named one by one, so
// this test does not depend on their order in the enumeration.
bool CapTransportControl::isPlaying() const
{
    return _latestTransportState == eTransportState_Play || _latestTransportState == eTransportState_PlaySlow
        || _latestTransportState == eTransportState_Step;
}

// The bounds have to agree with the table of texts in warnFailing, which is indexed from the lower
// one.
bool CapTransportControl::isFailing() const
{
    return _latestTransportState >= eTransportState_FailingIdle
        && _latestTransportState <= eTransportState_FailingPause;
}

// Used by stopCP after stopKey: a state between Record and Step leads to TransportPausedS, any
// other to TransportStoppedS. The test goes by numeric order, so a state inserted between the two
// bounds would count as active.
bool CapTransportControl::wasActive() const
{
    return _latestTransportState >= eTransportState_Record && _latestTransportState <= eTransportState_Step;
}
