// A small client of grv4d: discovery over UDP, the login and access messages over TCP. Used by grv4d's
// tests, its benchmark and the probe program.
#pragma once

#include "grv4d/loginsettings.h"
#include "grv4d/protocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grv4d {

// One board a discovery answer lists.
struct DiscoveredBoard
{
    uint32_t index = 0;
    uint32_t mask = 0; // kind mask bit: 0x02 kind 3, 0x04 kind 4, 0x10 kind 5, 0x20 kind 6, 0x40 kind 8
    uint32_t boardId = 0;
    std::string hostName;
    uint16_t tcpPort = 0; // the register-access server's
    std::string address; // who answered
    uint32_t tag = 0; // the query's tag the answer carries
};

// The board kind a mask bit stands for (0 when none).
int kindOfMask(uint32_t mask);

// A UDP socket for discovery queries to `address`:`port` (dotted IPv4).
class Discovery
{
public:
    Discovery(const std::string& address, uint16_t port);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    bool valid() const { return _fd >= 0; }
    // Sends a discover query with `mask` and `tag`.
    bool query(uint32_t mask, uint32_t tag);
    // Sends `bytes` as they are.
    bool sendRaw(const std::string& bytes);
    // The boards of the next answer within `timeoutMs`; false when none came (or it was not a valid
    // answer, which `error` then says).
    bool receive(std::vector<DiscoveredBoard>& boards, int timeoutMs, std::string* error = nullptr);

private:
    int _fd = -1;
    std::string _address;
    uint16_t _port;
};

// Queries `address`:`port` once and returns the boards of the first answer within `timeoutMs`.
std::vector<DiscoveredBoard> discover(const std::string& address, uint16_t port, uint32_t mask = 0xFFFFFFFF,
    int timeoutMs = 2000, std::string* error = nullptr);

// One segment of an access message: its header words and data (element size x count bytes).
struct Segment
{
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data;
};

// An access message as a client builds it. segmentCount is what the prefix says (the server reads that many
// segments, 0 and 1 both meaning the first only); segments are encoded in order.
struct AccessMessage
{
    uint32_t messageId = 0;
    uint32_t segmentCount = 1;
    std::vector<Segment> segments;

    // The bytes the server reads for this message: the first segment padded to 88 bytes when it is short.
    std::vector<uint8_t> encode() const;
    // The reply's size: 32 + element size x count for the first segment, 16 + size x count for each further.
    size_t replySize() const;
};

// A message record of `bytes` (rounded up to 8-byte elements) in one segment of type 0.
AccessMessage recordMessage(const std::vector<uint8_t>& record);

// What a memory access or DMA transfer came back with.
struct AccessResult
{
    int32_t status = 0;
    int32_t result = 0;
    uint64_t value = 0;
    std::vector<uint8_t> data; // DMA data after offset 136
};

class Client
{
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects to `address`:`port` (dotted IPv4); receives wait at most `timeoutMs` for each read.
    bool connect(
        const std::string& address, uint16_t port, std::string* error = nullptr, int timeoutMs = 10000);
    void close();
    int fd() const { return _fd; }
    // The local IPv4 address later connections come from (any when empty), e.g. another loopback address.
    void setLocalAddress(std::string address) { _local = std::move(address); }

    enum class Greeting { Challenge, Busy, NoDevices, Closed };
    // What the server sent first: a challenge record, "<BUSY>\n" or "<noDevices>\n".
    Greeting receiveChallenge(LoginRecord& challenge);
    bool sendRecord(const LoginRecord& record);
    // The 72-byte login result; false when the server closed or sent less.
    bool receiveRecord(LoginRecord& record);

    enum class Login { LoggedIn, Refused, Busy, NoDevices, Closed };
    // The whole login with the settings' text and constants; `result` gets the result record. Busy also when
    // the server had no slot left for a right answer.
    Login login(const LoginSecret& secret, uint32_t boardIndex = 0, LoginRecord* result = nullptr);

    bool sendBytes(const void* data, size_t bytes);
    // Exactly `bytes` bytes; false when the server closed, failed or took longer than the timeout.
    bool receiveBytes(void* data, size_t bytes);
    // True when the server closed the connection (end of stream within the timeout).
    bool waitClosed();
    // Sends `request` and receives a reply of its size.
    bool exchange(const AccessMessage& request, std::vector<uint8_t>& reply);

    // A kind-5 access of `width` bytes (a read when !write).
    bool memoryAccess(uint64_t address, unsigned width, bool write, uint64_t value, AccessResult& result);
    // A kind-9 transfer of `data` (its size is the byte count) with `flags` at `boardAddress`.
    bool dmaTransfer(
        uint32_t flags, uint32_t boardAddress, const std::vector<uint8_t>& data, AccessResult& result);

private:
    int _fd = -1;
    int _timeoutMs = 10000;
    std::string _local;
};

} // namespace grv4d
