// What the TCP debug console's commands act on and report: the transport and the clip list.
#pragma once

#include "vtrstate.h"

#include "daxtimecode.h"

#include <QString>
#include <QStringList>

class DebugCommandTarget
{
public:
    virtual ~DebugCommandTarget() = default;

    virtual void play(double speed) = 0;
    virtual void record() = 0;
    virtual void standbyOff() = 0;
    virtual void still() = 0;
    virtual void cue(int frame) = 0;
    virtual void cueToTimecode(const DaxTimecode& timecode) = 0;
    virtual void step(int count) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual void gotoClipByIndex(int index) = 0;

    // Names of the entries of the playlist in use, in order.
    virtual QStringList playListClipNames() const = 0;
    // The timecode generator's value of the last vertical interrupt.
    virtual DaxTimecode lastGeneratorTimecode() const = 0;
    virtual VtrState state() const = 0;
    // The transport's busy and buffer summary.
    virtual QString stateText() const = 0;
};
