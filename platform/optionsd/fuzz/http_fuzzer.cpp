// libFuzzer target over the form-post server's request handling: each input is what one client sends on a
// connection of its own to a running server on the loopback address, then it ends its side and reads the
// answer to the end. Every request is answered with a status line, and a post the handler saw has exactly
// one of each field.
#include "optionsd/optionsserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

optionsd::OptionsServer& server()
{
    static optionsd::OptionsServer* s = [] {
        auto* made = new optionsd::OptionsServer([](const optionsd::Request& request) {
            int names = 0, values = 0;
            for (const optionsd::FormField& f : request.form) {
                names += f.name == "paramName";
                values += f.name == "newValue";
            }
            if (names != 1 || values != 1)
                std::abort();
            return request.form.size() == 2 ? 200 : 400;
        });
        if (!made->listen("127.0.0.1", 0) || !made->start())
            std::abort();
        return made;
    }();
    return *s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    optionsd::OptionsServer& s = server();
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(s.port(0));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // After many connections in a row every loopback port may be waiting out its close (a minute).
    int fd = -1;
    for (int tries = 0; fd < 0; ++tries) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (errno != EADDRNOTAVAIL || tries > 9000)
                std::abort();
            ::close(fd);
            fd = -1;
            ::usleep(10000);
        }
    }
    // Sent while the answer is read, so that neither side waits on a full buffer.
    std::string answer;
    size_t sent = 0;
    bool writing = true;
    for (;;) {
        if (writing && sent == size) {
            ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        pollfd p {fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 30000) <= 0) {
            // The server closes every connection after 5 s; the rest is room for retransmissions on a
            // loopback short of ports.
            std::fprintf(stderr, "no answer nor close in 30 s: %zu of %zu bytes sent, %zu answered\n", sent,
                size, answer.size());
            std::abort();
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0)
                answer.append(buffer, size_t(n));
        }
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                writing = false; // the server has answered and closed; its answer is still read
        }
    }
    ::close(fd);
    // An empty answer: the client ended before its request was whole.
    if (!answer.empty() && answer.compare(0, 9, "HTTP/1.0 ") != 0)
        std::abort();
    return 0;
}
