// Network access to the board: the access-message wire structures, the board's message transport that
// executes one message record in place, and DMA-capable host buffers with 32-bit bus addresses.
//
// Byte order: every field of these structures travels big-endian, the appliance processor's order. On a
// little-endian host read and write them through grv4_fromBE32/64 and grv4_toBE32/64; the transport does
// the same, and converts where it meets the host-order words of the FPGA window file.
//
// Names this library chose where its callers leave them open:
// - record fields beyond the server's: the memory access's direction (offset 24: 0 read, 1 write) and width
//   (offset 28: 1, 2, 4 or 8 bytes); the DMA transfer's board address (offset 104);
// - message kinds: 5 memory access, 9 DMA transfer; every other kind is answered "not supported";
// - results written into a record: status 0 and result code 2 when executed, else status -1 and a
//   GRV4MessageResult below;
// - DMA buffer addresses: bus addresses from 0x80000000 up, handed out by GRV4DmaBuffer and mapped back to
//   host memory by the transport (a 64-bit host pointer does not fit the record's 32-bit address).
#pragma once

#include <endian.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class GRV4Device;

inline uint32_t grv4_fromBE32(uint32_t wire)
{
    return be32toh(wire);
}
inline uint64_t grv4_fromBE64(uint64_t wire)
{
    return be64toh(wire);
}
inline uint32_t grv4_toBE32(uint32_t host)
{
    return htobe32(host);
}
inline uint64_t grv4_toBE64(uint64_t host)
{
    return htobe64(host);
}

// Element types of an access-message segment.
enum AccessMessageDataType_t : uint32_t {
    AccessMessageDataType_64Bit = 0,
    AccessMessageDataType_32Bit = 1,
    AccessMessageDataType_16Bit = 2,
    AccessMessageDataType_8Bit = 3,
    AccessMessageDataType_Packed32 = 4, // 4 bytes per element on the wire
};

// Bytes one element of `type` takes on the wire: 8, 4, 2, 1, 4, and 4 for any other value.
unsigned GetSize(AccessMessageDataType_t type);

// The 16-byte header of one segment of an access message.
struct _GRV4AccessSegmentHeader
{
    uint32_t segmentId; // not examined by the board
    uint32_t elementType; // AccessMessageDataType_t
    uint32_t reserved;
    uint32_t elementCount;
};

// The 32 bytes that start an access message: its prefix and the first segment's header.
struct _GRV4AccessMessageHeader
{
    uint32_t messageId; // not examined by the board
    uint32_t segmentCount; // 1 (or 0): the first segment only
    uint32_t reserved[2];
    _GRV4AccessSegmentHeader segment;
};
static_assert(sizeof(_GRV4AccessSegmentHeader) == 16 && sizeof(_GRV4AccessMessageHeader) == 32);

enum GRV4MessageKind : uint32_t {
    GRV4_MessageKind_MemoryAccess = 5,
    GRV4_MessageKind_DmaTransfer = 9,
};

enum GRV4AccessDirection : uint32_t {
    GRV4_AccessDirection_Read = 0,
    GRV4_AccessDirection_Write = 1,
};

// Bits of a DMA transfer's flags.
enum GRV4DmaFlags : uint32_t {
    GRV4_DmaFlag_ToBoard = 1, // the buffer's bytes are written to board memory
    GRV4_DmaFlag_FromBoard = 2, // board memory is read into the buffer (after the write, with both)
};

// Result codes the transport writes into a record it could not execute (status -1).
enum GRV4MessageResult : int32_t {
    GRV4_MessageResult_Executed = 2, // with status 0
    GRV4_MessageResult_BadArgument = -1, // unknown direction, width or alignment
    GRV4_MessageResult_NotReady = -2, // handle not open, FPGA window file missing
    GRV4_MessageResult_OutOfRange = -5, // no memory at the address, unknown DMA buffer address
    GRV4_MessageResult_NotSupported = -6, // a kind this board does not execute
};

// One message record (the data of an access message's segments, in order). Offsets in comments.
struct _GRV4MessageHeader
{
    uint32_t direct; // 0: non-zero: the sender asks for no checks on the way (the board ignores it)
    uint32_t kind; // 4: GRV4MessageKind
    uint32_t sequence; // 8: left as it came
    uint32_t reserved0; // 12
    int32_t status; // 16
    int32_t resultCode; // 20
    uint32_t accessDirection; // 24: kind 5, GRV4AccessDirection
    uint32_t accessWidth; // 28: kind 5, bytes: 1, 2, 4 or 8
    uint32_t reserved1[7]; // 32
    uint32_t dmaFlags; // 60: kind 9, GRV4DmaFlags
    uint64_t address; // 64: kind 5, the memory address
    uint64_t value; // 72: kind 5, the value read or to write (right-aligned)
    uint64_t dmaBufferAddress; // 80: kind 9, a GRV4DmaBuffer's 32-bit address, sign-extended
    uint32_t reserved2[3]; // 88
    uint32_t dmaByteCount; // 100: kind 9
    uint32_t dmaBoardAddress; // 104: kind 9, where in board memory
    uint32_t reserved3[7]; // 108
    // 136: the DMA data of kind 9 follow the record
};
static_assert(sizeof(_GRV4MessageHeader) == 136);
static_assert(offsetof(_GRV4MessageHeader, dmaFlags) == 60 && offsetof(_GRV4MessageHeader, address) == 64
    && offsetof(_GRV4MessageHeader, value) == 72 && offsetof(_GRV4MessageHeader, dmaBufferAddress) == 80
    && offsetof(_GRV4MessageHeader, dmaByteCount) == 100
    && offsetof(_GRV4MessageHeader, dmaBoardAddress) == 104);
constexpr size_t GRV4_MessageDataOffset = sizeof(_GRV4MessageHeader);

// Bytes a kind-5 record accesses: its width when that is 1, 2, 4 or 8, else 0.
unsigned GRV4AccessWidth(const _GRV4MessageHeader& message);

// A host buffer the board can reach by DMA. Its 32-bit bus address is what a DMA record carries; the
// transport maps it back to the buffer. Not copyable; the address is released with the buffer.
class GRV4DmaBuffer
{
public:
    GRV4DmaBuffer();
    ~GRV4DmaBuffer();
    GRV4DmaBuffer(const GRV4DmaBuffer&) = delete;
    GRV4DmaBuffer& operator=(const GRV4DmaBuffer&) = delete;

    // Makes the buffer hold at least `size` bytes (one page at least) and returns its bus address, 0 when
    // no memory or address range is left. A buffer that already holds `size` keeps its memory, contents and
    // address; a new one starts zeroed.
    unsigned int SetupAndGetBufferStart(unsigned int size);
    // Host address and size of the buffer (null and 0 before the first set-up).
    char* GetBuffer() const { return _memory; }
    unsigned int GetSize() const { return _size; }
    unsigned int GetBufferStart() const { return _start; }

    // Runs `work` on the host bytes at bus addresses [address, address + bytes) while no buffer can go
    // away; false without running it when no buffer holds the whole range.
    template <typename Work> static bool WithBusRange(uint32_t address, uint32_t bytes, Work&& work);

private:
    void release();
    static bool lockRange(uint32_t address, uint32_t bytes, char*& host);
    static void unlockRange();

    char* _memory = nullptr;
    unsigned int _size = 0;
    unsigned int _start = 0;
};

template <typename Work> bool GRV4DmaBuffer::WithBusRange(uint32_t address, uint32_t bytes, Work&& work)
{
    char* host = nullptr;
    if (!lockRange(address, bytes, host))
        return false;
    work(host);
    unlockRange();
    return true;
}

namespace zel::hw {
class MemWindow;
}

// The board's message transport: executes one record in place (kind 5 on the FPGA window file or board
// memory, kind 9 between a GRV4DmaBuffer and board memory), filling status, result code and data. Owned by
// its device handle (GRV4Device::GetMessageTransport).
class GRV4MessageTransport
{
public:
    explicit GRV4MessageTransport(GRV4Device* device);
    ~GRV4MessageTransport();

    // 1 when the record was taken (its status and result code say how it went); below 1 when the call
    // failed (an injected "ExecuteMessage" failure) and the record was left as it was.
    int ExecuteMessage(_GRV4MessageHeader* message);

private:
    void memoryAccess(_GRV4MessageHeader& message);
    void dmaTransfer(_GRV4MessageHeader& message);

    GRV4Device* _device;
    std::unique_ptr<zel::hw::MemWindow> _window;
};

// A register window the register I/O widget declares: a 32-bit base address and size.
class GRV4Register
{
public:
    GRV4Register(uint32_t baseAddress, uint32_t size)
        : _base(baseAddress)
        , _size(size)
    {
    }
    uint32_t GetBaseAddress() const { return _base; }
    uint32_t GetSize() const { return _size; }

private:
    uint32_t _base;
    uint32_t _size;
};
