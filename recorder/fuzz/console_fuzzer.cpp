// libFuzzer target over mox's TCP debug console: each input is what one client sends on a connection of
// its own to a running console server on the loopback address, whose lines run the console's commands on
// a stand-in transport; the client then ends its side and reads the replies until the server closes.
#include "debugcommands.h"
#include "debugcommandtarget.h"
#include "debugserver.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

// Takes every command; the numbers and timecodes arrive as the console parsed them.
class StandInTransport : public DebugCommandTarget
{
public:
    void play(double speed) override { _speed = speed; }
    void record() override { }
    void standbyOff() override { }
    void still() override { }
    void cue(int frame) override { _frame = frame; }
    void cueToTimecode(const DaxTimecode& timecode) override
    {
        _frame = timecode.toFrameNumber();
        _text = timecode.toString();
    }
    void step(int count) override { _frame += count; }
    void setLooping(bool) override { }
    void gotoClipByIndex(int) override { }
    QStringList playListClipNames() const override
    {
        return {QStringLiteral("A001"), QStringLiteral("Take 2")};
    }
    DaxTimecode lastGeneratorTimecode() const override
    {
        return DaxTimecode(1, 2, 3, 4, 25, DaxTimecode::Valid);
    }
    VtrState state() const override { return VtrState(); }
    QString stateText() const override { return QStringLiteral("B0 F3"); }

private:
    double _speed = 1.0;
    int64_t _frame = 0;
    QString _text;
};

struct Console
{
    int argc = 1;
    char name[16] = "console_fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application {argc, argv};
    StandInTransport transport;
    DebugServer server;
    DebugCommands commands {&transport, &server};

    Console()
    {
        server.setListenAddress(QStringLiteral("127.0.0.1"));
        QObject::connect(&server, &DebugServer::lineReceived, &commands, &DebugCommands::lineReceived);
        if (!server.start(0))
            std::abort();
    }
};

Console& console()
{
    static Console* c = new Console;
    return *c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Console& c = console();
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(c.server.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After many connections in a row every loopback port may be waiting out its close (a minute).
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0
            && errno != EINPROGRESS) {
            if (errno != EADDRNOTAVAIL || tries > 9000)
                std::abort();
            ::close(fd);
            fd = -1;
            ::usleep(10000);
        }
    }
    // Sent while the server's loop runs and the replies are read, so that neither side waits on a full
    // buffer; the console reads one chunk per wake-up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t sent = 0;
    bool writing = true;
    for (;;) {
        if (writing && sent == size) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        if (writing) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != ENOTCONN)
                writing = false; // the console closed it (a "quit", a line too long)
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char replies[16384];
        const ssize_t n = ::recv(fd, replies, sizeof replies, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR && errno != ENOTCONN))
            break;
        if (std::chrono::steady_clock::now() > giveUp)
            std::abort(); // the console never closed the connection
    }
    ::close(fd);
    return 0;
}
