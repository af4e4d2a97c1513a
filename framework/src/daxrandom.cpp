// Random draws: the kernel's random device once DaxRandomInit opened it, else rand() scaled to the width.
#include "daxrandom.h"

#include "daxlog.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

// -1 means that no device is open and draws use rand(). Once set, the descriptor stays open and is
// shared by all threads.
std::atomic<int> randomDevice {-1};
std::mutex initMutex;

// r / 2^31 scaled to 2^bits, truncated.
template <typename T> T fallbackDraw(int bits)
{
    // With a 31-bit rand() the quotient stays below 1, so the result fits the width: a draw of
    // 2^30 gives 0.5, which for 8 bits becomes 128.
    const double r = double(rand()) / 2147483648.0;
    return T(std::ldexp(r, bits));
}

// Reads exactly sizeof(T) bytes; a short read is logged and gives a fallback draw.
template <typename T> T draw(int line)
{
    // The acquire pairs with the release store in DaxRandomInit().
    const int fd = randomDevice.load(std::memory_order_acquire);
    if (fd < 0)
        return fallbackDraw<T>(int(sizeof(T)) * 8);
    T value = 0;
    const ssize_t got = read(fd, &value, sizeof(value));
    if (got != ssize_t(sizeof(value))) {
        daxLogOutput(DaxLogError, "daxrandom", line, "MAKERAND failed with %zd\n", got);
        return fallbackDraw<T>(int(sizeof(T)) * 8);
    }
    return value;
}

} // namespace

// May be called repeatedly: the mutex admits one thread at a time, and an open device ends the
// call early. After a failed open the descriptor stays at -1, so the next call tries again.
void DaxRandomInit()
{
    std::lock_guard lock(initMutex);
    if (randomDevice.load() >= 0)
        return;
    timeval now {};
    gettimeofday(&now, nullptr);
    // Seeded before the device is opened, because the fallback also serves reads that fail later.
    srand(unsigned((unsigned(getpid()) << 16) ^ getuid() ^ unsigned(now.tv_sec) ^ unsigned(now.tv_usec)));
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        daxLogOutput(
            DaxLogInfo, "daxrandom", __LINE__, "Failed to open /dev/urandom, will fail to sytem rand()\n");
        return;
    }
    randomDevice.store(fd, std::memory_order_release);
}

uint8_t DaxRandom::rand8()
{
    // The line number goes into the log and tells which width failed.
    return draw<uint8_t>(__LINE__);
}

uint16_t DaxRandom::rand16()
{
    return draw<uint16_t>(__LINE__);
}

uint32_t DaxRandom::rand32()
{
    return draw<uint32_t>(__LINE__);
}

uint64_t DaxRandom::rand64()
{
    return draw<uint64_t>(__LINE__);
}

void DaxRandom::randbuf(void* buffer, unsigned length)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int fd = randomDevice.load(std::memory_order_acquire);
    if (fd >= 0) {
        // A short read keeps what arrived: with 10 of 16 bytes read, the fallback fills indexes 10
        // to 15; on an error, where got is -1, it fills from 0.
        const ssize_t got = read(fd, bytes, length);
        if (got == ssize_t(length))
            return;
        daxLogOutput(DaxLogError, "daxrandom", __LINE__, "randbuf failed with %zd\n", got);
        // The bytes that did not arrive come from the fallback.
        for (unsigned i = got > 0 ? unsigned(got) : 0; i < length; ++i)
            bytes[i] = fallbackDraw<uint8_t>(8);
        return;
    }
    for (unsigned i = 0; i < length; ++i)
        bytes[i] = fallbackDraw<uint8_t>(8);
}
