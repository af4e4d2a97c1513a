// Network access to the simulated board: the message transport, DMA buffers with 32-bit bus addresses,
// the register windows and the board's kind and id.
#include "grv4access.h"

#include "grv4simboard.h"
#include "grv4widgets.h"
#include "zel/hw/memwindow.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

using grv4sim::board;

namespace {

// Bus addresses of DMA buffers: the upper half of the 32-bit space, so that a record's sign-extended
// address is exercised.
constexpr uint64_t kBusFirst = 0x80000000u;
// Exclusive end of the range, held in 64 bits because 4 GiB itself does not fit a 32-bit address.
constexpr uint64_t kBusEnd = 0x100000000u;
constexpr uint64_t kBusPage = 4096;

// Shared by all DMA buffers. The mutex guards the map and also each buffer's memory pointer, size
// and start, which change only together with its entry.
struct BusRegistry
{
    std::mutex mutex;
    // The pointers do not own their buffers; release() erases the entry before the memory is
    // unmapped.
    std::map<uint32_t, GRV4DmaBuffer*> buffers; // by bus address
};

BusRegistry& registry()
{
    static BusRegistry r;
    return r;
}

// The header keeps its fields big-endian, so both values are swapped on the way in; negative ones
// pass through as their unsigned bit pattern.
void setResult(_GRV4MessageHeader& message, int32_t status, int32_t result)
{
    message.status = static_cast<int32_t>(grv4_toBE32(static_cast<uint32_t>(status)));
    message.resultCode = static_cast<int32_t>(grv4_toBE32(static_cast<uint32_t>(result)));
}

void fail(_GRV4MessageHeader& message, GRV4MessageResult result)
{
    setResult(message, -1, result);
}

} // namespace

unsigned GetSize(AccessMessageDataType_t type)
{
    switch (type) {
    case AccessMessageDataType_64Bit:
        return 8;
    case AccessMessageDataType_32Bit:
        return 4;
    case AccessMessageDataType_16Bit:
        return 2;
    case AccessMessageDataType_8Bit:
        return 1;
    default:
        return 4;
    }
}

// Returns 0 for a width other than 1, 2, 4 or 8, which memoryAccess rejects as a bad argument.
unsigned GRV4AccessWidth(const _GRV4MessageHeader& message)
{
    const uint32_t width = grv4_fromBE32(message.accessWidth);
    return width == 1 || width == 2 || width == 4 || width == 8 ? width : 0;
}

// ---- GRV4DmaBuffer

GRV4DmaBuffer::GRV4DmaBuffer() = default;

// Takes the registry lock first, so the memory cannot be unmapped while a range found by lockRange
// is still held.
GRV4DmaBuffer::~GRV4DmaBuffer()
{
    std::lock_guard lock(registry().mutex);
    release();
}

// Registry lock held.
void GRV4DmaBuffer::release()
{
    if (!_memory)
        return;
    // Must come before _start is cleared, since _start is the map key.
    registry().buffers.erase(_start);
    ::munmap(_memory, _size);
    _memory = nullptr;
    _size = 0;
    _start = 0;
}

// Returns the bus address of a buffer of at least the given size, or 0 on failure. A request that
// fits the current buffer keeps its address and contents; a larger one drops both, even if the new
// allocation then fails.
unsigned int GRV4DmaBuffer::SetupAndGetBufferStart(unsigned int size)
{
    // Rounds up to whole pages: 5000 bytes become 8192, and 0 becomes 4096. The 64-bit arithmetic
    // keeps sizes near 4 GiB from wrapping.
    const uint64_t wanted = (std::max<uint64_t>(size, 1) + kBusPage - 1) / kBusPage * kBusPage;
    BusRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (_memory && wanted <= _size)
        return _start;
    // Released before the search so that the buffer's own old range counts as free.
    release();
    // First fit between the buffers already placed.
    uint64_t start = kBusFirst;
    // The map runs in ascending address order. With buffers at 0x80000000 (0x2000 bytes) and
    // 0x80005000, a request for 0x3000 moves start to 0x80002000, which ends exactly at the second
    // buffer and so fits.
    for (const auto& [address, buffer] : r.buffers) {
        if (start + wanted <= address)
            break;
        start = uint64_t(address) + buffer->_size;
    }
    if (start + wanted > kBusEnd)
        return 0;
    void* memory
        = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return 0;
    _memory = static_cast<char*>(memory);
    _size = static_cast<unsigned>(wanted);
    _start = static_cast<unsigned>(start);
    r.buffers[_start] = this;
    return _start;
}

// On success the registry mutex stays locked, so the buffer cannot be released or replaced until
// the same thread calls unlockRange. On failure it is already unlocked and host is left unset.
bool GRV4DmaBuffer::lockRange(uint32_t address, uint32_t bytes, char*& host)
{
    BusRegistry& r = registry();
    r.mutex.lock();
    // upper_bound gives the first buffer starting past the address; the one before it is the only
    // one that can contain it.
    auto it = r.buffers.upper_bound(address);
    if (it != r.buffers.begin()) {
        --it;
        const GRV4DmaBuffer& buffer = *it->second;
        const uint64_t offset = uint64_t(address) - it->first;
        // The whole range must lie in one buffer: neighbours on the bus are separate mappings in
        // host memory.
        if (offset + bytes <= buffer._size) {
            host = buffer._memory + offset;
            return true;
        }
    }
    r.mutex.unlock();
    return false;
}

void GRV4DmaBuffer::unlockRange()
{
    registry().mutex.unlock();
}

// ---- GRV4MessageTransport

GRV4MessageTransport::GRV4MessageTransport(GRV4Device* device)
    : _device(device)
{
}

GRV4MessageTransport::~GRV4MessageTransport() = default;

// Reports on two levels: the return value covers delivery, while the header's status and result
// code cover the outcome. A rejected request therefore still returns success.
int GRV4MessageTransport::ExecuteMessage(_GRV4MessageHeader* message)
{
    if (!message)
        return GRV4_Status_BadArgument;
    // Not journalled: a connected client sends these for as long as it likes.
    {
        // This lock ends with the block, before memoryAccess or dmaTransfer lock the same mutex.
        grv4sim::Board::State& s = board().state();
        std::lock_guard lock(s.mutex);
        if (!s.failures.empty()) {
            // An injected failure returns with the message untouched.
            if (const int status = s.injectedLocked("transport", "ExecuteMessage"); status < 1)
                return status;
        }
    }
    if (!_device || !_device->IsOpen()) {
        fail(*message, GRV4_MessageResult_NotReady);
        return GRV4_Status_Success;
    }
    switch (grv4_fromBE32(message->kind)) {
    case GRV4_MessageKind_MemoryAccess:
        memoryAccess(*message);
        break;
    case GRV4_MessageKind_DmaTransfer:
        dmaTransfer(*message);
        break;
    default:
        fail(*message, GRV4_MessageResult_NotSupported);
        break;
    }
    return GRV4_Status_Success;
}

void GRV4MessageTransport::memoryAccess(_GRV4MessageHeader& message)
{
    const unsigned width = GRV4AccessWidth(message);
    const uint32_t direction = grv4_fromBE32(message.accessDirection);
    const uint64_t address = grv4_fromBE64(message.address);
    const bool write = direction == GRV4_AccessDirection_Write;
    if (width == 0 || direction > GRV4_AccessDirection_Write)
        return fail(message, GRV4_MessageResult_BadArgument);

    // Comparing with the base first keeps the subtraction from wrapping below zero.
    if (address >= zel::hw::kFpgaWindowBase
        && address - zel::hw::kFpgaWindowBase < zel::hw::kFpgaWindowSize) {
        // FPGA registers: whole aligned 32-bit words of the window file, which holds them in host order.
        const size_t offset = static_cast<size_t>(address - zel::hw::kFpgaWindowBase);
        if (width != 4 || offset % 4 != 0)
            return fail(message, GRV4_MessageResult_BadArgument);
        // The window is opened on first use and kept for later messages; an invalid one is opened
        // again on the next access.
        if (!_window || !_window->valid())
            _window
                = std::make_unique<zel::hw::MemWindow>(zel::hw::kFpgaWindowBase, zel::hw::kFpgaWindowSize);
        if (!_window->valid())
            return fail(message, GRV4_MessageResult_NotReady);
        if (write)
            _window->write32(offset, static_cast<uint32_t>(grv4_fromBE64(message.value)));
        else
            message.value = grv4_toBE64(_window->read32(offset));
        return setResult(message, 0, GRV4_MessageResult_Executed);
    }

    // The second test catches wrap-around: address 0xFFFFFFFFFFFFFFFC with width 8 sums to 4,
    // which would pass the first test alone.
    if (address + width > GRV4_BoardMemorySize || address + width < address)
        return fail(message, GRV4_MessageResult_OutOfRange);
    // Board memory as the big-endian processor sees it: the value's bytes most significant first.
    uint8_t bytes[8] = {};
    grv4sim::Board::State& s = board().state();
    std::lock_guard lock(s.mutex);
    if (write) {
        const uint64_t value = grv4_fromBE64(message.value);
        // For width 2 and value 0x1234 the shifts are 8 and 0, storing 0x12 and then 0x34.
        for (unsigned i = 0; i < width; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
        s.writeMemoryLocked(static_cast<uint32_t>(address), bytes, width);
    } else {
        s.readMemoryLocked(static_cast<uint32_t>(address), bytes, width);
        uint64_t value = 0;
        // Reverses the split above; bytes beyond the width read as zero in the 64-bit value.
        for (unsigned i = 0; i < width; ++i)
            value = value << 8 | bytes[i];
        message.value = grv4_toBE64(value);
    }
    setResult(message, 0, GRV4_MessageResult_Executed);
}

void GRV4MessageTransport::dmaTransfer(_GRV4MessageHeader& message)
{
    const uint32_t flags = grv4_fromBE32(message.dmaFlags);
    const uint32_t count = grv4_fromBE32(message.dmaByteCount);
    const uint32_t boardAddress = grv4_fromBE32(message.dmaBoardAddress);
    const uint64_t busAddress = grv4_fromBE64(message.dmaBufferAddress);
    // A 32-bit bus address, sign-extended.
    const uint32_t high = static_cast<uint32_t>(busAddress >> 32);
    const uint32_t bus = static_cast<uint32_t>(busAddress);
    // Bus address 0x80001000 must arrive as 0xFFFFFFFF80001000; an address below 0x80000000 needs
    // a zero upper half.
    if (high != ((bus & 0x80000000u) ? 0xFFFFFFFFu : 0u))
        return fail(message, GRV4_MessageResult_BadArgument);
    if (uint64_t(boardAddress) + count > GRV4_BoardMemorySize)
        return fail(message, GRV4_MessageResult_OutOfRange);
    const bool mapped = GRV4DmaBuffer::WithBusRange(bus, count, [&](char* host) {
        grv4sim::Board::State& s = board().state();
        std::lock_guard lock(s.mutex);
        // The flags are tested independently: with both set, the board is written first and then
        // read back; with neither, nothing is copied and the message still counts as executed.
        if (flags & GRV4_DmaFlag_ToBoard)
            s.writeMemoryLocked(boardAddress, host, count);
        if (flags & GRV4_DmaFlag_FromBoard)
            s.readMemoryLocked(boardAddress, host, count);
    });
    if (!mapped)
        return fail(message, GRV4_MessageResult_OutOfRange);
    setResult(message, 0, GRV4_MessageResult_Executed);
}

// ---- register windows, board kind and id

unsigned GRV4RegisterIO::GetNumberOfRegisters()
{
    // The list is loaded once per widget, so later setRegisterWindows calls do not reach it, and
    // pointers from GetRegister stay valid as the vector stops growing. The separate flag keeps an
    // empty list from being read again.
    if (!_registersRead) {
        for (const auto& [base, size] : board().registerWindows())
            _registers.emplace_back(base, size);
        _registersRead = true;
    }
    return static_cast<unsigned>(_registers.size());
}

const GRV4Register* GRV4RegisterIO::GetRegister(unsigned index)
{
    // The count call also loads the list, so GetRegister may be called first.
    return index < GetNumberOfRegisters() ? &_registers[index] : nullptr;
}

int GRV4Device::GetBoardKind()
{
    return board().boardIdentity(_index).kind;
}

uint32_t GRV4Device::GetBoardID()
{
    return board().boardIdentity(_index).id;
}

// Created on the first request, under the lock, so concurrent callers share one transport. The
// device owns it.
GRV4MessageTransport* GRV4Device::GetMessageTransport()
{
    std::lock_guard lock(_widgetsMutex);
    if (!_transport)
        _transport = std::make_unique<GRV4MessageTransport>(this);
    return _transport.get();
}

namespace grv4sim {

void Board::setBoardIdentities(const std::vector<BoardIdentity>& boards)
{
    std::lock_guard lock(_state->mutex);
    _state->boards = boards;
}

Board::BoardIdentity Board::boardIdentity(unsigned index) const
{
    std::lock_guard lock(_state->mutex);
    if (index < _state->boards.size())
        return _state->boards[index];
    // Boards without a configured identity get ids counted from 1: index 0 gives id 1.
    return {5, index + 1};
}

void Board::setRegisterWindows(const std::vector<std::pair<uint32_t, uint32_t>>& windows)
{
    std::lock_guard lock(_state->mutex);
    _state->registerWindows = windows;
}

std::vector<std::pair<uint32_t, uint32_t>> Board::registerWindows() const
{
    std::lock_guard lock(_state->mutex);
    // Returned as a copy, so the caller can iterate without holding the board lock.
    return _state->registerWindows;
}

} // namespace grv4sim
