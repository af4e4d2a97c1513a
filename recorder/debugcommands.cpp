// Commands of the TCP debug console: each received line runs one command on the target, and its
// reply goes back to the connection the line came from.
#include "debugcommands.h"

#include "debugcommandtarget.h"
#include "debugserver.h"

#include "dax.h"
#include "daxbuffer.h"
#include "daxmemorypool.h"

#include <QStringList>

#include <cmath>

namespace {

// Turns one console line into one call on the DebugCommandTarget and a text reply. lineReceived()
// passes the line to execute(), which splits it into words, looks the first up in the commands
// table and runs that entry with the second as its argument. Commands with nothing to say return
// an empty string, which execute() replaces with the status line. The reply then goes to the
// connection the line came from. Bad numbers raise no error: the argument helpers substitute a
// default.
double speedArgument(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 1.0;
}

// The whole text must be a decimal number that fits an int: "12" gives 12, while "1.5", "0x10" and
// a missing argument give the fallback. So a bare "step" moves by 1 and a bare "cue" goes to frame
// 0.
int intArgument(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

struct Command
{
    const char* name;
    // Returns the reply; an empty one stands for the status line.
    QString (*run)(DebugCommandTarget& target, const QString& argument);
};

// clang-format off
const Command commands[] = {
    {"status", [](DebugCommandTarget&, const QString&) { return QString(); }},
    {"play",   [](DebugCommandTarget& t, const QString& a) { t.play(speedArgument(a)); return QString(); }},
    {"record", [](DebugCommandTarget& t, const QString&) { t.record(); return QString(); }},
    {"stop",   [](DebugCommandTarget& t, const QString&) { t.standbyOff(); return QString(); }},
    {"still",  [](DebugCommandTarget& t, const QString&) { t.still(); return QString(); }},
    {"cue",    [](DebugCommandTarget& t, const QString& a) { t.cue(intArgument(a, 0)); return QString(); }},
    {"cuetc",  [](DebugCommandTarget& t, const QString& a) { t.cueToTimecode(DaxTimecode(a)); return QString(); }},
    {"step",   [](DebugCommandTarget& t, const QString& a) { t.step(intArgument(a, 1)); return QString(); }},
    {"loop",   [](DebugCommandTarget& t, const QString& a) { t.setLooping(intArgument(a, 0) != 0); return QString(); }},
    {"clips",  [](DebugCommandTarget& t, const QString&) {
                   // Two clips give "0: A001\n1: Take 2\n". An empty playlist leaves the reply
                   // empty, so the client gets the status line instead.
                   QString reply;
                   const QStringList names = t.playListClipNames();
                   for (int i = 0; i < names.size(); ++i)
                       reply += QStringLiteral("%1: %2\n").arg(i).arg(names.at(i));
                   return reply; }},
    {"clip",   [](DebugCommandTarget& t, const QString& a) { t.gotoClipByIndex(intArgument(a, 0)); return QString(); }},
    {"mem",    [](DebugCommandTarget&, const QString&) { return DebugCommands::memoryReport(); }},
};
// clang-format on

} // namespace

DebugCommands::DebugCommands(DebugCommandTarget* target, DebugServer* server, QObject* parent)
    : QObject(parent)
    , _target(target)
    , _server(server)
{
}

DebugCommands::Result DebugCommands::execute(const QString& line)
{
    // "  cue   12 x" becomes "cue", "12", "x"; words after the second are ignored. value() returns
    // an empty string for a missing word, so no length check is needed. Names match
    // case-sensitively.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    const QString command = words.value(0);
    const QString argument = words.value(1);

    Result result;
    // Handled ahead of the table because an empty reply from an entry would turn into the status
    // line.
    if (command == QLatin1String("quit")) {
        result.closeConnection = true;
        return result;
    }
    bool known = false;
    for (const Command& entry : commands) {
        if (command == QLatin1String(entry.name)) {
            result.reply = entry.run(*_target, argument);
            known = true;
            break;
        }
    }
    if (!known)
        result.reply = QStringLiteral("unknown command: %1").arg(command);
    // Built after the command has run, so it shows the state the target reports from then on.
    if (result.reply.isEmpty())
        result.reply = statusLine(*_target);
    if (!result.reply.endsWith(QLatin1Char('\n')))
        result.reply += QLatin1Char('\n');
    return result;
}

void DebugCommands::lineReceived(int fd, const QString& line)
{
    // The command runs even without a server. _server is tested only afterwards, since it may be
    // gone by then.
    const Result result = execute(line);
    if (!_server)
        return;
    if (result.closeConnection)
        _server->closeConnection(fd);
    else
        _server->send(fd, result.reply.toLocal8Bit());
}

QString DebugCommands::statusLine(const DebugCommandTarget& target)
{
    // The three-argument arg() substitutes in one pass, so a "%1" inside one of the texts is not
    // taken for a placeholder.
    return QStringLiteral("%1 %2 %3")
        .arg(target.lastGeneratorTimecode().toString(), target.state().toString(), target.stateText());
}

QString DebugCommands::memoryReport()
{
    // Zeroed first, so that without a pool the report still prints, with 0 in each pool line.
    DaxMemoryPool::UsageData usage {};
    if (DaxMemoryPool* pool = Dax::pool())
        pool->getUsageData(usage);
    return QStringLiteral("DaxBuffer  : %1\nFlags      : %2\nPPB        : %3\nBlock Size : %4\n"
                          "Sys Frag   : %5\nHTLB Frag  : %6\nSys Size   : %7\nHTLB Size  : %8\n"
                          "Total Size : %9\nTotal Used : %10\n")
        .arg(DaxBuffer::bytesInUse())
        .arg(usage.flags)
        .arg(usage.pagesPerBlock)
        .arg(usage.blockSize)
        .arg(usage.systemFragments)
        .arg(usage.hugeFragments)
        .arg(usage.systemSize)
        .arg(usage.hugeSize)
        .arg(usage.totalSize)
        .arg(usage.totalUsed);
}
