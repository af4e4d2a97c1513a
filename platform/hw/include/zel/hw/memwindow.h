// A window of physical memory through the memory device "/dev/mem" (under $ZEL_SYSROOT when set).
//
// On a development machine the device is a sparse regular file laid out by `grv4simctl install-kernel-side`;
// a character device is refused unless the build is for the appliance (CMake option ZEL_APPLIANCE), so no test
// or tool ever writes the development machine's physical memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::hw {

// Physical address and size of the board's FPGA register window.
constexpr uint64_t kFpgaWindowBase = 0xD0000000;
constexpr size_t kFpgaWindowSize = 0x1000;

// The lock every read-modify-write of the window takes (flock, through zel::sysPath), so that the
// programs sharing the window do not lose each other's bits.
constexpr const char* kFpgaWindowLock = "/var/lock/fpgawindow.lock";

// Opens the memory device with `flags` (O_CLOEXEC is added). Returns -1 and sets `error` when it cannot be
// opened or is a character device on a development build.
int openMemDevice(int flags, std::string* error);

class MemWindow
{
public:
    // Maps `length` bytes from `physical` (any alignment) read-write, or read-only with `readOnly`.
    MemWindow(uint64_t physical, size_t length, bool readOnly = false);
    ~MemWindow();
    MemWindow(const MemWindow&) = delete;
    MemWindow& operator=(const MemWindow&) = delete;

    enum class Failure { None, Open, Map };

    bool valid() const { return _base != nullptr; }
    // Open: the device could not be opened or was refused; Map: too short or not mappable.
    Failure failure() const { return _failure; }
    // Why the window is not valid, or why the last modify32 of a valid one failed ("" when neither).
    const std::string& error() const { return _error; }
    size_t size() const { return _length; }

    // Words in the processor's order at `offset` from the window's start; out-of-window or invalid: 0 / nothing.
    uint32_t read32(size_t offset) const;
    void write32(size_t offset, uint32_t value);
    // Big-endian half-words (the panel's switch register and display module).
    uint16_t readBE16(size_t offset) const;
    void writeBE16(size_t offset, uint16_t value);
    // (word AND NOT clear) OR set under kFpgaWindowLock; returns the new word, or false when invalid or
    // when the lock cannot be taken (error() says why; the word is left as it was).
    bool modify32(size_t offset, uint32_t clear, uint32_t set, uint32_t* result = nullptr);

    volatile uint8_t* data() const { return _base; }

private:
    bool inside(size_t offset, size_t bytes) const { return valid() && offset <= _length && bytes <= _length - offset; }

    void* _map = nullptr;
    size_t _mapLength = 0;
    volatile uint8_t* _base = nullptr;
    size_t _length = 0;
    Failure _failure = Failure::None;
    std::string _error;
};

} // namespace zel::hw
