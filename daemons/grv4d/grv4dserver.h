// The register-access server: login settings, the TCP listener on a random port, the discovery child, and
// the accept loop that serves the logins under way and gives each logged-in client a thread of its own,
// joined by the loop when it has ended.
#pragma once

#include <atomic>

namespace grv4d {

// Logged-in clients, each with a thread, counted from their right answer until their thread is joined. At 50
// a new connection gets "<BUSY>\n". Connections that have not logged in hold no thread: the accept loop
// serves their logins (grv4d::LoginStage), at most `pending_logins` of them, and closes one of them to make
// room for a new one (grv4d::PendingLogins).
extern std::atomic<int> clientIndex;
constexpr int kMaxClients = 50;

// Environment seams of a development machine: the address grv4d binds (all interfaces when unset) and the
// discovery port (4804 when unset).
constexpr const char* kBindAddressVariable = "GRV4D_BIND_ADDRESS";
constexpr const char* kDiscoveryPortVariable = "GRV4D_DISCOVERY_PORT";

// Starts the server and serves for ever; returns the exit status of a failed start.
int serverMain();

} // namespace grv4d
