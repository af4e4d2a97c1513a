/*
 * The setters for transport state, names and timecode reach a private slot through invokeMethod,
 * so the value is stored in the thread this object belongs to: at once if the caller is already
 * there, queued otherwise. The two input state methods write directly.
 */
#include "mainthread.h"

#include "daxlog.h"

MainThread::MainThread() = default;

MainThread::~MainThread() = default;

void MainThread::deviceStartup()
{
    emit setupIsDone(DaxError(95));
}

void MainThread::inputChanged(int inputNumber, DaxVideoState state)
{
    // Only input 0 is followed; reports for other inputs leave the stored state alone.
    if (inputNumber == 0)
        _inputState = state;
}

void MainThread::setTransportState(DaxId state)
{
    // The slot is looked up by its name as text, so a renamed slot still compiles and fails only
    // at run time.
    QMetaObject::invokeMethod(this, "_setTransportState", Qt::AutoConnection, Q_ARG(DaxId, state));
}

void MainThread::setCurrentClipName(QString val)
{
    QMetaObject::invokeMethod(this, "_setCurrentClipName", Qt::AutoConnection, Q_ARG(QString, val));
}

void MainThread::setCurrentReelName(QString val)
{
    QMetaObject::invokeMethod(this, "_setCurrentReelName", Qt::AutoConnection, Q_ARG(QString, val));
}

void MainThread::setInitialInputState(DaxVideoState val)
{
    _inputState = val;
}

void MainThread::jamTCG(DaxTimecode val)
{
    QMetaObject::invokeMethod(this, "_jamTCG", Qt::AutoConnection, Q_ARG(DaxTimecode, val));
}

void MainThread::_setCurrentClipName(QString val)
{
    _clipName = val;
}

void MainThread::_setCurrentReelName(QString val)
{
    _reelName = val;
}

void MainThread::_setTransportState(DaxId val)
{
    _transportState = val;
}

void MainThread::_jamTCG(DaxTimecode)
{
}
