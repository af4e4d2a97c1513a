// Bounded HTTP/1.0 form-post server: one poll loop, a deadline per connection, limits on header and body.
#include "optionsd/optionsserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <thread>

namespace optionsd {

namespace {

using Clock = std::chrono::steady_clock;

// What a connection may send after the answer and still be kept in Request::raw.
constexpr size_t kTrailingKeep = 1024;

// -1 marks a character that is no hex digit; decodeComponent relies on the sign to refuse the
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool decodeComponent(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text. For "%4" at i = 0, 2 >= 2 refuses it; for
            // "%41", 2 >= 3 is false and decoding goes on.
            if (i + 2 >= text.size())
                return false;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // For "%2B" this is 2 << 4 | 11 = 43, a plus sign. It goes straight to the output, so
            // an escaped plus is not turned into a blank.
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        // The casts matter where char is signed: std::tolower is undefined for negative values
        // other than EOF.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

const char* reason(int status)
{
    // clang-format off
    static const struct { int status; const char* text; } kReasons[] = {
        {200, "OK"},                  {400, "Bad Request"},            {404, "Not Found"},
        {405, "Method Not Allowed"},  {411, "Length Required"},        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"}, {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
    };
    // clang-format on
    for (const auto& r : kReasons)
        if (r.status == status)
            return r.text;
    return "Error";
}

// The body is the reason text and a line feed, so 200 carries "OK\n" with Content-Length 3. A
// status without an entry in the table still gives a well-formed answer with "Error".
std::string answerText(int status)
{
    const std::string body = std::string(reason(status)) + "\n";
    return "HTTP/1.0 " + std::to_string(status) + " " + reason(status)
        + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// The header block up to its blank line: the status to answer at once, or 0 with the body's length.
int parseHeader(std::string_view header, size_t bodyLimit, size_t& contentLength)
{
    size_t end = header.find("\r\n");
    const std::string_view requestLine = header.substr(0, end);
    const size_t space1 = requestLine.find(' ');
    const size_t space2 = space1 == std::string_view::npos ? space1 : requestLine.find(' ', space1 + 1);
    // Exactly two blanks are required. "POST /options" has one and is refused, as is a target that
    // contains a blank.
    if (space2 == std::string_view::npos || requestLine.find(' ', space2 + 1) != std::string_view::npos)
        return 400;
    const std::string_view method = requestLine.substr(0, space1);
    const std::string_view target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = requestLine.substr(space2 + 1);
    if (version.substr(0, 7) != "HTTP/1.")
        return 400;
    // The method is tested before the target, so a GET gets 405 whatever its path, and only a POST
    // can get 404.
    if (method != "POST")
        return 405;
    if (target != "/options")
        return 404;

    bool haveLength = false;
    contentLength = 0;
    // Each pass starts at the CR LF that ended the previous line. The caller passes the block with
    // the last line's CR LF but without the blank line, so the loop normally ends when end + 2
    // reaches the size.
    while (end != std::string_view::npos && end + 2 < header.size()) {
        const size_t next = header.find("\r\n", end + 2);
        const std::string_view line = header.substr(end + 2, next - end - 2);
        end = next;
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return 400;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (equalsNoCase(name, "Content-Length")) {
            // Nine digits at most keep the number at or below 999999999, so std::stoul below can
            // neither throw nor overflow. A sign fails the digit test.
            if (value.empty() || value.size() > 9
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return 400;
            const size_t length = std::stoul(std::string(value));
            // A repeated length is accepted when it says the same; two different ones leave the
            // end of the body undecided.
            if (haveLength && length != contentLength)
                return 400;
            haveLength = true;
            contentLength = length;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            // The body is cut by Content-Length alone, so a transfer coding could not be undone
            // here.
            return 400;
        } else if (equalsNoCase(name, "Content-Type")) {
            // Parameters after a semicolon are dropped, so "application/x-www-form-urlencoded;
            // charset=UTF-8" passes. A request without this header passes as well.
            if (!equalsNoCase(trim(value.substr(0, value.find(';'))), "application/x-www-form-urlencoded"))
                return 415;
        }
    }
    if (!haveLength)
        return 411;
    // Decided from the announced length, so an oversized body is refused without waiting for it to
    // arrive.
    if (contentLength > bodyLimit)
        return 413;
    return 0;
}

std::string addressText(const sockaddr_in& address)
{
    // The text stays "?" if the conversion fails.
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

bool decodeForm(std::string_view text, std::vector<FormField>& fields)
{
    fields.clear();
    while (!text.empty()) {
        // The text is split at & and = before anything is decoded, so "a=x%26y" is one field with
        // the value "x&y". Decoding first would let a value create fields of its own.
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        // Skips the gaps in "&&a=1&", which yields one field.
        if (pair.empty())
            continue;
        const size_t equals = pair.find('=');
        FormField field;
        // Only the first = separates, so "a=b=c" gives the value "b=c", and a name without one
        // gets an empty value. On a bad escape the pairs decoded so far remain in fields.
        if (!decodeComponent(pair.substr(0, equals), field.name)
            || !decodeComponent(
                equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), field.value))
            return false;
        fields.push_back(std::move(field));
    }
    return true;
}

// After start() the loop thread owns this state and no lock guards it. Handler, callback, limits
// and listeners must therefore be in place before start(); stop() touches the connections only
// after the thread has been joined. A connection is taken in by acceptFrom, collected and judged
// by readFrom, handed to the handler by dispatch, answered through answer and writeTo, and closed
// by finish.
struct OptionsServer::Impl
{
    // A connection moves through these in order and does not go back, which is why it gets a
    // single answer. Draining means the answer is out and input is read until the client closes or
    // the deadline passes.
    enum class Phase { Reading, Writing, Draining };

    struct Connection
    {
        int fd = -1;
        Clock::time_point accepted;
        Clock::time_point deadline;
        Phase phase = Phase::Reading;
        Request request;
        // 0 means the blank line has not been found yet; afterwards it is the offset of the body
        // in request.raw.
        size_t headerEnd = 0;
        size_t contentLength = 0;
        std::string answer;
        size_t written = 0;
    };

    Handler handler;
    Closed closed;
    Limits limits;
    std::vector<int> listeners;
    std::vector<uint16_t> ports;
    // The list order is the order of acceptance, which evictIdle uses to find the oldest. Elements
    // keep their address when others are added or erased, so references held in the loop stay
    // valid.
    std::list<Connection> connections; // closed ones (fd -1) until the loop passes them
    size_t live = 0; // connections open
    int wake = -1;
    std::thread thread;

    void run();
    void acceptFrom(int listener);
    // When it may be closed to make room: idle long enough and not writing its answer.
    Clock::time_point evictableAt(const Connection& c) const;
    // Closes the oldest connection that may make room; false when none may now.
    bool evictIdle(Clock::time_point now);
    // False once the connection is finished.
    bool readFrom(Connection& c);
    bool writeTo(Connection& c);
    void answer(Connection& c, int status);
    void finish(Connection& c);
    void dispatch(Connection& c);
};

OptionsServer::OptionsServer(Handler handler, Limits limits)
    : _impl(std::make_unique<Impl>())
{
    _impl->handler = std::move(handler);
    _impl->limits = limits;
}

OptionsServer::~OptionsServer()
{
    // The loop must have ended before the listeners are closed, because it polls and accepts on
    // them.
    stop();
    for (const int fd : _impl->listeners)
        ::close(fd);
}

void OptionsServer::onClosed(Closed closed)
{
    _impl->closed = std::move(closed);
}

// May be called more than once before start(); each success adds a listener whose port is found at
// the same index.
bool OptionsServer::listen(const std::string& address, uint16_t port, std::string* error)
{
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + address;
        return false;
    }
    // Non-blocking, because acceptFrom calls accept4 until nothing is left; a blocking socket
    // would halt the whole loop there.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    socklen_t length = sizeof where;
    // SO_REUSEADDR lets a restarted server bind while old connections of its port are still in
    // TIME_WAIT. getsockname overwrites where with the bound address, which turns a requested port
    // 0 into the real one.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 1024) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        if (error)
            *error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    _impl->listeners.push_back(fd);
    _impl->ports.push_back(ntohs(where.sin_port));
    return true;
}

uint16_t OptionsServer::port(size_t index) const
{
    return index < _impl->ports.size() ? _impl->ports[index] : 0;
}

bool OptionsServer::start(std::string* error)
{
    // Calling it again while the server runs changes nothing.
    if (_impl->thread.joinable())
        return true;
    _impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_impl->wake < 0) {
        if (error)
            *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    _impl->thread = std::thread([impl = _impl.get()] { impl->run(); });
    return true;
}

// Does nothing when the server is not running, so the destructor may follow an explicit call.
void OptionsServer::stop()
{
    if (!_impl->thread.joinable())
        return;
    const uint64_t one = 1;
    // Makes the eventfd readable, which ends a poll that may otherwise have no time limit.
    [[maybe_unused]] const ssize_t n = ::write(_impl->wake, &one, sizeof one);
    _impl->thread.join();
    ::close(_impl->wake);
    _impl->wake = -1;
    // These callbacks run on the thread that called stop(). Entries already closed to make room
    // are passed over by finish, so none is reported twice.
    for (Impl::Connection& c : _impl->connections)
        _impl->finish(c);
    _impl->connections.clear();
}

void OptionsServer::Impl::run()
{
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // Fixed layout: the wake descriptor at 0, then one slot per listener, then one per
        // connection in list order. The loops below find their entries by this position.
        fds.push_back({wake, POLLIN, 0});
        // When full, the listeners wait until an idle connection may make room.
        Clock::time_point next = Clock::time_point::max();
        Clock::time_point makeRoom = Clock::time_point::max();
        for (const Connection& c : connections) {
            if (c.fd >= 0)
                makeRoom = std::min(makeRoom, evictableAt(c));
        }
        // At the limit, listeners are still polled once some connection may be closed. Otherwise
        // their slots get -1, which poll ignores, so a waiting client does not make the loop spin.
        const bool room = live < limits.connections || makeRoom <= Clock::now();
        if (!room)
            next = makeRoom;
        for (const int fd : listeners)
            fds.push_back({room ? fd : -1, POLLIN, 0});
        for (const Connection& c : connections) {
            fds.push_back({c.fd, short(c.phase == Phase::Writing ? POLLOUT : POLLIN), 0});
            if (c.fd >= 0)
                next = std::min(next, c.deadline);
        }
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            // Rounded up, since rounding 0.4 ms down to 0 would spin until the deadline. Capping
            // at 60000 only costs an extra pass, because the time left is computed afresh.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = int(std::clamp<int64_t>(left, 0, 60000));
        }
        // After EINTR the revents are still the zeros set above, so that pass only checks
        // deadlines.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        for (size_t i = 0; i < listeners.size(); ++i)
            if (fds[1 + i].revents & POLLIN)
                acceptFrom(listeners[i]);
        // New connections were appended after the polled ones; only those polled are looked at.
        const Clock::time_point now = Clock::now();
        // The index moves on for every entry, erased or not, to stay in step with the slots
        // polled. Entries appended by acceptFrom have no slot, and the size test stops before
        // them.
        size_t index = 1 + listeners.size();
        for (auto it = connections.begin(); it != connections.end() && index < fds.size(); ++index) {
            Connection& c = *it;
            if (c.fd < 0) { // made room for a newcomer
                it = connections.erase(it);
                continue;
            }
            bool open = true;
            if (fds[index].revents)
                open = c.phase == Phase::Writing ? writeTo(c) : readFrom(c);
            // The deadline is fixed at acceptance and holds in every phase, so sending a byte now
            // and then does not prolong a connection.
            if (open && now >= c.deadline)
                open = false;
            if (open) {
                ++it;
            } else {
                finish(c);
                it = connections.erase(it);
            }
        }
    }
}

Clock::time_point OptionsServer::Impl::evictableAt(const Connection& c) const
{
    // The grace counts from acceptance; received bytes do not extend it. The maximum time point
    // keeps a connection being written from ever qualifying.
    return c.phase == Phase::Writing ? Clock::time_point::max() : c.accepted + limits.idleGrace;
}

bool OptionsServer::Impl::evictIdle(Clock::time_point now)
{
    // Oldest first: connections are kept in the order they were accepted.
    for (Connection& c : connections) {
        if (c.fd >= 0 && evictableAt(c) <= now) {
            // finish only sets fd to -1. The entry stays in the list because erasing it here would
            // shift the connections against the poll slots of the current pass.
            finish(c);
            return true;
        }
    }
    return false;
}

void OptionsServer::Impl::acceptFrom(int listener)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (live >= limits.connections) {
            // Room is made only for a connection that is there to take it.
            pollfd waiting {listener, POLLIN, 0};
            // A zero timeout asks whether a client is waiting right now; without one, no
            // connection is given up.
            if (::poll(&waiting, 1, 0) != 1 || !evictIdle(now))
                return;
        }
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Connection& c = connections.emplace_back();
        ++live;
        c.fd = fd;
        c.accepted = now;
        c.deadline = now + limits.timeout;
        sockaddr_in local {};
        socklen_t length = sizeof local;
        // Asked of the accepted socket, so it names the address the client reached even when the
        // listener is bound to 0.0.0.0.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            c.request.local = addressText(local);
    }
}

bool OptionsServer::Impl::readFrom(Connection& c)
{
    char buffer[4096];
    // One read per pass gives other connections their turn; what is left in the socket makes the
    // next poll return at once.
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    if (n == 0)
        return false; // the peer is done (or gave up before its request was complete)
    const size_t cap = limits.headerBytes + limits.bodyBytes + kTrailingKeep;
    // The inner min keeps the subtraction from wrapping once raw is full. With limits of 1024 and
    // 256 the cap is 2304, so raw at 2000 bytes takes 304 more and the rest is dropped. A whole
    // request within the limits always fits.
    c.request.raw.append(buffer, std::min(size_t(n), cap - std::min(cap, c.request.raw.size())));
    if (c.phase == Phase::Draining)
        return true;

    if (c.headerEnd == 0) {
        const size_t end = c.request.raw.find("\r\n\r\n");
        if (end == std::string::npos || end + 4 > limits.headerBytes) {
            // Two ways to be too long: the blank line lies beyond the limit, or that many bytes
            // came without one. Below the limit the connection just waits for more.
            if (end != std::string::npos || c.request.raw.size() >= limits.headerBytes)
                answer(c, 431);
            return true;
        }
        c.headerEnd = end + 4;
        // end + 2 leaves the last header line its CR LF, which parseHeader needs to find the end
        // of that line.
        if (const int status = parseHeader(
                std::string_view(c.request.raw).substr(0, end + 2), limits.bodyBytes, c.contentLength)) {
            answer(c, status);
            return true;
        }
    }
    // More bytes than announced may already be here, such as a CR LF after the body; dispatch cuts
    // the body at the counted length.
    if (c.request.raw.size() >= c.headerEnd + c.contentLength)
        dispatch(c);
    return true;
}

void OptionsServer::Impl::dispatch(Connection& c)
{
    c.request.body = c.request.raw.substr(c.headerEnd, c.contentLength);
    if (!decodeForm(c.request.body, c.request.form)) {
        answer(c, 400);
        return;
    }
    // Exactly one of each field: a second one would mean the sender's text was not encoded.
    for (const char* field : {"paramName", "newValue"}) {
        // Fields with other names are ignored, while "paramName=A&newValue=1&paramName=B" counts
        // two and is refused before the handler sees it.
        if (std::count_if(c.request.form.begin(), c.request.form.end(),
                [&](const FormField& f) { return f.name == field; })
            != 1) {
            answer(c, 400);
            return;
        }
    }
    answer(c, handler ? handler(c.request) : 500);
}

void OptionsServer::Impl::answer(Connection& c, int status)
{
    c.request.status = status;
    c.answer = answerText(status);
    // Set before writeTo, which moves on to Draining when all is sent. If the socket takes only
    // part, the phase stays Writing and the loop continues at POLLOUT, so the result is not needed
    // here.
    c.phase = Phase::Writing;
    writeTo(c);
}

bool OptionsServer::Impl::writeTo(Connection& c)
{
    while (c.written < c.answer.size()) {
        // written keeps the place between calls after a partial send. MSG_NOSIGNAL turns a
        // vanished client into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(
            c.fd, c.answer.data() + c.written, c.answer.size() - c.written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        c.written += size_t(n);
    }
    // Read what the client still sends until it closes, so that closing does not reset the connection
    // before the client has read the answer.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::Draining;
    return true;
}

// Every connection ends here, whether answered, timed out, evicted or stopped. The fd test makes a
// second call harmless, so live is counted down and the callback run once per connection. A
// request closed before its answer keeps its initial status.
void OptionsServer::Impl::finish(Connection& c)
{
    if (c.fd < 0)
        return;
    ::close(c.fd);
    c.fd = -1;
    --live;
    if (closed)
        closed(c.request);
}

} // namespace optionsd
