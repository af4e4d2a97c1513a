// Writes the fuzzer's seed streams: access messages of every kind and shape a client sends, one stream a
// file, into the directory given.
#include "grv4d/client.h"

#include "grv4access.h"

#include <endian.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes in place in big-endian order, the order the daemon reads; b must already hold at + 4
// bytes, since nothing here checks or grows it.
void put32(Bytes& b, size_t at, uint32_t v)
{
    v = htobe32(v);
    std::memcpy(b.data() + at, &v, 4);
}

void put64(Bytes& b, size_t at, uint64_t v)
{
    v = htobe64(v);
    std::memcpy(b.data() + at, &v, 8);
}

// The record is exactly 80 bytes: the value at offset 72 takes its last eight. A nonzero first
// sets the record's first word, which must not let an address past the window check.
Bytes access(uint64_t address, unsigned width, bool write, uint64_t value, uint32_t first = 0)
{
    Bytes r(80, 0);
    put32(r, 0, first);
    put32(r, 4, GRV4_MessageKind_MemoryAccess);
    put32(r, 24, write ? 1 : 0);
    put32(r, 28, width);
    put64(r, 64, address);
    put64(r, 72, value);
    return grv4d::recordMessage(r).encode();
}

// count goes into the record while sent sets how many data bytes follow its 136, so the two can
// disagree: 100000 claimed with 8 sent.
Bytes dma(uint32_t flags, uint32_t boardAddress, uint32_t count, size_t sent)
{
    Bytes r(136 + sent, 0x5A);
    std::memset(r.data(), 0, 136);
    put32(r, 4, GRV4_MessageKind_DmaTransfer);
    put32(r, 60, flags);
    put32(r, 100, count);
    put32(r, 104, boardAddress);
    return grv4d::recordMessage(r).encode();
}

Bytes segments()
{
    grv4d::AccessMessage m = grv4d::recordMessage(Bytes(80, 0));
    // The count includes the first segment, which carries the record, so three more make 4;
    // ReceiveMessage starts its loop over further segments at 1.
    m.segmentCount = 4;
    m.segments.push_back({0, 1, 3, Bytes(12, 1)});
    m.segments.push_back({0, 3, 5, Bytes(5, 2)});
    m.segments.push_back({0, 4, 2, Bytes(8, 3)});
    return m.encode();
}

// Type, count and data size are set apart from each other, so the caller must match them: 7
// elements of type 0 take 56 bytes. That ends before the address at offset 64, which
// ReceiveMessage then leaves zero.
Bytes firstSegment(uint32_t type, uint32_t count, size_t bytes)
{
    grv4d::AccessMessage m;
    m.segments.push_back({0, type, count, Bytes(bytes, 0)});
    Bytes b = m.encode();
    // The record starts at byte 32 of the stream, so its kind lies at 36 to 39 and needs 40 bytes.
    if (b.size() >= 40)
        put32(b, 32 + 4, GRV4_MessageKind_MemoryAccess);
    return b;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
        return 2;
    }
    struct Seed
    {
        const char* name;
        Bytes bytes;
    };
    // Messages that build on each other share one stream, because the harness resets the board
    // before each input.
    const Seed seeds[] = {
        {"window-read", access(0xD0000008, 4, false, 0)},
        {"window-write", access(0xD0000010, 4, true, 0x4400)},
        {"outside-windows", access(0xC0000000, 4, false, 0, 1)},
        {"memory-widths",
            join({access(0x100, 1, true, 0xAB), access(0x100, 2, false, 0), access(0x100, 8, false, 0)})},
        {"dma-to-board", dma(GRV4_DmaFlag_ToBoard, 0x4000, 256, 256)},
        {"dma-round-trip",
            join({dma(GRV4_DmaFlag_ToBoard, 0x4000, 64, 64), dma(GRV4_DmaFlag_FromBoard, 0x4000, 64, 64)})},
        {"dma-count-beyond-data", dma(GRV4_DmaFlag_FromBoard, 0, 100000, 8)},
        {"segments", segments()},
        {"first-count-seven", firstSegment(0, 7, 56)},
        {"first-count-three", firstSegment(0, 3, 24)},
        {"first-type-three", firstSegment(3, 100, 100)},
        {"other-kind",
            [] {
                Bytes r(80, 0);
                put32(r, 4, 7);
                return grv4d::recordMessage(r).encode();
            }()},
    };
    for (const Seed& seed : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        // Also catches a file that could not be opened, as when the directory does not exist;
        // seeds already written stay.
        if (!out)
            return 1;
    }
    return 0;
}
