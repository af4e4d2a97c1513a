// The debug consoles' side of the controller: creating the keyboard and TCP consoles, the keyboard
// console's hooks, and handing the TCP console's lines to DebugCommands.
#include "mainobject.h"
#include "mainobject_p.h"

#include "debugcommands.h"
#include "debugserver.h"
#include "keyboardtransport.h"
#include "moxconsoletarget.h"
#include "vtrobject.h"

#include "daxlog.h"
#include "daxmetadata.h"

#include <QCoreApplication>

// Most keys go straight to the transport's slots, past the alarm handling and the camera check of
// dispatchTransportCommand(). The transport must already exist, since a connection needs its
// receiver.
void MainObject::createKeyboardConsole()
{
    _kbtrans = new KeyboardTransport(this);
    MOX_CONNECT(_kbtrans, SIGNAL(quit()), qApp, SLOT(quit()));
    MOX_CONNECT(_kbtrans, SIGNAL(play(double)), _vtr, SLOT(play(double)));
    MOX_CONNECT(_kbtrans, SIGNAL(still()), _vtr, SLOT(still()));
    MOX_CONNECT(_kbtrans, SIGNAL(rewind()), _vtr, SLOT(rewind()));
    MOX_CONNECT(_kbtrans, SIGNAL(fastfwd()), _vtr, SLOT(fastfwd()));
    MOX_CONNECT(_kbtrans, SIGNAL(step(int)), _vtr, SLOT(step(int)));
    MOX_CONNECT(_kbtrans, SIGNAL(record()), _vtr, SLOT(record()));
    MOX_CONNECT(_kbtrans, SIGNAL(toggleMeta()), this, SLOT(toggleMeta()));
    MOX_CONNECT(_kbtrans, SIGNAL(cameraRecord()), this, SLOT(cameraRecord()));
    MOX_CONNECT(_kbtrans, SIGNAL(standbyOff()), _vtr, SLOT(standbyOff()));
    MOX_CONNECT(_kbtrans, SIGNAL(refreshed()), this, SLOT(transportRefreshed()));
}

void MainObject::startDebugServer()
{
    _debugServer = new DebugServer(this);
    _consoleTarget = std::make_unique<MoxConsoleTarget>(this);
    // Built from the target and the server, so both have to exist first.
    _debugCommands = new DebugCommands(_consoleTarget.get(), _debugServer, this);
    MOX_CONNECT(_debugServer, SIGNAL(lineReceived(int, const QString&)), this,
        SLOT(debugServerLineReceived(int, const QString&)));
    // Started last, when the line handler is connected and has its DebugCommands to pass lines to.
    _debugServer->start(_options.debugPort);
}

// Takes the parts down in reverse order, because the commands hold pointers to the server and the
// target. The cleared pointers make a second call harmless and let debugServerLineReceived()
// ignore late lines.
void MainObject::stopDebugServer()
{
    delete _debugCommands;
    _debugCommands = nullptr;
    delete _debugServer;
    _debugServer = nullptr;
    _consoleTarget.reset();
}

// Answers the console's refresh by copying the transport's present state, status text and timecode
// into it.
void MainObject::transportRefreshed()
{
    if (!_vtr || !_kbtrans)
        return;
    _kbtrans->setVtrState(_vtr->state());
    _kbtrans->setStatus(_vtr->stateToString());
    _kbtrans->setCurrentTimecode(_vtr->lastVBI().tcgTimecode());
}

void MainObject::toggleMeta()
{
    _insertMeta = !_insertMeta;
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "_insertMeta = %d\n", _insertMeta ? 1 : 0);
}

// The flag flips even while metadata insertion is off, so nothing is sent then. If insertion is
// turned on later, the next toggle is the first value to go out.
void MainObject::cameraRecord()
{
    _cameraRecording = !_cameraRecording;
    if (_insertMeta && _vtr)
        _vtr->debugFrameMetadata(DaxMetadata(DaxId(DaxIdCameraIsRecording), QVariant(_cameraRecording)));
}

void MainObject::debugServerLineReceived(int fd, const QString& line)
{
    if (_debugCommands)
        _debugCommands->lineReceived(fd, line);
}
