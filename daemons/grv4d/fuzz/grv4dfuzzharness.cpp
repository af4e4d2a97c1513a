// The fuzz harness: one connection object with its buffers and board, fed each input through a socket pair.
#include "grv4dfuzzharness.h"

#include "grv4dperclient.h"
#include "grv4sim.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

void grv4dFuzzRoot()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    char pattern[] = "/tmp/grv4dfuzz-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root)
        std::abort();
    std::filesystem::create_directories(std::string(root) + "/dev");
    const int fd = ::open((std::string(root) + "/dev/mem").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(0xD0000000ull + 0x1000)) != 0)
        std::abort();
    ::close(fd);
    ::setenv("ZEL_SYSROOT", root, 1);
    // The root goes with the process.
    static const std::string kept = root;
    std::atexit([] { std::filesystem::remove_all(kept); });
}

namespace {

Grv4dPerClient& client()
{
    static Grv4dServerContext context;
    static Grv4dPerClient* c = [] {
        grv4dFuzzRoot();
        auto* created = new Grv4dPerClient(-1, context);
        if (!created->SetupBuffers() || !created->OpenBoard(0))
            std::abort();
        return created;
    }();
    return *c;
}

} // namespace

int grv4dFuzzOne(const uint8_t* data, size_t size)
{
    Grv4dPerClient& c = client();
    grv4sim::board().reset(); // board memory written by the last input goes
    if (size > kGrv4dFuzzMaxInput)
        size = kGrv4dFuzzMaxInput;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    // The whole stream is queued and ended before the loop runs, and the server end never blocks: a
    // receive past the input ends the connection, as a peer's close would.
    const int bigger = int(4 * kGrv4dFuzzMaxInput);
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &bigger, sizeof bigger);
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bigger, sizeof bigger);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort();
        sent += size_t(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    c.Reuse(pair[0]);
    int answered = 0;
    for (;;) {
        char* message = c.ReceiveMessage(c.MessageBuffer(), c.WireBuffer(), Grv4dPerClient::kBufferSize);
        if (!message)
            break;
        auto* record = reinterpret_cast<_GRV4MessageHeader*>(message);
        c.ProcessMessage(record);
        if (c.SendMessage(reinterpret_cast<_GRV4AccessMessageHeader*>(c.WireBuffer()), record) != 1)
            break;
        ++answered;
    }
    c.CloseSocket();
    ::close(pair[1]);
    return answered;
}
