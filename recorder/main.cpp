// The recorder daemon mox.
#include "debugcommands.h"
#include "debugserver.h"
#include "mainobject.h"
#include "moxconsoletarget.h"
#include "moxstartup.h"

#include <QObject>

namespace {

// The controller, with the TCP console's commands run through DebugCommands.
class Mox : public QObject
{
public:
    explicit Mox(bool debug)
        : _controller(debug)
        , _target(&_controller)
    {
        DebugServer* server = _controller.debugServer();
        if (!server)
            return;
        _commands = new DebugCommands(&_target, server, this);
        QObject::disconnect(server, &DebugServer::lineReceived, &_controller, nullptr);
        QObject::connect(server, &DebugServer::lineReceived, _commands, &DebugCommands::lineReceived);
    }

private:
    MainObject _controller;
    MoxConsoleTarget _target;
    DebugCommands* _commands = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    return runMox(argc, argv, [](bool debug) { return std::make_unique<Mox>(debug); });
}
