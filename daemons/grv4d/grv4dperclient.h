// One logged-in connection of the register-access server: the board the client named in its login answer,
// then its access messages, each executed through the board's message transport and answered in place.
#pragma once

#include "grv4.h"
#include "grv4d/loginsettings.h"

#include <pthread.h>
#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace grv4d {
class LoginGuard;
class RefusalLog;
} // namespace grv4d

// What every connection of one server shares.
struct Grv4dServerContext
{
    const grv4d::LoginSettings* settings = nullptr; // null: every login is refused
    grv4d::LoginGuard* guard = nullptr; // refused logins are counted here when set
    // The lines of refused logins, summarised when set (Grv4dPerClient's texts); written each time when not.
    grv4d::RefusalLog* lateAnswers = nullptr;
    grv4d::RefusalLog* wrongAnswers = nullptr;
};

class Grv4dPerClient
{
public:
    // Each of the wire and message buffers; a message may take all of it. A DMA transfer's buffer is set up
    // for its byte count when it runs (at most this much), and one larger than kKeptDmaBytes is given back
    // after it.
    static constexpr int kBufferSize = 8 * 1024 * 1024;
    static constexpr unsigned kKeptDmaBytes = 64 * 1024;
    static constexpr int kMaxWindows = 8;
    // Written into a memory access's value when no window holds it.
    static constexpr uint64_t kRefusedValue = 0xDECAFC0F;
    // The lines of refused logins and their summaries ("%d" more, in the last "%d" seconds).
    static constexpr const char* kLateAnswerLine
        = "Grv4dPerClient::Run: no login answer in time, connection closed\n";
    static constexpr const char* kLateAnswerSummary
        = "Grv4dPerClient::Run: no login answer in time, %d more connections closed in the last %d s\n";
    static constexpr const char* kWrongAnswerLine = "Authentication Failed\n";
    static constexpr const char* kWrongAnswerSummary
        = "Authentication Failed %d more times in the last %d s\n";

    // Takes the connected `socket`; `peer` is its IPv4 address in host order (for the login guard).
    Grv4dPerClient(int socket, const Grv4dServerContext& context, uint32_t peer = 0);
    virtual ~Grv4dPerClient();
    Grv4dPerClient(const Grv4dPerClient&) = delete;
    Grv4dPerClient& operator=(const Grv4dPerClient&) = delete;

    // The exchange after a right answer (SetAnswer; without one the connection is only closed): the board the
    // answer names, its result, then messages until the client goes.
    void Run();
    // The right answer, judged before the client got its thread (grv4d::LoginStage).
    void SetAnswer(const std::array<uint8_t, grv4d::kLoginRecordSize>& answer) { _answer = answer; }

    // A new challenge; false (with the message) when no random values could be had.
    static bool MakeChallenge(grv4d::LoginRecord& challenge);
    // Whether `answer` answers `challenge` under `settings` (none: never); every value is compared.
    static bool AnswerIsRight(
        const grv4d::LoginSettings* settings, const grv4d::LoginRecord& challenge, const uint8_t* answer);
    // The failure result to `answer`.
    static std::array<uint8_t, grv4d::kLoginRecordSize> FailureResult(const uint8_t* answer);

    // 1 when exactly `length` bytes came (at once for a length below 1), 0 when the peer closed or a receive
    // failed first.
    int ReceiveBytes(char* buffer, int length);
    // One access message: its data in `message`, its headers left in `wire`. Null when the peer closed or
    // failed, or the message would not fit `capacity` bytes of either buffer; the caller then ends.
    char* ReceiveMessage(char* message, char* wire, int capacity);
    // Executes one record: memory accesses only inside the windows, DMA through the DMA buffer, other kinds
    // as the transport takes them.
    void ProcessMessage(_GRV4MessageHeader* message);
    // Sends the reply to the message ReceiveMessage returned last: the request's headers with the data left
    // in the message buffer. 1 when all was sent.
    int SendMessage(_GRV4AccessMessageHeader* header, _GRV4MessageHeader* message);

    // Copy `count` elements of `type` between the wire and the message buffer, unchanged (the wire carries
    // the processor's order): types 0-4 move element size x count bytes, other types nothing. Both return
    // element size x count, the caller's advance.
    static uint64_t ByteSwapIn(char* to, const char* from, AccessMessageDataType_t type, uint32_t count);
    static uint64_t ByteSwapOut(char* to, const char* from, AccessMessageDataType_t type, uint32_t count);

    // Steps of Run, callable on their own by tests and the fuzzer.
    bool SetupBuffers();
    // Creates and opens board `index`, takes its transport and register windows; false (nothing held) when
    // one of them fails, after the message saying which.
    bool OpenBoard(unsigned short index);
    void ReleaseBoard();
    char* WireBuffer() const { return _wire.GetBuffer(); }
    char* MessageBuffer() const { return _message.GetBuffer(); }
    int WindowCount() const { return _windowCount; }
    // Bytes of DMA-capable memory the client holds now.
    uint64_t BufferBytes() const
    {
        return uint64_t(_wire.GetSize()) + _message.GetSize() + (_dma ? _dma->GetSize() : 0);
    }
    // Closes the socket once and marks the client done.
    void CloseSocket();
    // Serves another connection with the same buffers and board (the fuzzer's loop).
    void Reuse(int socket);

    int socket;
    bool done = false;
    pthread_t thread {};

private:
    struct Window
    {
        uint64_t base;
        uint64_t size;
    };
    bool admit(const uint8_t* answer);
    void serve();
    void sendLoginResult(const uint8_t* answer, bool success);
    bool sendAll(const void* data, size_t bytes);
    bool sendPieces(iovec* pieces, size_t count);
    bool windowHolds(uint64_t address, uint64_t bytes) const;
    void dmaTransfer(_GRV4MessageHeader& message);

    const Grv4dServerContext _context;
    uint32_t _peer;
    uint32_t _boardIndex = 0;
    Window _windows[kMaxWindows] {};
    int _windowCount = 0;
    GRV4DeviceFactory _factory;
    GRV4Device* _board = nullptr;
    GRV4MessageTransport* _transport = nullptr;
    GRV4DmaBuffer _wire;
    GRV4DmaBuffer _message;
    std::unique_ptr<GRV4DmaBuffer> _dma; // only while a transfer needs it, or a small one kept
    uint64_t _dirty = 0; // message buffer bytes from here on are zero
    std::optional<std::array<uint8_t, grv4d::kLoginRecordSize>> _answer;
};
