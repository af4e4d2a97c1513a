// For tests: one TCP exchange with a server on the loopback, bytes out and everything back until close.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace rawhttp {

// Connected socket to address:port, -1 on failure.
inline int connectTo(const std::string& address, uint16_t port)
{
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes (or `timeoutMs` passes without a byte); "" when nothing came.
inline std::string readAll(int fd, int timeoutMs = 10000)
{
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return answer;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return answer;
        answer.append(buffer, size_t(n));
    }
}

inline std::string exchange(const std::string& address, uint16_t port, const std::string& request)
{
    const int fd = connectTo(address, port);
    if (fd < 0)
        return "connect failed";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = readAll(fd);
    ::close(fd);
    return answer;
}

inline std::string post(const std::string& body, const std::string& extraHeaders = "")
{
    return "POST /options HTTP/1.0\r\nHost: unit\r\nContent-type: application/x-www-form-urlencoded\r\n"
        + extraHeaders + "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace rawhttp
