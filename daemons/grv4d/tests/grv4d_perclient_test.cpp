// One connection's receive, process and copy steps over a socket pair, on the simulated board of this
// process: message framing and its limits, the window checks, DMA through the server's buffer, the zeroing
// of what a client did not send.
#include "grv4d/client.h"
#include "grv4dperclient.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <endian.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using grv4sim::board;

namespace {

// The tests give receiving the whole of each buffer, so the limits they meet are the server's own
// and not a smaller one set here.
constexpr int kCapacity = Grv4dPerClient::kBufferSize;

// Stores a big-endian field at a byte offset. Nothing checks the range: offset + 4 must lie within
// the vector. The copy by memcpy allows an unaligned offset.
void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    const uint32_t wire = htobe32(value);
    std::memcpy(bytes.data() + offset, &wire, 4);
}

void put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value)
{
    const uint64_t wire = htobe64(value);
    std::memcpy(bytes.data() + offset, &wire, 8);
}

// Reads a big-endian field back in host order from a raw buffer, so it serves both for the message
// buffer and for a reply, where a record's fields sit 32 bytes further on, after the access
// header.
uint32_t get32(const uint8_t* bytes, size_t offset)
{
    uint32_t wire;
    std::memcpy(&wire, bytes + offset, 4);
    return be32toh(wire);
}

uint64_t get64(const uint8_t* bytes, size_t offset)
{
    uint64_t wire;
    std::memcpy(&wire, bytes + offset, 8);
    return be64toh(wire);
}

// A kind-5 read record of `bytes` bytes (at least the fields it has room for).
std::vector<uint8_t> readRecord(uint64_t address, size_t bytes = 80, unsigned width = 4)
{
    // The record is built with at least 80 bytes so that the writes at 4, 28 and 64 stay in range,
    // and only then cut. A length of 56 therefore loses the address at 64, and one of 24 loses the
    // width at 28 as well; a length of 136 gets zeros after the fields.
    std::vector<uint8_t> record(std::max<size_t>(bytes, 80), 0);
    put32(record, 4, GRV4_MessageKind_MemoryAccess);
    put32(record, 28, width);
    put64(record, 64, address);
    record.resize(bytes);
    return record;
}

// The declared count is separate from the data, so a row can announce more elements than it sends.
grv4d::Segment segment(uint32_t type, uint32_t count, std::vector<uint8_t> data)
{
    return {0, type, count, std::move(data)};
}

// Gives each test a fresh simulated board, a temporary system root and a client on one end of a
// socket pair; the test plays the peer on the other end. The board is left closed, because some
// tests set its windows first and one needs a client without a board.
class Grv4dPerClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char pattern[] = "/tmp/grv4dperclient-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _root = pattern;
        fs::create_directories(_root / "dev");
        const int fd = ::open((_root / "dev/mem").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file one page past 0xD0000000, the address that windowRead() uses. Nothing
        // is written, so on a file system with sparse files the more than 3 GiB take almost no
        // space.
        ASSERT_EQ(::ftruncate(fd, off_t(0xD0000000ull + 0x1000)), 0);
        ::close(fd);
        // Set before the client is constructed and removed only after it is destroyed, so the
        // client's whole life falls under the temporary root.
        setenv("ZEL_SYSROOT", _root.c_str(), 1);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        _peer = pair[1];
        // A receive that would wait for bytes the test never sends fails instead of hanging.
        timeval limit {5, 0};
        ::setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        _client = std::make_unique<Grv4dPerClient>(pair[0], _context);
        ASSERT_TRUE(_client->SetupBuffers());
    }
    void TearDown() override
    {
        // The client goes first, while the board's state, the environment variable and the
        // directory it ran with are still there.
        _client.reset();
        // TearDown also runs when an assertion in SetUp failed, possibly before the socket pair
        // existed; _peer is then still -1.
        if (_peer >= 0)
            ::close(_peer);
        board().reset();
        unsetenv("ZEL_SYSROOT");
        fs::remove_all(_root);
    }

    void openBoard() { ASSERT_TRUE(_client->OpenBoard(0)); }

    // Sends `request` from the peer while this thread receives, processes and answers it; the reply the
    // peer read (`replyBytes` of it), or nothing when the server gave up on the message.
    bool exchange(const std::vector<uint8_t>& request, size_t replyBytes, std::vector<uint8_t>& reply)
    {
        // The size of `reply` is fixed here from what the caller expects, not from what arrives.
        // With replyBytes of 0 the peer reads nothing, and the outcome rests on whether the server
        // accepted the message.
        reply.assign(replyBytes, 0);
        bool replied = false;
        // The peer needs its own thread: a request of several MiB can fill the socket's buffers,
        // and a single thread would then block in send before it got to receive.
        std::thread peer([&] {
            size_t sent = 0;
            while (sent < request.size()) {
                // When the server gives up halfway through a large request, its shutdown makes
                // this send fail. MSG_NOSIGNAL turns that into an error return; otherwise SIGPIPE
                // would end the test process.
                const ssize_t n = ::send(_peer, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += size_t(n);
            }
            size_t got = 0;
            while (got < replyBytes) {
                pollfd p {_peer, POLLIN, 0};
                if (::poll(&p, 1, 5000) != 1)
                    return;
                const ssize_t n = ::recv(_peer, reply.data() + got, replyBytes - got, 0);
                if (n <= 0)
                    return;
                got += size_t(n);
            }
            replied = true;
        });
        // The wire buffer keeps the message as it travelled, and the returned message is the
        // record assembled for processing. SendMessage takes both, so the reply can carry headers
        // and data that never reached the record.
        char* message = _client->ReceiveMessage(_client->MessageBuffer(), _client->WireBuffer(), kCapacity);
        if (message) {
            _client->ProcessMessage(reinterpret_cast<_GRV4MessageHeader*>(message));
            _client->SendMessage(reinterpret_cast<_GRV4AccessMessageHeader*>(_client->WireBuffer()),
                reinterpret_cast<_GRV4MessageHeader*>(message));
        } else {
            ::shutdown(_client->socket, SHUT_RDWR); // the peer's read ends
        }
        // The thread writes `reply` and `replied` by reference, so it must have ended before
        // either is read or goes out of scope.
        peer.join();
        return message && replied;
    }

    const uint8_t* messageBuffer() const
    {
        return reinterpret_cast<const uint8_t*>(_client->MessageBuffer());
    }

    fs::path _root;
    // Declared before _client, which is constructed with it, so that it is also destroyed after
    // it.
    Grv4dServerContext _context;
    std::unique_ptr<Grv4dPerClient> _client;
    int _peer = -1;
};

// ---- framing

struct FramingRow
{
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. Each message is thus
    // built when its row runs, and the 5 MiB one doesn't exist while the tests are being
    // registered.
    grv4d::AccessMessage (*message)();
    bool answered;
    // The message buffer after receiving (checked when answered), and the reply.
    void (*check)(
        const uint8_t* messageBuffer, const std::vector<uint8_t>& request, const std::vector<uint8_t>& reply);
};

// GoogleTest finds this overload by the argument's type and prints the row's name in failure
// messages in place of its raw bytes.
void PrintTo(const FramingRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dFraming : public Grv4dPerClientTest, public testing::WithParamInterface<FramingRow>
{
};

// The segment count is set by hand and needn't match the segments that callers add afterwards; the
// rows with 0 and 0xFFFFFFFF depend on that.
grv4d::AccessMessage windowRead(uint32_t segmentCount)
{
    grv4d::AccessMessage m = grv4d::recordMessage(readRecord(0xD0000000));
    m.segmentCount = segmentCount;
    return m;
}

// The two extra segments carry 3 * 4 = 12 and 5 * 1 = 5 bytes, so their data fill 17 bytes when
// packed together.
grv4d::AccessMessage threeSegments()
{
    grv4d::AccessMessage m = windowRead(3);
    m.segments.push_back(segment(
        AccessMessageDataType_32Bit, 3, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}));
    m.segments.push_back(segment(AccessMessageDataType_8Bit, 5, {'V', 'W', 'X', 'Y', 'Z'}));
    return m;
}

// Makes a message whose only segment has a chosen type, count and length. Type 0 has 8-byte
// elements, so count 7 goes with 56 bytes and count 3 with 24. The record's address is 0 whether
// or not it is sent.
grv4d::AccessMessage firstSegmentOf(uint32_t type, uint32_t count, size_t bytes)
{
    grv4d::AccessMessage m;
    m.segments.push_back(segment(type, count, readRecord(0, bytes)));
    return m;
}

grv4d::AccessMessage withSecond(
    uint32_t type, uint32_t count, std::vector<uint8_t> data, uint32_t segments = 2)
{
    grv4d::AccessMessage m = windowRead(segments);
    m.segments.push_back(segment(type, count, std::move(data)));
    return m;
}

void noCheck(const uint8_t*, const std::vector<uint8_t>&, const std::vector<uint8_t>&) { }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dFraming, testing::Values(
    FramingRow{"SegmentCountZero", [] { return withSecond(3, 4, {1, 2, 3, 4}, 0); }, true,
        [](const uint8_t*, const std::vector<uint8_t>&, const std::vector<uint8_t>& reply) {
            // A segment count of zero still gets the first record executed and answered: 32 bytes
            // of access header and 80 of record, with nothing from the second segment.
            EXPECT_EQ(reply.size(), 32u + 80u);
            EXPECT_EQ(get32(reply.data(), 32 + 20), 2u);  // executed
        }},
    FramingRow{"SegmentCountOne", [] { return windowRead(1); }, true, noCheck},
    FramingRow{"SegmentCountThree", threeSegments, true,
        [](const uint8_t* message, const std::vector<uint8_t>& request, const std::vector<uint8_t>& reply) {
            // The data of later segments follow the 80-byte record directly, without the headers
            // that separate them on the wire. The 32-bit elements arrive in their original byte
            // order.
            EXPECT_EQ(std::memcmp(message + 80, "abcdefghijklVWXYZ", 17), 0);
            ASSERT_EQ(reply.size(), request.size());
            // The same headers and, but for the executed record, the same data.
            EXPECT_EQ(std::memcmp(reply.data() + 112, request.data() + 112, request.size() - 112), 0);
            EXPECT_EQ(get32(reply.data(), 32 + 20), 2u);
        }},
    FramingRow{"HugeSegmentCount", [] { return withSecond(3, 4, {1, 2, 3, 4}, 0xFFFFFFFF); }, false, noCheck},
    FramingRow{"FirstCountSevenEndsAfter88Bytes", [] { return firstSegmentOf(0, 7, 56); }, true,
        [](const uint8_t*, const std::vector<uint8_t>&, const std::vector<uint8_t>& reply) {
            // 32 + 7 * 8 = 88. The address at offset 64 lies beyond the 56 bytes sent, so it reads
            // as zero.
            EXPECT_EQ(reply.size(), 88u);
            EXPECT_EQ(get32(reply.data(), 32 + 20), 2u);  // address 0 width 4: board memory
        }},
    FramingRow{"FirstCountBelowSeven", [] { return firstSegmentOf(0, 3, 24); }, true,
        [](const uint8_t* message, const std::vector<uint8_t>&, const std::vector<uint8_t>& reply) {
            // Three 8-byte elements make 24 bytes, which end before the width at offset 28.
            EXPECT_EQ(reply.size(), 32u + 24u);
            EXPECT_EQ(get32(message, 28), 0u);  // the width was not sent: zero, so the board refuses it
            EXPECT_EQ(int32_t(get32(reply.data(), 32 + 16)), -1);
        }},
    FramingRow{"FirstCountOverflowing", [] { return firstSegmentOf(0, 0xFFFFFFFF, 80); }, false, noCheck},
    FramingRow{"UnknownElementTypeTravelsUncopied", [] { return withSecond(9, 2, {1, 2, 3, 4, 5, 6, 7, 8}); }, true,
        [](const uint8_t* message, const std::vector<uint8_t>& request, const std::vector<uint8_t>& reply) {
            // Nothing is copied into the record for this type, yet its eight bytes still count
            // towards the message's length. They come back at 128, after the 112 bytes of the
            // first part and a 16-byte segment header.
            EXPECT_EQ(get64(message, 80), 0u);
            ASSERT_EQ(reply.size(), request.size());
            EXPECT_EQ(std::memcmp(reply.data() + 128, request.data() + 128, 8), 0);
        }},
    FramingRow{"PackedElementsCopiedWhole", [] { return withSecond(4, 3, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}); }, true,
        [](const uint8_t* message, const std::vector<uint8_t>&, const std::vector<uint8_t>& reply) {
            EXPECT_EQ(std::memcmp(message + 80, "ABCDEFGHIJKL", 12), 0);
            EXPECT_EQ(std::memcmp(reply.data() + 128, "ABCDEFGHIJKL", 12), 0);
        }},
    FramingRow{"SegmentsOverEightMiB", [] {
            // The declared data come to 5 + 4 = 9 MiB. The last segment announces its 4 MiB but
            // sends none.
            grv4d::AccessMessage m = withSecond(3, 5u << 20, std::vector<uint8_t>(5u << 20, 0x33), 3);
            m.segments.push_back(segment(3, 4u << 20, {}));
            return m;
        }, false, noCheck}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dFraming, ReceivesAndAnswersWithTheRequestsSizes)
{
    openBoard();
    const grv4d::AccessMessage message = GetParam().message();
    const std::vector<uint8_t> request = message.encode();
    std::vector<uint8_t> reply;
    // A row that expects no answer asks for zero reply bytes, so exchange() returns false only if
    // receiving gave up.
    ASSERT_EQ(exchange(request, GetParam().answered ? message.replySize() : 0, reply), GetParam().answered);
    if (GetParam().answered) {
        // This includes the segment count exactly as sent, so a request with 0 gets 0 back.
        EXPECT_EQ(std::memcmp(reply.data(), request.data(), 32), 0); // the access header comes back
        GetParam().check(messageBuffer(), request, reply);
    }
}

TEST_F(Grv4dPerClientTest, WhatTheClientDidNotSendReadsAsZero)
{
    openBoard();
    std::vector<uint8_t> full = readRecord(0, 136);
    // Filling starts at 32 to keep the kind and the width and to put 0xFF in everything after
    // them. The address becomes all ones; the message must only be answered, whatever its result.
    std::fill(full.begin() + 32, full.end(), 0xFF);
    std::vector<uint8_t> reply;
    ASSERT_TRUE(exchange(grv4d::recordMessage(full).encode(), 32 + 136, reply));
    // The second message ends at byte 56, so any 0xFF found from there to 135 would be left over
    // from the first one.
    ASSERT_TRUE(exchange(grv4d::recordMessage(readRecord(0, 56)).encode(), 88, reply));
    for (size_t i = 56; i < 136; ++i)
        ASSERT_EQ(messageBuffer()[i], 0) << i;
}

TEST_F(Grv4dPerClientTest, ReceiveBytesNeedsEveryByte)
{
    char buffer[8];
    // Asking for nothing succeeds at once, although the socket has no data.
    EXPECT_EQ(_client->ReceiveBytes(buffer, 0), 1);
    // Three of the eight bytes arrive and then the stream ends. The shutdown makes the receive
    // meet that end directly instead of waiting for its timeout.
    ASSERT_EQ(::send(_peer, "abc", 3, 0), 3);
    ::shutdown(_peer, SHUT_WR);
    EXPECT_EQ(_client->ReceiveBytes(buffer, 8), 0);
}

TEST(Grv4dByteSwap, CopiesElementSizeTimesCountForTypesUpToFour)
{
    // Types 5 and 6 still advance by their full size but leave the target untouched. The caller
    // can therefore step over elements it doesn't copy, as the row with the unknown type shows for
    // a whole message.
    for (uint32_t type = 0; type <= 6; ++type) {
        char from[64], to[64] = {};
        std::memset(from, 'x', sizeof from);
        const uint64_t advance = Grv4dPerClient::ByteSwapIn(to, from, AccessMessageDataType_t(type), 3);
        const uint64_t size = GetSize(AccessMessageDataType_t(type));
        EXPECT_EQ(advance, 3 * size) << type;
        // The last byte of the range shows whether the copy happened and was complete; the byte
        // after it shows that it didn't run over.
        EXPECT_EQ(to[advance - 1], type <= 4 ? 'x' : 0) << type;
        EXPECT_EQ(to[advance], 0) << type;
    }
}

// ---- the window checks

struct WindowRow
{
    // The rows are measured against one window from 0x1000 up to but not including 0x1100. A word
    // at 0x10FC ends exactly at 0x1100 and is allowed; one at 0x10FF would end at 0x1103. In the
    // last row address plus width wraps to 4, so a check on that sum alone would see a small
    // number.
    const char* name;
    uint64_t address;
    unsigned width;
    uint32_t firstWord;
    bool allowed;
};

void PrintTo(const WindowRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dWindows : public Grv4dPerClientTest, public testing::WithParamInterface<WindowRow>
{
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dWindows, testing::Values(
    WindowRow{"AtBase",                 0x1000,      4, 0, true},
    WindowRow{"LastWord",               0x10FC,      4, 0, true},
    WindowRow{"WordOverTheEnd",         0x10FF,      4, 0, false},
    WindowRow{"AtBasePlusSize",         0x1100,      1, 0, false},
    WindowRow{"BelowBase",              0x0FFF,      1, 0, false},
    WindowRow{"OutsideWithFirstWordSet", 0x2000,     4, 1, false},
    WindowRow{"WrapsAround",            ~0ull - 3,   8, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dWindows, MemoryAccessMustLieWhollyInAWindow)
{
    // The windows must be set before the board is opened, since that is when the client takes them
    // over.
    board().setRegisterWindows({{0x1000, 0x100}});
    openBoard();
    // The record is written straight into the message buffer, in wire byte order, and processed
    // without passing through the socket.
    auto* m = reinterpret_cast<_GRV4MessageHeader*>(_client->MessageBuffer());
    std::memset(m, 0, sizeof *m);
    m->direct = grv4_toBE32(GetParam().firstWord);
    m->kind = grv4_toBE32(GRV4_MessageKind_MemoryAccess);
    m->accessWidth = grv4_toBE32(GetParam().width);
    m->address = grv4_toBE64(GetParam().address);
    _client->ProcessMessage(m);
    if (GetParam().allowed) {
        EXPECT_EQ(m->status, 0);
        EXPECT_EQ(grv4_fromBE32(uint32_t(m->resultCode)), 2u);
    } else {
        // A refusal is told by all three fields together: this fixed value, status -1 and result
        // -4. The -4 sets it apart from the -2 that a client without a board gives.
        EXPECT_EQ(grv4_fromBE64(m->value), 0xDECAFC0Fu);
        EXPECT_EQ(int32_t(grv4_fromBE32(uint32_t(m->status))), -1);
        EXPECT_EQ(int32_t(grv4_fromBE32(uint32_t(m->resultCode))), -4);
    }
}

TEST_F(Grv4dPerClientTest, TwelveRegistersGiveEightWindowsAndNoneGiveNone)
{
    std::vector<std::pair<uint32_t, uint32_t>> twelve;
    for (uint32_t i = 0; i < 12; ++i)
        twelve.emplace_back(0x10000 * (i + 1), 0x100);
    board().setRegisterWindows(twelve);
    openBoard();
    EXPECT_EQ(_client->WindowCount(), 8);
    auto* m = reinterpret_cast<_GRV4MessageHeader*>(_client->MessageBuffer());
    auto access = [&](uint64_t address) {
        std::memset(m, 0, sizeof *m);
        m->kind = grv4_toBE32(GRV4_MessageKind_MemoryAccess);
        m->accessWidth = grv4_toBE32(4);
        m->address = grv4_toBE64(address);
        _client->ProcessMessage(m);
        return int32_t(grv4_fromBE32(uint32_t(m->resultCode)));
    };
    // The windows start at 0x10000 * (i + 1), so 0x80000 is the eighth and the last one kept, and
    // 0x90000 the ninth.
    EXPECT_EQ(access(0x80000), 2);
    EXPECT_EQ(access(0x90000), -4);

    // Opening again replaces the earlier windows. An address that lay in the first of them is
    // refused now, so an empty list means no access, not unlimited access.
    board().setRegisterWindows({});
    openBoard();
    EXPECT_EQ(_client->WindowCount(), 0);
    EXPECT_EQ(access(0x10000), -4);
}

TEST_F(Grv4dPerClientTest, WithoutABoardEveryMessageFails)
{
    auto* m = reinterpret_cast<_GRV4MessageHeader*>(_client->MessageBuffer());
    m->kind = grv4_toBE32(GRV4_MessageKind_MemoryAccess);
    _client->ProcessMessage(m);
    EXPECT_EQ(int32_t(grv4_fromBE32(uint32_t(m->status))), -1);
    EXPECT_EQ(int32_t(grv4_fromBE32(uint32_t(m->resultCode))), -2);
}

// ---- DMA and other kinds

class Grv4dDma : public Grv4dPerClientTest
{
protected:
    // Prepares a transfer in the message buffer. Every call returns the same record and clears its
    // header, so results must be checked before the next call. At most the first 4096 data bytes
    // are filled, which is why the tests look no further than byte 4095.
    _GRV4MessageHeader* dma(uint32_t flags, uint32_t count, uint32_t boardAddress, uint8_t fill)
    {
        auto* m = reinterpret_cast<_GRV4MessageHeader*>(_client->MessageBuffer());
        std::memset(m, 0, sizeof *m);
        m->kind = grv4_toBE32(GRV4_MessageKind_DmaTransfer);
        m->dmaFlags = grv4_toBE32(flags);
        m->dmaByteCount = grv4_toBE32(count);
        m->dmaBoardAddress = grv4_toBE32(boardAddress);
        std::memset(data(), fill, std::min<uint32_t>(count, 4096));
        return m;
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(_client->MessageBuffer()) + GRV4_MessageDataOffset; }
    static int32_t status(const _GRV4MessageHeader* m) { return int32_t(grv4_fromBE32(uint32_t(m->status))); }
    static int32_t result(const _GRV4MessageHeader* m)
    {
        return int32_t(grv4_fromBE32(uint32_t(m->resultCode)));
    }
};

TEST_F(Grv4dDma, DataGoToTheBoardAndComeBackThroughTheServersBuffer)
{
    openBoard();
    _GRV4MessageHeader* m = dma(GRV4_DmaFlag_ToBoard, 4096, 0x4000, 0xA5);
    m->direct = grv4_toBE32(1);
    m->dmaBufferAddress = grv4_toBE64(0x12345678); // whatever the client says, the server names its buffer
    _client->ProcessMessage(m);
    EXPECT_EQ(result(m), 2);
    EXPECT_GE(grv4_fromBE64(m->dmaBufferAddress), 0xFFFFFFFF80000000ull); // sign-extended

    // The data area is filled with zeros this time, so the 0xA5 found afterwards can only have
    // come from the board.
    m = dma(GRV4_DmaFlag_FromBoard, 4096, 0x4000, 0);
    _client->ProcessMessage(m);
    EXPECT_EQ(result(m), 2);
    EXPECT_EQ(data()[0], 0xA5);
    EXPECT_EQ(data()[4095], 0xA5);
}

TEST_F(Grv4dDma, CountBeyondTheRecordsRoomIsRefusedWithNothingCopied)
{
    openBoard();
    // The data start 136 bytes into the buffer, so this count is one byte more than fits.
    _GRV4MessageHeader* m = dma(GRV4_DmaFlag_FromBoard, Grv4dPerClient::kBufferSize - 136 + 1, 0, 0x5A);
    _client->ProcessMessage(m);
    EXPECT_EQ(status(m), -1);
    EXPECT_EQ(result(m), -2);
    EXPECT_EQ(data()[0], 0x5A);
}

TEST_F(Grv4dDma, BitOneWithStatusAndResultLeftZeroReturnsTheRequestsData)
{
    openBoard();
    board().injectFailure("ExecuteMessage", GRV4_Status_Failure, 1); // the transport leaves the record alone
    _GRV4MessageHeader* m = dma(GRV4_DmaFlag_FromBoard, 64, 0x4000, 0x77);
    _client->ProcessMessage(m);
    EXPECT_EQ(status(m), 0);
    EXPECT_EQ(result(m), 0);
    // The status and result are the zeros that dma() wrote, as the call didn't touch them. The
    // data must still be the request's own, not zeros or the remains of another transfer.
    EXPECT_EQ(data()[63], 0x77);
}

TEST_F(Grv4dDma, DataCopiedBackAreClearedBeforeAShorterMessage)
{
    openBoard();
    _GRV4MessageHeader* m = dma(GRV4_DmaFlag_ToBoard, 4096, 0x8000, 0xEE);
    _client->ProcessMessage(m);
    // These bytes enter the message buffer through processing and not through receiving. Clearing
    // only the length of the last received message would miss them.
    m = dma(GRV4_DmaFlag_FromBoard, 4096, 0x8000, 0);
    _client->ProcessMessage(m);
    ASSERT_EQ(data()[4000], 0xEE);
    std::vector<uint8_t> reply;
    ASSERT_TRUE(exchange(grv4d::recordMessage(readRecord(0)).encode(), 112, reply));
    EXPECT_EQ(data()[4000], 0);
}

TEST_F(Grv4dDma, ClientHoldsTwoBuffersAndALargeTransfersThirdOnlyWhileItRuns)
{
    // The message buffer and the wire buffer, both held from SetupBuffers onwards.
    constexpr uint64_t kTwo = 2ull * Grv4dPerClient::kBufferSize;
    openBoard();
    EXPECT_EQ(_client->BufferBytes(), kTwo);
    _GRV4MessageHeader* m = dma(GRV4_DmaFlag_ToBoard, 4 * 1024 * 1024, 0x10000, 0x3C);
    _client->ProcessMessage(m);
    EXPECT_EQ(result(m), 2);
    // The 4 MiB transfer went through a buffer of its own, which is already released when
    // ProcessMessage returns.
    EXPECT_EQ(_client->BufferBytes(), kTwo);
    m = dma(GRV4_DmaFlag_FromBoard, 4 * 1024 * 1024, 0x10000, 0);
    _client->ProcessMessage(m);
    EXPECT_EQ(data()[4095], 0x3C);
    EXPECT_EQ(_client->BufferBytes(), kTwo);
    // A small transfer's buffer is kept for the next one.
    _client->ProcessMessage(dma(GRV4_DmaFlag_ToBoard, 4096, 0x4000, 1));
    EXPECT_EQ(_client->BufferBytes(), kTwo + 4096);
}

TEST_F(Grv4dDma, OtherKindsGoToTheTransport)
{
    openBoard();
    auto* m = reinterpret_cast<_GRV4MessageHeader*>(_client->MessageBuffer());
    std::memset(m, 0, sizeof *m);
    // A kind that is neither a memory access nor a DMA transfer. The client doesn't reject it
    // itself; the result code is the one the board gives.
    m->kind = grv4_toBE32(7);
    _client->ProcessMessage(m);
    EXPECT_EQ(result(m), GRV4_MessageResult_NotSupported);
}

} // namespace
