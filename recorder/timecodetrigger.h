// Tells when the input timecode starts and stops running, after a run of agreeing observations.
#pragma once

#include "daxtimecode.h"

#include <QObject>

class TimecodeTrigger : public QObject
{
    Q_OBJECT

public:
    enum State : int { None = 0, Stopped = 1, Running = 2 };

    explicit TimecodeTrigger(QObject* parent = nullptr);

    int delay() const { return _delay; }
    State state() const { return _state; }

signals:
    void timecodeHasStarted();
    void timecodeHasStopped();

public slots:
    // Once per vertical interrupt with the input timecode.
    void setTimecode(const DaxTimecode& tc);
    // A change is reported when more than this many further observations agree.
    void setDelay(int frames);

private:
    void processTimecode(const DaxTimecode& tc);

    DaxTimecode _lastTimecode;
    int _delay = 0;
    int _count = 0;
    State _state = None;
    State _pending = None;
    bool _repeatSeen = false;
    bool _seenValid = false;
};
