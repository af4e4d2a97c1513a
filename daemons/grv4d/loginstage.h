// The logins under way, held by the accept loop without a thread each: a new connection gets its challenge
// here, its answer is read and judged here (a refused one waits out its failure delay here too), and only a
// connection that answered rightly is given to a client thread. A connection that does not answer by its
// deadline, or closes first, is a refused login for its address; one closed to make room is not.
#pragma once

#include "grv4.h"
#include "grv4d/protocol.h"
#include "pendinglogins.h"

#include <poll.h>

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

struct Grv4dServerContext;

namespace grv4d {

class LoginStage
{
public:
    using Answer = std::array<uint8_t, kLoginRecordSize>;
    // `capacity`: connections held at most (waiting or refused).
    LoginStage(const Grv4dServerContext& context, int capacity, uint32_t seed = PendingLogins::randomSeed());
    ~LoginStage(); // closes every connection held
    LoginStage(const LoginStage&) = delete;
    LoginStage& operator=(const LoginStage&) = delete;

    enum class Admission {
        Challenged, // held, its challenge sent
        MadeRoom, // the same, after closing another (`dropped`)
        AddressFull, // its address holds as many not logged in as it may
        Crowded, // no leave to displace for one of a crowd
        NoRoom, // none it may displace
        NoDevices, // told so and closed
        Failed, // closed (no challenge could be sent)
    };
    // A new connection `socket` from `source` (an IPv4 address in host order) at `nowMs`. `leave` is asked
    // when it is one of a crowd and must displace another. Every admission but the first two leaves the
    // socket to the caller to refuse; the first two keep it.
    Admission admit(int socket, uint32_t source, int64_t nowMs, const std::function<bool()>& leave,
        PendingLogins::Dropped& dropped);

    // The sockets to watch, appended to `fds`; `serve` then takes the results from the same position.
    void watch(std::vector<pollfd>& fds);
    // Milliseconds until the next deadline or failure result is due, at most `most`.
    int wait(int64_t nowMs, int most) const;
    // Reads what came on the sockets watched (`fds` from `first` on), judges complete answers and ends the
    // connections whose deadline or delay is over. A right answer's connection is forgotten and passed to
    // `loggedIn`, whose socket it is now (blocking again).
    void serve(const std::vector<pollfd>& fds, size_t first, int64_t nowMs,
        const std::function<void(int socket, uint32_t source, const Answer& answer)>& loggedIn);

    size_t size() const { return _logins.size(); }

private:
    struct Login
    {
        int socket;
        uint32_t source;
        LoginRecord challenge;
        Answer answer;
        size_t have; // answer bytes received
        int64_t dueMs; // the deadline, or for a refused one its result's time
        bool refused;
    };
    void receive(uint64_t ticket, Login& login, int64_t nowMs,
        const std::function<void(int, uint32_t, const Answer&)>& loggedIn);
    void refuse(uint64_t ticket, Login& login, int64_t nowMs);
    // Closes and forgets a connection; `failed`: its address gets a refused login.
    void end(uint64_t ticket, bool failed);

    const Grv4dServerContext& _context;
    const size_t _capacity;
    PendingLogins _pending;
    std::unordered_map<uint64_t, Login> _logins;
    std::vector<uint64_t> _watched; // the tickets of the last watch, in order
    GRV4DeviceFactory _factory;
};

} // namespace grv4d
