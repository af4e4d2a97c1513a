// Login records in wire order and the answer to a challenge.
#include "grv4d/protocol.h"

#include <endian.h>
#include <sys/socket.h>

#include <cerrno>

#include <cstring>

namespace grv4d {

// Converts login records between host order and the 72 wire bytes, computes a client's answer from
// a received challenge, and writes buffers out completely. A client decodes the challenge, passes
// it to answerRecord, then encodes the result for sending. Fields are copied one by one at fixed
// offsets, so struct padding does not reach the wire.
std::array<uint8_t, kLoginRecordSize> LoginRecord::encode() const
{
    std::array<uint8_t, kLoginRecordSize> bytes {};
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t word = htobe32(words[i]);
        std::memcpy(bytes.data() + 4 * i, &word, 4);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const uint64_t value = htobe64(values[i]);
        std::memcpy(bytes.data() + 40 + 8 * i, &value, 8);
    }
    return bytes;
}

// `bytes` must hold 72 readable bytes; it needs no alignment, because memcpy does the loads.
LoginRecord LoginRecord::decode(const uint8_t* bytes)
{
    LoginRecord record;
    for (size_t i = 0; i < record.words.size(); ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, 4);
        record.words[i] = be32toh(word);
    }
    for (size_t i = 0; i < record.values.size(); ++i) {
        uint64_t value;
        std::memcpy(&value, bytes + 40 + 8 * i, 8);
        record.values[i] = be64toh(value);
    }
    return record;
}

LoginRecord answerRecord(const LoginRecord& challenge, const LoginSecret& secret, uint32_t boardIndex)
{
    // Words not set below go back as the challenge had them.
    LoginRecord answer = challenge;
    answer.words[LoginRecord::First] = 0;
    answer.words[LoginRecord::Step] = kLoginStepAnswer;
    answer.words[LoginRecord::BoardIndex] = boardIndex;
    // Each value uses its own text word. Challenge 10, text word 3, multiplier 5 and modulus 7
    // give 9 x 5 = 45, so 3.
    for (size_t i = 0; i < answer.values.size(); ++i)
        answer.values[i]
            = loginAnswer(challenge.values[i], secret.textWords[i], secret.multiplier, secret.modulus);
    return answer;
}

bool sendAll(int fd, const void* data, size_t bytes)
{
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::send(fd, p, bytes, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // send may take only part of the data; the loop goes on with the rest.
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

} // namespace grv4d
