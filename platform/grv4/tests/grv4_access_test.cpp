// Network access to the board: the message transport's kinds on the FPGA window file and board memory,
// DMA buffers and their bus addresses, the register windows and board identities from a scenario, and the
// discovery packets.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using grv4sim::board;

namespace {

// Base address of the register window. Records carry the full address, kWindow plus an offset,
// while the simulator's register calls take the offset alone. The same number sizes the file that
// stands for /dev/mem.
constexpr uint64_t kWindow = 0xD0000000u;

// A record of `kind` in wire order.
_GRV4MessageHeader record(uint32_t kind)
{
    _GRV4MessageHeader m {};
    m.kind = grv4_toBE32(kind);
    return m;
}

// On a read `value` goes out as zero, and the answer comes back in the same field of the executed
// record. Every field is swapped to big-endian here, so callers pass plain numbers.
_GRV4MessageHeader memoryAccess(uint64_t address, unsigned width, bool write, uint64_t value = 0)
{
    _GRV4MessageHeader m = record(GRV4_MessageKind_MemoryAccess);
    m.address = grv4_toBE64(address);
    m.accessWidth = grv4_toBE32(width);
    m.accessDirection = grv4_toBE32(write ? GRV4_AccessDirection_Write : GRV4_AccessDirection_Read);
    m.value = grv4_toBE64(value);
    return m;
}

// The swap works on unsigned words and the sign is restored last, so a status of -1 travels as
// 0xFFFFFFFF and still compares as -1.
int32_t status(const _GRV4MessageHeader& m)
{
    return int32_t(grv4_fromBE32(uint32_t(m.status)));
}
int32_t result(const _GRV4MessageHeader& m)
{
    return int32_t(grv4_fromBE32(uint32_t(m.resultCode)));
}

// Gives each test a temporary system root with its own window file, and one opened device whose
// transport executes the records.
class Grv4Access : public testing::Test
{
protected:
    void SetUp() override
    {
        board().reset();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/grv4access-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _root = pattern;
        fs::create_directories(_root / "dev");
        const int fd = ::open((_root / "dev/mem").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // File offsets are addresses, so the file must reach past the window: 0xD0000000 + 0x1000
        // = 0xD0001000 bytes, more than 3 GiB. ftruncate only sets the length; where the file
        // system supports holes, the unwritten part takes no space.
        ASSERT_EQ(::ftruncate(fd, off_t(kWindow + 0x1000)), 0);
        ::close(fd);
        // Must be set before any window access, because the window file is looked up below this
        // root.
        setenv("ZEL_SYSROOT", _root.c_str(), 1);
        _factory.FindLocalDevices();
        // The factory and Open report success as GRV4_Status_Success2, whereas ExecuteMessage
        // reports GRV4_Status_Success. The two names cannot be exchanged in these checks.
        ASSERT_EQ(_factory.CreateLocalDevice(0, _device), GRV4_Status_Success2);
        ASSERT_EQ(_device->Open(), GRV4_Status_Success2);
        _transport = _device->GetMessageTransport();
    }
    // The device goes first, while its files still exist. The variable is cleared so that a later
    // test does not inherit a root that has been deleted.
    void TearDown() override
    {
        _factory.ReleaseDevice(_device);
        board().reset();
        unsetenv("ZEL_SYSROOT");
        fs::remove_all(_root);
    }

    // Works on a copy and returns it with the answer filled in. It checks only that the call
    // itself went through; a refused access also passes here and shows in the record's status and
    // result.
    _GRV4MessageHeader run(_GRV4MessageHeader m)
    {
        EXPECT_EQ(_transport->ExecuteMessage(&m), GRV4_Status_Success);
        return m;
    }

    fs::path _root;
    GRV4DeviceFactory _factory;
    GRV4Device* _device = nullptr;
    GRV4MessageTransport* _transport = nullptr;
};

TEST_F(Grv4Access, WindowWordsAreTheWindowFilesHostOrderWords)
{
    // The word is put in from the simulator's side and read through the transport; the second half
    // of the test goes the other way, so a byte swap made in both transport directions could not
    // cancel out.
    ASSERT_TRUE(grv4sim::Board::writeRegister(8, 0x4400));
    _GRV4MessageHeader read = run(memoryAccess(kWindow + 8, 4, false));
    EXPECT_EQ(status(read), 0);
    EXPECT_EQ(result(read), GRV4_MessageResult_Executed);
    EXPECT_EQ(grv4_fromBE64(read.value), 0x4400u);

    // Four different bytes make the order visible: a swapped word would come back as 0x78563412.
    run(memoryAccess(kWindow + 0x14, 4, true, 0x12345678));
    uint32_t word = 0;
    ASSERT_TRUE(grv4sim::Board::readRegister(0x14, word));
    EXPECT_EQ(word, 0x12345678u);
}

TEST_F(Grv4Access, BoardMemoryIsBigEndianAtEveryWidth)
{
    // The byte at 0x1000 + i must hold i + 1, so each narrower read below shows which bytes it
    // took and in which order.
    run(memoryAccess(0x1000, 8, true, 0x0102030405060708ull));
    uint8_t bytes[8];
    ASSERT_TRUE(board().readMemory(0x1000, bytes, 8));
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[7], 0x08);
    // Bytes 0x1001 and 0x1002 hold 02 and 03, giving 0x0203 at the low end of the 64-bit value.
    // Board memory takes this odd address, while the register window refuses an unaligned one.
    EXPECT_EQ(grv4_fromBE64(run(memoryAccess(0x1001, 2, false)).value), 0x0203u);
    EXPECT_EQ(grv4_fromBE64(run(memoryAccess(0x1007, 1, false)).value), 0x08u);
    EXPECT_EQ(grv4_fromBE64(run(memoryAccess(0x1004, 4, false)).value), 0x05060708u);
}

// One record that must be refused, with the result code that tells why.
struct RefusedRow
{
    const char* name;
    _GRV4MessageHeader message;
    int32_t result;
};

// googletest finds this by argument type and prints the row's name in place of the record's raw
// bytes.
void PrintTo(const RefusedRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4AccessRefused : public Grv4Access, public testing::WithParamInterface<RefusedRow>
{
};

// Takes the raw number, since memoryAccess has only a bool and can produce just the two known
// directions.
_GRV4MessageHeader withDirection(_GRV4MessageHeader m, uint32_t direction)
{
    m.accessDirection = grv4_toBE32(direction);
    return m;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4AccessRefused, testing::Values(
    RefusedRow{"WidthThree",           memoryAccess(0x1000, 3, false),                      GRV4_MessageResult_BadArgument},
    RefusedRow{"UnknownDirection",     withDirection(memoryAccess(0x1000, 4, false), 2),    GRV4_MessageResult_BadArgument},
    RefusedRow{"WindowHalfWord",       memoryAccess(kWindow + 8, 2, false),                 GRV4_MessageResult_BadArgument},
    RefusedRow{"WindowUnaligned",      memoryAccess(kWindow + 9, 4, false),                 GRV4_MessageResult_BadArgument},
    RefusedRow{"PastBoardMemory",      memoryAccess(GRV4_BoardMemorySize - 2, 4, false),    GRV4_MessageResult_OutOfRange},
    RefusedRow{"NothingThere",         memoryAccess(0xC0000000u, 4, false),                 GRV4_MessageResult_OutOfRange},
    RefusedRow{"WrapsAround",          memoryAccess(~0ull - 1, 8, false),                   GRV4_MessageResult_OutOfRange},
    RefusedRow{"OtherKind",            record(7),                                           GRV4_MessageResult_NotSupported}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4AccessRefused, GivesStatusMinusOneAndItsResult)
{
    // PastBoardMemory has two of its four bytes inside and two outside. WrapsAround starts at
    // 0xFFFFFFFFFFFFFFFE, and adding its width of 8 gives 6 in 64 bits, so a range check that
    // compared only the sum with the memory size would let it through.
    const _GRV4MessageHeader m = run(GetParam().message);
    EXPECT_EQ(status(m), -1);
    EXPECT_EQ(result(m), GetParam().result);
}

TEST_F(Grv4Access, ClosedHandleAndMissingWindowFileAreNotReady)
{
    // The device is already open, so the NotReady here shows that the root is consulted at the
    // access and not just in Open. Putting the root back makes the same handle work again.
    setenv("ZEL_SYSROOT", "/nonexistent-root", 1);
    EXPECT_EQ(result(run(memoryAccess(kWindow, 4, false))), GRV4_MessageResult_NotReady);
    setenv("ZEL_SYSROOT", _root.c_str(), 1);
    EXPECT_EQ(result(run(memoryAccess(kWindow, 4, false))), GRV4_MessageResult_Executed);
    _device->Close();
    // Address 0 is board memory and needs no window file, so the closed handle alone explains this
    // result. The transport pointer is still the one fetched before Close.
    EXPECT_EQ(result(run(memoryAccess(0, 4, false))), GRV4_MessageResult_NotReady);
}

TEST_F(Grv4Access, InjectedFailureLeavesTheRecordAsItWas)
{
    // run() cannot be used here, because it expects the call itself to succeed.
    board().injectFailure("ExecuteMessage", GRV4_Status_Failure, 1);
    _GRV4MessageHeader m = memoryAccess(0, 4, false);
    const _GRV4MessageHeader before = m;
    EXPECT_EQ(_transport->ExecuteMessage(&m), GRV4_Status_Failure);
    // When the call fails, status and result in the record are not an answer; they still hold what
    // the caller put there.
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

// The buffer address is a 64-bit field and the board address a 32-bit one. The buffer address is
// passed through unchanged, so a test can also send one in the wrong form.
_GRV4MessageHeader dma(uint32_t flags, uint64_t bufferAddress, uint32_t boardAddress, uint32_t count)
{
    _GRV4MessageHeader m = record(GRV4_MessageKind_DmaTransfer);
    m.dmaFlags = grv4_toBE32(flags);
    m.dmaBufferAddress = grv4_toBE64(bufferAddress);
    m.dmaBoardAddress = grv4_toBE32(boardAddress);
    m.dmaByteCount = grv4_toBE32(count);
    return m;
}

// Gives the form the transport expects for a bus address: 0x80001000 becomes 0xFFFFFFFF80001000,
// while 0x70000000 has its top bit clear and stays 0x0000000070000000.
uint64_t signExtended(uint32_t address)
{
    return uint64_t(int64_t(int32_t(address)));
}

TEST_F(Grv4Access, DmaMovesBytesBetweenABufferAndBoardMemory)
{
    GRV4DmaBuffer out, in;
    const uint32_t outAddress = out.SetupAndGetBufferStart(100);
    const uint32_t inAddress = in.SetupAndGetBufferStart(100);
    // With the top bit set, the sign-extended and the zero-extended address differ, which the
    // BadArgument check further down depends on.
    ASSERT_GE(outAddress, 0x80000000u);
    ASSERT_NE(inAddress, outAddress);
    for (int i = 0; i < 100; ++i)
        out.GetBuffer()[i] = char(i);
    // The bytes travel from `out` to board address 0x2000 and from there to `in`, so the
    // comparison proves both directions at once and the order of the two transfers matters.
    EXPECT_EQ(result(run(dma(GRV4_DmaFlag_ToBoard, signExtended(outAddress), 0x2000, 100))),
        GRV4_MessageResult_Executed);
    EXPECT_EQ(result(run(dma(GRV4_DmaFlag_FromBoard, signExtended(inAddress), 0x2000, 100))),
        GRV4_MessageResult_Executed);
    EXPECT_EQ(std::memcmp(in.GetBuffer(), out.GetBuffer(), 100), 0);

    // The address with its high half zero is not the sign-extended one; an address no buffer holds, a
    // range past the buffer or past board memory are refused.
    EXPECT_EQ(result(run(dma(GRV4_DmaFlag_ToBoard, outAddress, 0, 4))), GRV4_MessageResult_BadArgument);
    // Sign extension leaves this address as it is, so it has the right form and is refused only
    // because no buffer lies there.
    EXPECT_EQ(result(run(dma(GRV4_DmaFlag_ToBoard, signExtended(0x70000000), 0, 4))),
        GRV4_MessageResult_OutOfRange);
    EXPECT_EQ(result(run(dma(GRV4_DmaFlag_ToBoard, signExtended(outAddress), 0, out.GetSize() + 1))),
        GRV4_MessageResult_OutOfRange);
    // The buffer side is in range; of the four bytes only two still fit into board memory.
    EXPECT_EQ(result(run(dma(GRV4_DmaFlag_ToBoard, signExtended(outAddress), GRV4_BoardMemorySize - 2, 4))),
        GRV4_MessageResult_OutOfRange);
}

TEST_F(Grv4Access, DmaBufferKeepsItsAddressUntilItMustGrowAndFreesItWhenItGoes)
{
    uint32_t first = 0;
    {
        GRV4DmaBuffer buffer;
        // 8 << 20 is 8388608 bytes, or 8 MiB.
        first = buffer.SetupAndGetBufferStart(8 << 20);
        ASSERT_NE(first, 0u);
        // A smaller request leaves address and size alone, so a bus address already handed to the
        // board stays good.
        EXPECT_EQ(buffer.SetupAndGetBufferStart(100), first);
        EXPECT_EQ(buffer.GetSize(), 8u << 20);
        GRV4DmaBuffer other;
        // While the first buffer lives, the next one is placed directly behind it.
        EXPECT_EQ(other.SetupAndGetBufferStart(1), first + (8u << 20));
    }
    GRV4DmaBuffer again;
    // Both buffers of the inner block are gone, so their range is free and the first address is
    // given out again.
    EXPECT_EQ(again.SetupAndGetBufferStart(4096), first);
    // The last byte of a new buffer reads zero even though its address range was in use before.
    EXPECT_EQ(again.GetBuffer()[4095], 0);
    GRV4DmaBuffer tooBig;
    // 0 is the failure value of this call and comes with a null buffer, so callers must test for
    // it before using either.
    EXPECT_EQ(tooBig.SetupAndGetBufferStart(0x80000000u), 0u);
    EXPECT_EQ(tooBig.GetBuffer(), nullptr);
}

TEST_F(Grv4Access, ScenarioNamesRegisterWindowsAndBoardIdentities)
{
    auto* regio = dynamic_cast<GRV4RegisterIO*>(_device->GetWidget(GRV4_WidgetType_RegisterIO, 0));
    ASSERT_NE(regio, nullptr);
    ASSERT_EQ(regio->GetNumberOfRegisters(), 2u);
    EXPECT_EQ(regio->GetRegister(0)->GetBaseAddress(), 0xD0000000u);
    EXPECT_EQ(regio->GetRegister(1)->GetSize(), GRV4_BoardMemorySize);
    // An index past the last window gives null, so two windows means only 0 and 1 can be
    // dereferenced.
    EXPECT_EQ(regio->GetRegister(2), nullptr);
    EXPECT_EQ(_device->GetBoardKind(), 5);
    EXPECT_EQ(_device->GetBoardID(), 1u);

    const fs::path scenario = _root / "scenario.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before loadScenario opens it. Numbers appear both as hex strings and as plain JSON numbers,
    // and the list has 12 entries against the two the board starts with.
    std::ofstream(scenario) << R"({"boards": [{"kind": 3, "id": "0x1234"}, {"kind": 7}],
        "registers": [["0xD0000000", "0x1000"], [4096, 256], [0, 1], [0, 1], [0, 1], [0, 1], [0, 1], [0, 1],
                      [0, 1], [0, 1], [0, 1], [0, 1]]})";
    std::string error;
    ASSERT_TRUE(board().loadScenario(scenario.string(), &error)) << error;
    GRV4DeviceFactory factory;
    factory.FindLocalDevices();
    EXPECT_EQ(factory.GetNumberOfLocalDevices(), 2);
    GRV4Device* second = nullptr;
    ASSERT_EQ(factory.CreateLocalDevice(1, second), GRV4_Status_Success2);
    EXPECT_EQ(second->GetBoardKind(), 7);
    // The second entry names no id and the board reports 2.
    EXPECT_EQ(second->GetBoardID(), 2u);
    factory.ReleaseDevice(second);
    // This handle was created before the scenario was loaded, yet reports the new id: the identity
    // is fetched when asked, not kept from the creation of the handle.
    EXPECT_EQ(_device->GetBoardID(), 0x1234u);
    // The windows are read through a handle created and opened after the load; what the older
    // handle's widget reports is not checked.
    GRV4Device* fresh = nullptr;
    ASSERT_EQ(factory.CreateLocalDevice(0, fresh), GRV4_Status_Success2);
    ASSERT_EQ(fresh->Open(), GRV4_Status_Success2);
    auto* twelve = dynamic_cast<GRV4RegisterIO*>(fresh->GetWidget(GRV4_WidgetType_RegisterIO, 0));
    ASSERT_NE(twelve, nullptr);
    EXPECT_EQ(twelve->GetNumberOfRegisters(), 12u);
    EXPECT_EQ(twelve->GetRegister(1)->GetBaseAddress(), 4096u);
    factory.ReleaseDevice(fresh);

    // A negative size makes the whole load fail, and the message names the list that holds the bad
    // entry.
    std::ofstream(scenario) << R"({"registers": [["0x1", "-5"]]})";
    EXPECT_FALSE(board().loadScenario(scenario.string(), &error));
    EXPECT_EQ(error, "bad entry in registers");
}

TEST(Grv4dPacket, BuiltPacketRoundTripsThroughNetworkOrder)
{
    char* payload = nullptr;
    Grv4dPkt* packet = grv4_BuildNubBasePacket(0xABCD, GRV4D_PktType_DiscoverResponse, 712, &payload);
    ASSERT_NE(packet, nullptr);
    // The header takes 64 bytes and the payload follows in the same allocation, so the payload
    // pointer lives no longer than the packet.
    EXPECT_EQ(payload, reinterpret_cast<char*>(packet) + 64);
    payload[0] = 0x5A;
    ASSERT_EQ(grv4_NBOifyGrv4dPkt(packet), 1);
    EXPECT_EQ(grv4_NBOifyGrv4dPkt(packet), 0); // already in network order
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(packet);
    // 712 is 0x02C8, so the payload length in bytes 8 to 11 reads 00 00 02 C8.
    EXPECT_EQ(bytes[11], 712 & 0xFF); // the third word, big-endian
    EXPECT_EQ(bytes[10], 712 >> 8);
    // The received length must match header plus payload exactly, here 776 bytes.
    ASSERT_EQ(grv4_deNBOifyGrv4dPkt(packet, 64 + 712), 1);
    EXPECT_TRUE(grv4_isGrv4dPacketType(packet, GRV4D_PktType_DiscoverResponse));
    EXPECT_FALSE(grv4_isGrv4dPacketType(packet, GRV4D_PktType_DiscoverQuery));
    EXPECT_EQ(packet->tag, 0xABCDu);
    EXPECT_EQ(grv4_GetNubPktPayloadPtr(packet)[0], 0x5A);
    // The caller owns the packet and returns it with free; the payload is part of it and is not
    // freed separately.
    std::free(packet);
    EXPECT_EQ(
        grv4_BuildNubBasePacket(0, GRV4D_PktType_DiscoverQuery, GRV4D_PktMaxPayload + 1, &payload), nullptr);
}

// Each row spoils one thing in an otherwise valid packet of 68 bytes: a header word or the
// received length.
struct InvalidPacketRow
{
    const char* name;
    unsigned wordIndex; // header word changed to `value` (16: none)
    uint32_t value;
    unsigned length; // bytes received
};

void PrintTo(const InvalidPacketRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dPacketInvalid : public testing::TestWithParam<InvalidPacketRow>
{
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dPacketInvalid, testing::Values(
    InvalidPacketRow{"ShorterThanTheHeader", 16, 0,              63},
    InvalidPacketRow{"Truncated",            16, 0,              64 + 3},
    InvalidPacketRow{"TrailingBytes",        16, 0,              64 + 5},
    InvalidPacketRow{"BadMagic",             3,  0x47523445,     64 + 4},
    InvalidPacketRow{"OtherVersion",         4,  2,              64 + 4},
    InvalidPacketRow{"OtherHeaderLength",    5,  60,             64 + 4},
    InvalidPacketRow{"HugePayload",          2,  0xFFFFFFC0,     64 + 4}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dPacketInvalid, IsRefusedAndLeftUntouched)
{
    char* payload = nullptr;
    Grv4dPkt* built = grv4_BuildNubBasePacket(1, GRV4D_PktType_DiscoverQuery, 4, &payload);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(grv4_NBOifyGrv4dPkt(built), 1);
    // 128 bytes leave room beyond the longest length a row claims, 69, so even the row with
    // trailing bytes refers to memory that exists.
    std::vector<uint8_t> datagram(128, 0);
    std::memcpy(datagram.data(), built, 68);
    std::free(built);
    // The 64-byte header has words 0 to 15, so 16 can stand for no change.
    if (GetParam().wordIndex < 16) {
        // The datagram is already in network order, so the replacement word must be swapped too.
        const uint32_t word = grv4_toBE32(GetParam().value);
        std::memcpy(datagram.data() + 4 * GetParam().wordIndex, &word, 4);
    }
    const std::vector<uint8_t> before = datagram;
    // For HugePayload a 32-bit sum wraps: 0xFFFFFFC0 + 64 is 0. The length therefore has to be
    // checked without relying on that sum.
    EXPECT_EQ(grv4_deNBOifyGrv4dPkt(reinterpret_cast<Grv4dPkt*>(datagram.data()), GetParam().length), 0);
    // Refusal must come before the first swap, or the caller would be left with a half-converted
    // header.
    EXPECT_EQ(datagram, before);
}

} // namespace
