// What grv4d and its clients both speak: the 72-byte login records, the expected login answer, the access
// message's sizes on the stream and the replies to a connection that is not let in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace grv4d {

constexpr size_t kLoginRecordSize = 72;
constexpr const char kBusyText[] = "<BUSY>\n";
constexpr const char kNoDevicesText[] = "<noDevices>\n";

// Login steps and the result record's status and result code.
constexpr uint32_t kLoginStepChallenge = 0;
constexpr uint32_t kLoginStepAnswer = 1;
constexpr uint32_t kLoginStepResult = 2;
constexpr int32_t kLoginStatusSuccess = 0;
constexpr int32_t kLoginStatusFailure = -1;
constexpr int32_t kLoginResultSuccess = 2;
constexpr int32_t kLoginResultFailure = -2;

// A login record in host order. On the wire every field is big-endian: words 0-9 at offsets 0-36 (word 1 the
// login step, 3 the record length, 4 the status, 5 the result code, 9 the board index), then four 64-bit
// challenge or answer values at 40.
struct LoginRecord
{
    enum Word { First = 0, Step = 1, Length = 3, Status = 4, Result = 5, BoardIndex = 9 };
    std::array<uint32_t, 10> words {};
    std::array<uint64_t, 4> values {};

    std::array<uint8_t, kLoginRecordSize> encode() const;
    static LoginRecord decode(const uint8_t* bytes);
};

// The shared text (15 printable characters and the terminating zero, read as four big-endian words) and
// the two login constants.
struct LoginSecret
{
    std::array<uint32_t, 4> textWords {};
    uint32_t multiplier = 0;
    uint32_t modulus = 0; // never 0
};

// ((challenge with its low 32 bits exclusive-or'ed with the text word) x multiplier, low 64 bits) modulo
// modulus, all unsigned 64-bit.
inline uint64_t loginAnswer(uint64_t challenge, uint32_t textWord, uint32_t multiplier, uint32_t modulus)
{
    return ((challenge ^ textWord) * multiplier) % modulus;
}

// The answer record a client sends to `challenge`: login step 1, first word 0, the board index.
LoginRecord answerRecord(const LoginRecord& challenge, const LoginSecret& secret, uint32_t boardIndex);

// Access messages: a 16-byte prefix and 16-byte segment headers. The server reads the first segment as 88
// bytes (the 32-byte access header and 56 data bytes) and then element size x (count - 7) further bytes.
constexpr size_t kAccessHeaderSize = 32;
constexpr size_t kSegmentHeaderSize = 16;
constexpr size_t kFirstRead = 88;
constexpr uint32_t kRecordElements = 7; // the least a record takes, in 8-byte elements
constexpr size_t kMaxMessage = 8 * 1024 * 1024; // what the server's buffers hold

// Sends every byte on a connected socket (MSG_NOSIGNAL: a peer gone is an error, never a signal); false
// when the connection failed first.
bool sendAll(int fd, const void* data, size_t bytes);

} // namespace grv4d
