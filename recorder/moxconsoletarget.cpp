// The debug console's commands acting on the recorder: the controller's transport and clip list.
#include "moxconsoletarget.h"

#include "mainobject.h"
#include "vtrobject.h"

#include "daxplaylist.h"

// Passes each console command on to the controller or its transport and keeps nothing but the
// controller pointer, which is used unchecked and so must be valid for every call. Transport
// commands go through MOX_ON_VTR and do nothing when there is no transport; the transport queries
// then answer with a default-constructed value. The clip list methods need only the controller.
MoxConsoleTarget::MoxConsoleTarget(MainObject* controller)
    : _controller(controller)
{
}

// The argument is pasted after the arrow, so play(speed) becomes vtr->play(speed), the transport's
// method and not the one of this class that contains it. The loop that runs once makes the macro a
// single statement, which takes the semicolon written after it.
#define MOX_ON_VTR(call)                                                                                     \
    do {                                                                                                     \
        if (VtrObject* vtr = _controller->vtr())                                                             \
            vtr->call;                                                                                       \
    } while (false)

void MoxConsoleTarget::play(double speed)
{
    MOX_ON_VTR(play(speed));
}

void MoxConsoleTarget::record()
{
    MOX_ON_VTR(record());
}

void MoxConsoleTarget::standbyOff()
{
    MOX_ON_VTR(standbyOff());
}

void MoxConsoleTarget::still()
{
    MOX_ON_VTR(still());
}

void MoxConsoleTarget::cue(int frame)
{
    MOX_ON_VTR(cue(frame));
}

void MoxConsoleTarget::cueToTimecode(const DaxTimecode& timecode)
{
    MOX_ON_VTR(cueToTimecode(timecode));
}

void MoxConsoleTarget::step(int count)
{
    MOX_ON_VTR(step(count));
}

void MoxConsoleTarget::setLooping(bool looping)
{
    MOX_ON_VTR(setLooping(looping));
}

void MoxConsoleTarget::gotoClipByIndex(int index)
{
    _controller->gotoClipByIndex(index);
}

QStringList MoxConsoleTarget::playListClipNames() const
{
    QStringList names;
    const DaxPlayList list = _controller->playListInUse();
    for (int i = 0; i < list.size(); ++i)
        names << list.at(i).name();
    return names;
}

DaxTimecode MoxConsoleTarget::lastGeneratorTimecode() const
{
    const VtrObject* vtr = _controller->vtr();
    return vtr ? vtr->lastVBI().tcgTimecode() : DaxTimecode();
}

VtrState MoxConsoleTarget::state() const
{
    const VtrObject* vtr = _controller->vtr();
    return vtr ? vtr->state() : VtrState();
}

QString MoxConsoleTarget::stateText() const
{
    const VtrObject* vtr = _controller->vtr();
    return vtr ? vtr->stateToString() : QString();
}
