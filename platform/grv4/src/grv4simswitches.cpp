// The push-button interrupt: the switch half-word of the window file is watched with inotify (a write(2) by
// another process wakes the wait at once) and read again every 20 ms (stores through a mapping raise no
// inotify event).
#include "grv4simswitches.h"

#include "zel/hw/memwindow.h"
#include "zel/sysroot.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace grv4sim {

namespace {

// Bounds how long a store through a mapping can go unnoticed.
constexpr int kRereadMs = 20;

} // namespace

SwitchWatch::SwitchWatch() = default;

SwitchWatch::~SwitchWatch()
{
    if (_notify >= 0)
        ::close(_notify);
}

// Called by every wait, so a window that was not there at first is picked up once it can be
// opened; a valid one is kept.
bool SwitchWatch::open()
{
    if (_window && _window->valid())
        return true;
    // The mapping ends right behind the half-word: 4 + 2 = 6 bytes.
    _window = std::make_unique<zel::hw::MemWindow>(zel::hw::kFpgaWindowBase, kSwitchOffset + 2, true);
    if (!_window->valid()) {
        // Static, so the message appears once per process however many watches retry.
        static std::atomic<bool> reported {false};
        if (!reported.exchange(true))
            std::fprintf(stderr, "grv4sim: no push-button interrupt: %s\n", _window->error().c_str());
        return false;
    }
    // Losing inotify is not a failure: _notify stays -1 and wait() falls back on the timed reads.
    if (_notify < 0) {
        // Non-blocking because wait() reads until the queue is empty, which would otherwise hang.
        _notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (_notify >= 0
            && ::inotify_add_watch(_notify, zel::sysPath("/dev/mem").c_str(), IN_MODIFY | IN_CLOSE_WRITE)
                < 0) {
            ::close(_notify);
            _notify = -1;
        }
    }
    return true;
}

bool SwitchWatch::wait(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // Fixed before opening, so the time spent there counts towards the wait. A negative time is
    // taken as zero.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
    if (!open()) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    // The starting value is taken once per object. Since _last outlives a wait, a change made
    // between two waits is reported by the next one.
    if (!_seen) {
        _last = _window->readBE16(kSwitchOffset);
        _seen = true;
    }
    for (;;) {
        if (_notify >= 0) {
            char events[4096];
            // Events are drained before the value is read. One that arrives after the drain leaves
            // the descriptor readable and ends the poll at once; draining after the read could
            // swallow the sign of a newer change.
            while (::read(_notify, events, sizeof events) > 0) { }
        }
        const uint16_t value = _window->readBE16(kSwitchOffset);
        if (value != _last) {
            _last = value;
            return true;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Tested after the read, so a wait of zero still compares the value once.
        if (left <= 0)
            return false;
        // With 50 ms left the slices are at most 20, 20 and 10 ms.
        const int slice = int(std::min<long long>(left, kRereadMs));
        if (_notify >= 0) {
            pollfd p {_notify, POLLIN, 0};
            ::poll(&p, 1, slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        }
    }
}

} // namespace grv4sim
