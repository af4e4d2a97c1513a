// The push-button interrupt of the simulated board: a change of the panel's switch half-word in the FPGA
// window file, written by this or any other process (grv4simctl press, a test).
#pragma once

#include <cstdint>
#include <memory>

namespace zel::hw {
class MemWindow;
}

namespace grv4sim {

// Byte offset of the big-endian switch half-word in the FPGA window.
constexpr unsigned kSwitchOffset = 4;

class SwitchWatch
{
public:
    SwitchWatch();
    ~SwitchWatch();
    SwitchWatch(const SwitchWatch&) = delete;
    SwitchWatch& operator=(const SwitchWatch&) = delete;

    // Waits up to `milliseconds` for the half-word to differ from what the last wait saw (the first wait
    // takes the value it finds as its start): true when it did. Without a window file it only waits.
    bool wait(int milliseconds);

private:
    bool open();

    std::unique_ptr<zel::hw::MemWindow> _window;
    int _notify = -1;
    bool _seen = false;
    uint16_t _last = 0;
};

} // namespace grv4sim
