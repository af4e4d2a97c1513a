// The debug console's commands acting on the recorder: the controller's transport and clip list.
#pragma once

#include "debugcommandtarget.h"

class MainObject;

class MoxConsoleTarget : public DebugCommandTarget
{
public:
    // Not owned; the transport is looked up on every call, as the controller drops it at shutdown.
    explicit MoxConsoleTarget(MainObject* controller);

    void play(double speed) override;
    void record() override;
    void standbyOff() override;
    void still() override;
    void cue(int frame) override;
    void cueToTimecode(const DaxTimecode& timecode) override;
    void step(int count) override;
    void setLooping(bool looping) override;
    void gotoClipByIndex(int index) override;

    QStringList playListClipNames() const override;
    DaxTimecode lastGeneratorTimecode() const override;
    VtrState state() const override;
    QString stateText() const override;

private:
    MainObject* _controller;
};
