// The register-access server: login settings, the TCP listener on a random port, the discovery child, and
// the accept loop that gives each client a thread of its own, joined by the loop when it has ended.
#pragma once

#include <atomic>

namespace grv4d {

// Live clients, counted from their accept until their thread is joined. At 50 a new connection gets
// "<BUSY>\n", unless one of them was refused and waits out its failure delay, or still waits for its login
// answer: such a one (a refused one first, else the oldest of the network holding the most) is then shut down
// to make room (the count goes above 50 only until its thread has ended and been joined, and by at most 4).
extern std::atomic<int> clientIndex;
constexpr int kMaxClients = 50;

// Environment seams of a development machine: the address grv4d binds (all interfaces when unset) and the
// discovery port (4804 when unset).
constexpr const char* kBindAddressVariable = "GRV4D_BIND_ADDRESS";
constexpr const char* kDiscoveryPortVariable = "GRV4D_DISCOVERY_PORT";

// Starts the server and serves for ever; returns the exit status of a failed start.
int serverMain();

} // namespace grv4d
