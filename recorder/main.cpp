// The recorder daemon mox.
#include "debugcommands.h"
#include "debugserver.h"
#include "mainobject.h"
#include "moxconsoletarget.h"
#include "moxstartup.h"

#include <QObject>

#include <cstdlib>
#include <string>

namespace {

// The shared-memory names other programs find the recorder's clip cache and timecodes by. With
// $MOX_SHM_PREFIX they start with that text, so several recorders can run on one machine (tests).
MainObject::Options moxOptions(bool debug)
{
    static std::string currentTimecode;
    static std::string inputTimecode;
    MainObject::Options options;
    options.debug = debug;
    const char* prefix = std::getenv("MOX_SHM_PREFIX");
    if (prefix && *prefix) {
        options.clipCachePrefix = prefix + options.clipCachePrefix;
        currentTimecode = std::string("/") + prefix + (options.currentTimecodeName + 1);
        inputTimecode = std::string("/") + prefix + (options.inputTimecodeName + 1);
        options.currentTimecodeName = currentTimecode.c_str();
        options.inputTimecodeName = inputTimecode.c_str();
    }
    return options;
}

// The controller, with the TCP console's commands run through DebugCommands.
class Mox : public QObject
{
public:
    explicit Mox(bool debug)
        : _controller(moxOptions(debug))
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
