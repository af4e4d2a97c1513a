// The discovery responder: a child process of grv4d that answers discover queries on UDP with the unit's
// boards of the asked kinds, the register-access server's TCP port and the host name.
#pragma once

#include "grv4dpacket.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The TCP port every answer names; set before the responder is forked.
extern unsigned int tcpListenerPort;
void SetDynamicTcpPort(unsigned short port);

// Where the responder listens: an IPv4 address in network order (INADDR_ANY: all interfaces) and a port
// (4804 unless set).
constexpr uint16_t kDiscoveryPort = 4804;
void SetDiscoveryEndpoint(in_addr_t address, uint16_t port);

// The responder's body: never returns; socket errors end the process with status 1.
[[noreturn]] void handleDiscoveryQueries();

bool isDiscoverQueryPacket(Grv4dPkt* packet);
// Stores the payload's first word (big-endian) as the mask and returns the payload.
char* ParseNubDiscoverQueryPacket(Grv4dPkt* packet, unsigned int* mask);
// The answer to a query with `mask` (its header word handed back), or null when there is nothing to answer
// or the packet cannot be built. Takes the board inventory at the first call that finds it empty.
Grv4dPkt* BuildDiscoverRespPacket(unsigned int headerWord, unsigned int mask);

// Forgets the inventory (the responder does so when it starts).
void ClearBoardInventory();
// Where the host name comes from (gethostname unless set; for tests): false when it cannot be read.
void SetDiscoveryHostNameSource(bool (*source)(char* name, size_t size));

// A datagram's bytes for a log line: at most `limit` of them, printable ASCII as it is and everything else,
// the double quote and the backslash as \xNN.
std::string escapeDatagram(const char* bytes, size_t length, size_t limit);
