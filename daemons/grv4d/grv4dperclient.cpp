// One connection of the register-access server.
#include "grv4dperclient.h"

#include "grv4d/protocol.h"
#include "loginguard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using grv4d::LoginRecord;

namespace {

constexpr uint32_t kRegisterWidgetType = 20;

void setResult(_GRV4MessageHeader& message, int32_t status, int32_t result)
{
    message.status = int32_t(grv4_toBE32(uint32_t(status)));
    message.resultCode = int32_t(grv4_toBE32(uint32_t(result)));
}

uint32_t readBE32(const char* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return grv4_fromBE32(word);
}

bool copiedType(AccessMessageDataType_t type)
{
    return type <= AccessMessageDataType_Packed32;
}

} // namespace

Grv4dPerClient::Grv4dPerClient(int socket_, const Grv4dServerContext& context, uint32_t peer)
    : socket(socket_)
    , _context(context)
    , _peer(peer)
{
}

Grv4dPerClient::~Grv4dPerClient()
{
    ReleaseBoard();
    CloseSocket();
}

void Grv4dPerClient::CloseSocket()
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
    done = true;
}

void Grv4dPerClient::Reuse(int socket_)
{
    CloseSocket();
    socket = socket_;
    done = false;
}

// ---- receiving and sending

int Grv4dPerClient::ReceiveBytes(char* buffer, int length)
{
    while (length > 0) {
        const ssize_t n = ::recv(socket, buffer, size_t(length), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        buffer += n;
        length -= int(n);
    }
    return 1;
}

bool Grv4dPerClient::sendAll(const void* data, size_t bytes)
{
    // MSG_NOSIGNAL: a client gone while its reply is sent ends only its own exchange.
    return grv4d::sendAll(socket, data, bytes);
}

uint64_t Grv4dPerClient::ByteSwapIn(char* to, const char* from, AccessMessageDataType_t type, uint32_t count)
{
    // Type 4 moves its 4-byte elements whole, as it counts them on the wire.
    const uint64_t bytes = uint64_t(GetSize(type)) * count;
    if (copiedType(type))
        std::memcpy(to, from, bytes);
    return bytes;
}

uint64_t Grv4dPerClient::ByteSwapOut(char* to, const char* from, AccessMessageDataType_t type, uint32_t count)
{
    return ByteSwapIn(to, from, type, count);
}

char* Grv4dPerClient::ReceiveMessage(char* message, char* wire, int capacity_)
{
    const uint64_t capacity = capacity_ > 0 ? uint64_t(capacity_) : 0;
    if (capacity < grv4d::kFirstRead || !ReceiveBytes(wire, int(grv4d::kFirstRead)))
        return nullptr;
    uint64_t received = grv4d::kFirstRead;
    uint64_t filled = 0; // message buffer bytes taken by the segments so far

    // Copies (or, for a type that is not copied, zeroes) a segment's data into the message buffer.
    auto place = [&](uint64_t dataOffset, AccessMessageDataType_t type, uint32_t count) {
        const uint64_t bytes = uint64_t(GetSize(type)) * count;
        if (filled + bytes > capacity || dataOffset + bytes > received)
            return false;
        if (copiedType(type))
            ByteSwapIn(message + filled, wire + dataOffset, type, count);
        else
            std::memset(message + filled, 0, bytes);
        filled += bytes;
        _dirty = std::max(_dirty, filled); // also when the message is given up later
        return true;
    };

    const auto* header = reinterpret_cast<const _GRV4AccessMessageHeader*>(wire);
    const uint32_t segments = grv4_fromBE32(header->segmentCount);
    const auto firstType = AccessMessageDataType_t(grv4_fromBE32(header->segment.elementType));
    const uint32_t firstCount = grv4_fromBE32(header->segment.elementCount);
    if (firstCount > grv4d::kRecordElements) {
        const uint64_t rest = uint64_t(GetSize(firstType)) * (firstCount - grv4d::kRecordElements);
        if (received + rest > capacity || !ReceiveBytes(wire + received, int(rest)))
            return nullptr;
        received += rest;
    }
    if (!place(grv4d::kAccessHeaderSize, firstType, firstCount))
        return nullptr;

    if (segments >= 2) {
        // Each further segment takes at least its header: a count that cannot fit is refused before any wait.
        if (uint64_t(segments - 1) * grv4d::kSegmentHeaderSize > capacity - received)
            return nullptr;
        for (uint32_t i = 1; i < segments; ++i) {
            const uint64_t headerOffset = received;
            if (received + grv4d::kSegmentHeaderSize > capacity
                || !ReceiveBytes(wire + received, int(grv4d::kSegmentHeaderSize)))
                return nullptr;
            received += grv4d::kSegmentHeaderSize;
            const auto* segment = reinterpret_cast<const char*>(wire + headerOffset);
            const auto type = AccessMessageDataType_t(readBE32(segment + 4));
            const uint32_t count = readBE32(segment + 12);
            const uint64_t bytes = uint64_t(GetSize(type)) * count;
            if (received + bytes > capacity || !ReceiveBytes(wire + received, int(bytes)))
                return nullptr;
            received += bytes;
            if (!place(headerOffset + grv4d::kSegmentHeaderSize, type, count))
                return nullptr;
        }
    }
    // What the client did not send reads as zero, never as an earlier message's data: at least the whole
    // record, and whatever an earlier message left beyond this one's data.
    const uint64_t clearTo = std::max<uint64_t>(_dirty, std::min<uint64_t>(GRV4_MessageDataOffset, capacity));
    if (clearTo > filled)
        std::memset(message + filled, 0, clearTo - filled);
    _dirty = filled;
    return message;
}

// Sends `count` pieces gathered, however the kernel splits them.
bool Grv4dPerClient::sendPieces(iovec* pieces, size_t count)
{
    while (count > 0) {
        msghdr m {};
        m.msg_iov = pieces;
        m.msg_iovlen = count;
        ssize_t n = ::sendmsg(socket, &m, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        while (count > 0 && size_t(n) >= pieces->iov_len) {
            n -= ssize_t(pieces->iov_len);
            ++pieces;
            --count;
        }
        if (n > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + n;
            pieces->iov_len -= size_t(n);
        }
    }
    return true;
}

int Grv4dPerClient::SendMessage(_GRV4AccessMessageHeader* header, _GRV4MessageHeader* message)
{
    // The request's headers are still in the wire buffer, where ReceiveMessage read them: each segment's
    // data go back behind its header, and the pieces go out gathered. A reply of more pieces than one batch
    // is corked, so that no batch waits on the acknowledgement of the one before.
    constexpr size_t kBatch = 256;
    iovec batch[kBatch];
    size_t used = 0;
    bool corked = false;
    char* wire = reinterpret_cast<char*>(header);
    const char* data = reinterpret_cast<const char*>(message);
    const uint32_t segments = std::max(1u, grv4_fromBE32(header->segmentCount));
    uint64_t wireAt = 0, messageAt = 0;
    bool sent = true;
    for (uint32_t i = 0; i < segments && sent; ++i) {
        const bool first = i == 0;
        const char* segmentHeader = first ? reinterpret_cast<const char*>(&header->segment) : wire + wireAt;
        const auto type = AccessMessageDataType_t(readBE32(segmentHeader + 4));
        const uint32_t count = readBE32(segmentHeader + 12);
        const uint64_t headerSize = first ? grv4d::kAccessHeaderSize : grv4d::kSegmentHeaderSize;
        char* start = wire + wireAt;
        const uint64_t bytes = ByteSwapOut(start + headerSize, data + messageAt, type, count);
        batch[used++] = {start, size_t(headerSize + bytes)};
        messageAt += bytes;
        wireAt = first ? grv4d::kFirstRead
                + (count > grv4d::kRecordElements ? uint64_t(GetSize(type)) * (count - grv4d::kRecordElements)
                                                  : 0)
                       : wireAt + headerSize + bytes;
        if (used == kBatch && i + 1 < segments) {
            if (!corked) {
                const int on = 1;
                corked = ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
            }
            sent = sendPieces(batch, used);
            used = 0;
        }
    }
    sent = sent && sendPieces(batch, used);
    if (corked) {
        const int off = 0;
        ::setsockopt(socket, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    }
    return sent ? 1 : 0;
}

// ---- executing

bool Grv4dPerClient::windowHolds(uint64_t address, uint64_t bytes) const
{
    for (int i = 0; i < _windowCount; ++i) {
        const Window& w = _windows[i];
        if (address >= w.base && address - w.base < w.size && bytes <= w.size - (address - w.base))
            return true;
    }
    return false;
}

void Grv4dPerClient::ProcessMessage(_GRV4MessageHeader* message)
{
    if (!_board || !_transport) {
        setResult(*message, -1, -2);
        return;
    }
    // A memory access is checked against the windows and a DMA transfer goes through the DMA buffer whatever
    // the first word says: the first word would otherwise open all of memory to the client.
    switch (grv4_fromBE32(message->kind)) {
    case GRV4_MessageKind_MemoryAccess: {
        const uint64_t address = grv4_fromBE64(message->address);
        const uint64_t width = std::max(1u, GRV4AccessWidth(*message));
        if (!windowHolds(address, width)) {
            message->value = grv4_toBE64(kRefusedValue);
            setResult(*message, -1, -4);
            return;
        }
        _transport->ExecuteMessage(message);
        return;
    }
    case GRV4_MessageKind_DmaTransfer:
        dmaTransfer(*message);
        return;
    default:
        _transport->ExecuteMessage(message);
        return;
    }
}

void Grv4dPerClient::dmaTransfer(_GRV4MessageHeader& message)
{
    const uint32_t count = grv4_fromBE32(message.dmaByteCount);
    const uint32_t flags = grv4_fromBE32(message.dmaFlags);
    char* data = reinterpret_cast<char*>(&message) + GRV4_MessageDataOffset;
    // The data must fit the DMA buffer and the message buffer's room after the record.
    const uint64_t room = uint64_t(kBufferSize) - GRV4_MessageDataOffset;
    if (count > uint64_t(kBufferSize) || count > room) {
        setResult(message, -1, -2);
        return;
    }
    if (!_dma)
        _dma = std::make_unique<GRV4DmaBuffer>();
    const unsigned start = _dma->SetupAndGetBufferStart(count);
    if (start == 0) {
        _dma.reset();
        setResult(message, -1, -2);
        return;
    }
    if (flags & GRV4_DmaFlag_ToBoard)
        std::memcpy(_dma->GetBuffer(), data, count);
    message.dmaBufferAddress = grv4_toBE64(uint64_t(int64_t(int32_t(start))));
    _transport->ExecuteMessage(&message);
    if ((flags & GRV4_DmaFlag_FromBoard) && (message.status != 0 || message.resultCode != 0)) {
        std::memcpy(data, _dma->GetBuffer(), count);
        _dirty = std::max<uint64_t>(_dirty, GRV4_MessageDataOffset + count);
    }
    // A logged-in client holds its two buffers; a large transfer's third goes with the transfer.
    if (_dma->GetSize() > kKeptDmaBytes)
        _dma.reset();
}

// ---- login and board

bool Grv4dPerClient::SetupBuffers()
{
    return _wire.SetupAndGetBufferStart(kBufferSize) != 0
        && _message.SetupAndGetBufferStart(kBufferSize) != 0;
}

void Grv4dPerClient::ReleaseBoard()
{
    if (_board)
        _factory.ReleaseDevice(_board);
    _board = nullptr;
    _transport = nullptr;
    _windowCount = 0;
}

bool Grv4dPerClient::OpenBoard(unsigned short index)
{
    ReleaseBoard();
    if (_factory.CreateLocalDevice(index, _board) != GRV4_Status_Success2) {
        std::fprintf(stderr, "Grv4dPerClient::Run: Unable to create device\n");
        _board = nullptr;
        return false;
    }
    if (_board->Open() != GRV4_Status_Success2) {
        std::fprintf(stderr, "Grv4dPerClient::Run: Unable to open device\n");
        ReleaseBoard();
        return false;
    }
    _transport = _board->GetMessageTransport();
    auto* registers = dynamic_cast<GRV4RegisterIO*>(_board->GetWidget(kRegisterWidgetType, 0));
    if (!registers || !_transport) {
        std::fprintf(stderr, "Grv4dPerClient::Run: Create RegisterIO failed\n");
        ReleaseBoard();
        return false;
    }
    const unsigned count = std::min<unsigned>(registers->GetNumberOfRegisters(), kMaxWindows);
    _windowCount = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (const GRV4Register* r = registers->GetRegister(i))
            _windows[_windowCount++] = {r->GetBaseAddress(), r->GetSize()};
    }
    return true;
}

std::array<uint8_t, grv4d::kLoginRecordSize> Grv4dPerClient::FailureResult(const uint8_t* answer)
{
    LoginRecord result = LoginRecord::decode(answer);
    result.words[LoginRecord::First] = 0;
    result.words[LoginRecord::Step] = grv4d::kLoginStepResult;
    result.words[LoginRecord::Status] = uint32_t(grv4d::kLoginStatusFailure);
    result.words[LoginRecord::Result] = uint32_t(grv4d::kLoginResultFailure);
    return result.encode();
}

void Grv4dPerClient::sendLoginResult(const uint8_t* answer, bool success)
{
    LoginRecord result = LoginRecord::decode(answer);
    result.words[LoginRecord::First] = 0;
    result.words[LoginRecord::Step] = grv4d::kLoginStepResult;
    result.words[LoginRecord::Status]
        = uint32_t(success ? grv4d::kLoginStatusSuccess : grv4d::kLoginStatusFailure);
    result.words[LoginRecord::Result]
        = uint32_t(success ? grv4d::kLoginResultSuccess : grv4d::kLoginResultFailure);
    const auto bytes = result.encode();
    sendAll(bytes.data(), bytes.size());
}

bool Grv4dPerClient::MakeChallenge(LoginRecord& challenge)
{
    challenge = {};
    challenge.words[LoginRecord::Length] = grv4d::kLoginRecordSize;
    challenge.words[7] = 1; // as every challenge has it at offset 28
    uint32_t random[4];
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        std::fprintf(stderr, "Grv4dPerClient::Run: no random challenge: %s\n", std::strerror(errno));
        return false;
    }
    for (size_t i = 0; i < 4; ++i)
        challenge.values[i] = random[i] & 0x7FFFFFFFu;
    return true;
}

bool Grv4dPerClient::AnswerIsRight(
    const grv4d::LoginSettings* settings, const LoginRecord& challenge, const uint8_t* answerBytes)
{
    // Every answer value is compared, and the two refusals folded in, without an early way out.
    const LoginRecord answer = LoginRecord::decode(answerBytes);
    uint64_t difference = settings ? 0 : 1;
    const grv4d::LoginSecret secret = settings ? settings->secret : grv4d::LoginSecret {{}, 0, 1};
    for (size_t i = 0; i < 4; ++i)
        difference |= answer.values[i]
            ^ grv4d::loginAnswer(challenge.values[i], secret.textWords[i], secret.multiplier, secret.modulus);
    difference |= answer.words[LoginRecord::First];
    difference |= answer.words[LoginRecord::Step] ^ grv4d::kLoginStepAnswer;
    return difference == 0;
}

bool Grv4dPerClient::admit(const uint8_t* answerBytes)
{
    _boardIndex = LoginRecord::decode(answerBytes).words[LoginRecord::BoardIndex];
    // The buffers only now: a connection that has not logged in holds no memory.
    if (!SetupBuffers()) {
        std::fprintf(stderr, "Grv4dPerClient::Run: Unable to set up the buffers\n");
        sendLoginResult(answerBytes, false);
        return false;
    }
    if (!OpenBoard(static_cast<unsigned short>(_boardIndex & 0xFFFF))) {
        sendLoginResult(answerBytes, false);
        return false;
    }
    if (_context.guard)
        _context.guard->recordLogin(_peer);
    sendLoginResult(answerBytes, true);
    return true;
}

void Grv4dPerClient::Run()
{
    _boardIndex = 0;
    // Only a connection whose answer was judged right is served.
    if (!_answer || !admit(_answer->data())) {
        CloseSocket();
        ReleaseBoard();
        return;
    }
    serve();
}

void Grv4dPerClient::serve()
{
    while (!done) {
        char* message = ReceiveMessage(MessageBuffer(), WireBuffer(), kBufferSize);
        if (!message)
            break;
        auto* record = reinterpret_cast<_GRV4MessageHeader*>(message);
        ProcessMessage(record);
        if (SendMessage(reinterpret_cast<_GRV4AccessMessageHeader*>(WireBuffer()), record) != 1)
            break;
    }
    CloseSocket();
    ReleaseBoard();
}
