// The debug consoles' side of the controller: creating the keyboard and TCP consoles, the keyboard
// console's hooks and the TCP console's commands.
#include "mainobject.h"
#include "mainobject_p.h"

#include "vtrobject.h"

#include "dax.h"
#include "daxbuffer.h"
#include "daxlog.h"
#include "daxmemorypool.h"
#include "daxmetadata.h"
#include "daxplaylist.h"

#include <QCoreApplication>

#include <unistd.h>

// The consoles are built with the daemon; without them debug mode runs without consoles.
#if __has_include("keyboardtransport.h") && __has_include("debugserver.h")
#define MOX_HAVE_CONSOLES 1
#include "debugserver.h"
#include "keyboardtransport.h"
#else
#define MOX_HAVE_CONSOLES 0
#endif

void MainObject::createKeyboardConsole()
{
#if MOX_HAVE_CONSOLES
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
#else
    daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Keyboard console not built in\n");
#endif
}

void MainObject::startDebugServer()
{
#if MOX_HAVE_CONSOLES
    _debugServer = new DebugServer(this);
    MOX_CONNECT(_debugServer, SIGNAL(lineReceived(int, const QString&)), this,
        SLOT(debugServerLineReceived(int, const QString&)));
    _debugServer->start(qint16(_options.debugPort));
#else
    daxLogOutput(DaxLogWarning, "mainobject", __LINE__, "Debug server not built in\n");
#endif
}

void MainObject::stopDebugServer()
{
#if MOX_HAVE_CONSOLES
    delete _debugServer;
#endif
    _debugServer = nullptr;
}

void MainObject::transportRefreshed()
{
#if MOX_HAVE_CONSOLES
    if (!_vtr || !_kbtrans)
        return;
    _kbtrans->setVtrState(_vtr->state());
    _kbtrans->setStatus(_vtr->stateToString());
    _kbtrans->setCurrentTimecode(_vtr->lastVBI().tcgTimecode());
#endif
}

void MainObject::toggleMeta()
{
    _insertMeta = !_insertMeta;
    daxLogOutput(DaxLogInfo, "mainobject", __LINE__, "_insertMeta = %d\n", _insertMeta ? 1 : 0);
}

void MainObject::cameraRecord()
{
    _cameraRecording = !_cameraRecording;
    if (_insertMeta && _vtr)
        _vtr->debugFrameMetadata(DaxMetadata(DaxId(DaxIdCameraIsRecording), QVariant(_cameraRecording)));
}

QString MainObject::debugStatusLine() const
{
    return QStringLiteral("%1 %2 %3")
        .arg(_vtr->lastVBI().tcgTimecode().toString(), _vtr->state().toString(), _vtr->stateToString());
}

namespace {

int intArgument(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

QString memoryReport()
{
    DaxMemoryPool::UsageData usage {};
    if (Dax::pool())
        Dax::pool()->getUsageData(usage);
    return QStringLiteral(
        "DaxBuffer  : %1\nFlags      : %2\nPPB        : %3\nBlock Size : %4\nSys Frag   : %5\n"
        "HTLB Frag  : %6\nSys Size   : %7\nHTLB Size  : %8\nTotal Size : %9\nTotal Used : %10\n")
        .arg(DaxBuffer::bytesInUse())
        .arg(usage.flags)
        .arg(usage.pagesPerBlock)
        .arg(qint64(usage.blockSize))
        .arg(qint64(usage.systemFragments))
        .arg(qint64(usage.hugeFragments))
        .arg(usage.systemSize)
        .arg(usage.hugeSize)
        .arg(usage.totalSize)
        .arg(usage.totalUsed);
}

} // namespace

void MainObject::debugServerLineReceived(int fd, const QString& line)
{
    if (!_vtr)
        return;
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    const QString command = words.value(0);
    const QString argument = words.value(1);

    QString reply;
    if (command == QLatin1String("status")) {
        // the status line below
    } else if (command == QLatin1String("play")) {
        bool ok = false;
        const double speed = argument.toDouble(&ok);
        _vtr->play(ok ? speed : 1.0);
    } else if (command == QLatin1String("record")) {
        _vtr->record();
    } else if (command == QLatin1String("stop")) {
        _vtr->standbyOff();
    } else if (command == QLatin1String("still")) {
        _vtr->still();
    } else if (command == QLatin1String("cue")) {
        _vtr->cue(intArgument(argument, 0));
    } else if (command == QLatin1String("cuetc")) {
        _vtr->cueToTimecode(DaxTimecode(argument));
    } else if (command == QLatin1String("step")) {
        _vtr->step(intArgument(argument, 1));
    } else if (command == QLatin1String("loop")) {
        _vtr->setLooping(intArgument(argument, 0) != 0);
    } else if (command == QLatin1String("clips")) {
        const DaxPlayList list = playListInUse();
        for (int i = 0; i < list.size(); ++i)
            reply += QStringLiteral("%1: %2\n").arg(QString::number(i), list.at(i).name());
    } else if (command == QLatin1String("clip")) {
        gotoClipByIndex(intArgument(argument, 0));
    } else if (command == QLatin1String("mem")) {
        reply = memoryReport();
    } else if (command == QLatin1String("quit")) {
#if MOX_HAVE_CONSOLES
        if (_debugServer)
            _debugServer->closeConnection(fd);
#endif
        return;
    } else {
        reply = QStringLiteral("unknown command: %1").arg(command);
    }

    if (reply.isEmpty())
        reply = debugStatusLine();
    if (!reply.endsWith(QLatin1Char('\n')))
        reply += QLatin1Char('\n');
    const QByteArray bytes = reply.toLocal8Bit();
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
}
