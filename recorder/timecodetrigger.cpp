// Running / stopped decision on the input timecode.
#include "timecodetrigger.h"

TimecodeTrigger::TimecodeTrigger(QObject* parent)
    : QObject(parent)
{
}

void TimecodeTrigger::setDelay(int frames)
{
    if (frames != _delay)
        _delay = frames;
}

void TimecodeTrigger::setTimecode(const DaxTimecode& tc)
{
    // One repeat of a value is expected at field rate and is not yet a stop.
    if (tc.isValid() && !_repeatSeen && tc.timecodeMatches(_lastTimecode)) {
        _repeatSeen = true;
        return;
    }
    _repeatSeen = false;
    processTimecode(tc);
    _lastTimecode = tc;
    if (tc.isValid())
        _seenValid = true;
}

void TimecodeTrigger::processTimecode(const DaxTimecode& tc)
{
    // Before the first valid timecode nothing is decided. Once one was seen, a lost timecode keeps
    // counting as stopped.
    if (!_lastTimecode.isValid() && (tc.isValid() || !_seenValid))
        return;
    const State observed = tc.isValid() && !tc.timecodeMatches(_lastTimecode) ? Running : Stopped;
    // Observations of the reported state neither count nor reset a pending run.
    if (observed == _state)
        return;
    if (observed == _pending)
        ++_count;
    else
        _count = 0;
    _pending = observed;
    if (_count > _delay) {
        _state = observed;
        _count = 0;
        if (observed == Stopped)
            emit timecodeHasStopped();
        else
            emit timecodeHasStarted();
    }
}
