// Logins under way, served by the accept loop.
#include "loginstage.h"

#include "grv4dperclient.h"
#include "loginguard.h"
#include "refusallog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace grv4d {

namespace {

void logRefusal(RefusalLog* log, const char* line, int64_t nowMs)
{
    if (log)
        log->note({}, nowMs);
    else
        std::fputs(line, stderr);
}

void setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

} // namespace

LoginStage::LoginStage(const Grv4dServerContext& context, int capacity, uint32_t seed)
    : _context(context)
    , _capacity(size_t(std::max(1, capacity)))
    , _pending(seed)
{
}

LoginStage::~LoginStage()
{
    for (auto& [ticket, login] : _logins)
        ::close(login.socket);
}

LoginStage::Admission LoginStage::admit(int socket, uint32_t source, int64_t nowMs,
    const std::function<bool()>& leave, PendingLogins::Dropped& dropped)
{
    // One address holds only a few connections before their logins: the rest stay for other addresses.
    LoginGuard* guard = _context.guard;
    if (guard && !guard->admitPending(source))
        return Admission::AddressFull;
    const auto giveBack = [&](Admission admission) {
        if (guard)
            guard->releasePending(source);
        return admission;
    };
    if (_factory.FindLocalDevices() < 1 || _factory.GetNumberOfLocalDevices() < 1) {
        sendAll(socket, kNoDevicesText, sizeof kNoDevicesText - 1);
        return giveBack(Admission::NoDevices);
    }
    const bool returning = guard && guard->loggedInBefore(source);
    Admission admitted = Admission::Challenged;
    if (_logins.size() >= _capacity) {
        switch (_pending.makeRoom(source, returning, leave, dropped)) {
        case PendingLogins::Room::Denied:
            return giveBack(Admission::Crowded);
        case PendingLogins::Room::None:
            return giveBack(Admission::NoRoom);
        case PendingLogins::Room::Made:
            // The server's own doing: no refused login for its address (a refused one's is counted).
            end(dropped.ticket, false);
            admitted = Admission::MadeRoom;
            break;
        }
    }
    Login login {socket, source, {}, {}, 0, 0, false};
    const grv4d::LoginSettings* settings = _context.settings;
    login.dueMs = nowMs + (settings ? settings->loginDeadlineMs : LoginSettings().loginDeadlineMs);
    if (!Grv4dPerClient::MakeChallenge(login.challenge)) {
        ::close(socket);
        giveBack(admitted);
        return Admission::Failed;
    }
    // A new connection's send buffer takes the challenge whole.
    const auto bytes = login.challenge.encode();
    setBlocking(socket, false);
    if (::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) {
        ::close(socket);
        if (guard)
            guard->recordFailure(source);
        giveBack(admitted);
        return Admission::Failed;
    }
    _logins.emplace(_pending.add(socket, source, returning), login);
    return admitted;
}

void LoginStage::watch(std::vector<pollfd>& fds)
{
    _watched.clear();
    for (const auto& [ticket, login] : _logins) {
        // A refused one is not read any more: only its hang-up ends its wait early.
        fds.push_back({login.socket, short(login.refused ? 0 : POLLIN), 0});
        _watched.push_back(ticket);
    }
}

int LoginStage::wait(int64_t nowMs, int most) const
{
    int64_t next = nowMs + most;
    for (const auto& [ticket, login] : _logins)
        next = std::min(next, login.dueMs);
    return int(std::max<int64_t>(0, next - nowMs));
}

void LoginStage::serve(const std::vector<pollfd>& fds, size_t first, int64_t nowMs,
    const std::function<void(int, uint32_t, const Answer&)>& loggedIn)
{
    for (size_t i = 0; i < _watched.size() && first + i < fds.size(); ++i) {
        const short events = fds[first + i].revents;
        const auto it = _logins.find(_watched[i]);
        if (events == 0 || it == _logins.end())
            continue;
        if (it->second.refused)
            end(it->first, false); // gone before its result: counted already
        else
            receive(it->first, it->second, nowMs, loggedIn);
    }
    for (auto it = _logins.begin(); it != _logins.end();) {
        const uint64_t ticket = it->first;
        Login& login = it->second;
        ++it;
        if (nowMs < login.dueMs)
            continue;
        if (login.refused) {
            const Answer result = Grv4dPerClient::FailureResult(login.answer.data());
            ::send(login.socket, result.data(), result.size(), MSG_NOSIGNAL);
            end(ticket, false);
        } else {
            logRefusal(_context.lateAnswers, Grv4dPerClient::kLateAnswerLine, nowMs);
            end(ticket, true);
        }
    }
}

void LoginStage::receive(uint64_t ticket, Login& login, int64_t nowMs,
    const std::function<void(int, uint32_t, const Answer&)>& loggedIn)
{
    const ssize_t n
        = ::recv(login.socket, login.answer.data() + login.have, login.answer.size() - login.have, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        // Closed by the client without an answer: like a deadline let pass, or a host could hold its
        // connections for ever, each closed just before its deadline and opened again.
        end(ticket, true);
        return;
    }
    login.have += size_t(n);
    if (login.have < login.answer.size())
        return;
    LoginGuard* guard = _context.guard;
    // A source locked out while this connection waited gets no answer judged, right or wrong.
    if (guard && guard->lockedOut(login.source)) {
        refuse(ticket, login, nowMs);
        return;
    }
    if (!Grv4dPerClient::AnswerIsRight(_context.settings, login.challenge, login.answer.data())) {
        logRefusal(_context.wrongAnswers, Grv4dPerClient::kWrongAnswerLine, nowMs);
        if (guard)
            guard->recordFailure(login.source);
        refuse(ticket, login, nowMs);
        return;
    }
    const int socket = login.socket;
    const uint32_t source = login.source;
    const Answer answer = login.answer;
    login.socket = -1;
    end(ticket, false);
    setBlocking(socket, true);
    loggedIn(socket, source, answer);
}

void LoginStage::refuse(uint64_t ticket, Login& login, int64_t nowMs)
{
    // The result comes late, so that answers cannot be tried quickly; meanwhile the connection is the
    // first to go when room is needed, its result untold.
    const grv4d::LoginSettings* settings = _context.settings;
    login.refused = true;
    login.dueMs = nowMs + (settings ? settings->failureDelayMs : LoginSettings().failureDelayMs);
    _pending.refuse(ticket);
}

void LoginStage::end(uint64_t ticket, bool failed)
{
    const auto it = _logins.find(ticket);
    if (it == _logins.end())
        return;
    const Login login = it->second;
    _logins.erase(it);
    _pending.remove(ticket);
    if (login.socket >= 0)
        ::close(login.socket);
    if (LoginGuard* guard = _context.guard) {
        if (failed)
            guard->recordFailure(login.source);
        guard->releasePending(login.source);
    }
}

} // namespace grv4d
