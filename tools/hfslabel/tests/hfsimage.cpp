// HFS+ volume images for the tests, laid out after the format's published description.
#include "hfsimage.h"

#include <algorithm>

namespace hfsimage {

namespace {

constexpr uint32_t kRootParentId = 1; // parent of the root folder
constexpr uint32_t kRootFolderId = 2;
constexpr uint16_t kFolderRecord = 1;
constexpr uint16_t kFolderThreadRecord = 3;
constexpr size_t kFolderRecordSize = 88;
constexpr size_t kNodeDescriptor = 14;
constexpr size_t kHeaderRecord = 106;
constexpr size_t kUserDataRecord = 128;

uint32_t roundUp(uint32_t value, uint32_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// A catalog key (parent id and name) followed by its record's data; returns the next record's offset.
size_t putKey(std::vector<uint8_t>& b, size_t at, uint32_t parent, const std::u16string& name)
{
    put16(b, at, static_cast<uint32_t>(6 + 2 * name.size()));
    put32(b, at + 2, parent);
    put16(b, at + 6, static_cast<uint32_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i)
        put16(b, at + 8 + 2 * i, name[i]);
    return at + 8 + 2 * name.size();
}

} // namespace

std::u16string utf16(const std::string& utf8)
{
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return units;
}

void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes.at(at) = static_cast<uint8_t>(value >> 8);
    bytes.at(at + 1) = static_cast<uint8_t>(value);
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    put16(bytes, at, value >> 16);
    put16(bytes, at + 2, value & 0xFFFF);
}

Image make(const Spec& spec)
{
    const uint32_t B = spec.blockSize;
    const uint32_t N = spec.nodeSize;
    const size_t leafBytes = kNodeDescriptor + (8 + 2 * spec.name.size() + kFolderRecordSize)
        + (8 + 8 + 2 + 2 * spec.name.size()) + 3 * 2;
    if (leafBytes > N || spec.rootNode == 0)
        return {};

    // Catalog nodes 0 .. rootNode; split: the first extent holds the nodes before the root, the second one
    // (after a gap of two blocks) the root.
    const uint32_t nodes = spec.rootNode + 1;
    const uint32_t firstStart = roundUp(kVolumeHeader + 512, B) / B;
    const uint32_t firstBlocks
        = spec.splitCatalog ? roundUp(spec.rootNode * N, B) / B : roundUp(nodes * N, B) / B;
    const uint32_t secondStart = firstStart + firstBlocks + 2;
    const uint32_t secondBlocks = spec.splitCatalog ? roundUp(nodes * N, B) / B - firstBlocks : 0;
    const uint32_t end = spec.splitCatalog ? secondStart + secondBlocks : firstStart + firstBlocks;
    const uint32_t totalBlocks = roundUp(end * B + 1024, B) / B + 1;
    const uint32_t catalogBlocks = firstBlocks + secondBlocks;

    Image image;
    std::vector<uint8_t>& b = image.bytes;
    b.assign(static_cast<size_t>(totalBlocks) * B, 0);

    // Volume header.
    const size_t h = kVolumeHeader;
    put16(b, h + 0, spec.hfsx ? 0x4858 : 0x482B);
    put16(b, h + 2, spec.hfsx ? 5 : 4);
    put32(b, h + 4, 0x100); // cleanly unmounted
    put32(b, h + 8, 0x31302E30); // last mounted by "10.0"
    put32(b, h + 40, B);
    put32(b, h + 44, totalBlocks);
    put32(b, h + 48, totalBlocks - end - 1);
    put32(b, h + 52, end);
    put32(b, h + 56, B);
    put32(b, h + 60, B);
    put32(b, h + 64, 16); // next catalog id
    put32(b, h + 68, 1); // write count
    // The catalog file's fork: logical size, clump size, total blocks, extents.
    put32(b, h + 272 + 4, catalogBlocks * B);
    put32(b, h + 280, N);
    put32(b, h + 284, catalogBlocks);
    put32(b, h + 288, firstStart);
    put32(b, h + 292, firstBlocks);
    if (spec.splitCatalog) {
        put32(b, h + 296, secondStart);
        put32(b, h + 300, secondBlocks);
    }

    // Header node: node descriptor, header record, user data record, map record, record offsets.
    const size_t hn = static_cast<size_t>(firstStart) * B;
    image.headerNode = hn;
    b[hn + 8] = 1; // header node
    put16(b, hn + 10, 3);
    const size_t r = hn + kNodeDescriptor;
    put16(b, r + 0, 1); // tree depth
    put32(b, r + 2, spec.rootNode);
    put32(b, r + 6, 2); // leaf records
    put32(b, r + 10, spec.rootNode);
    put32(b, r + 14, spec.rootNode);
    put16(b, r + 18, N);
    put16(b, r + 20, 516); // longest key
    const uint32_t totalNodes = catalogBlocks * B / N;
    put32(b, r + 22, totalNodes);
    put32(b, r + 26, totalNodes - 2);
    put32(b, r + 32, N); // clump size
    b[r + 37] = spec.hfsx ? 0xBC : 0xCF;
    put32(b, r + 38, 6); // big keys, variable-length index keys
    const size_t map = kNodeDescriptor + kHeaderRecord + kUserDataRecord;
    b[hn + map] = 0x80; // node 0 in use
    if (spec.rootNode < (N - 8 - map) * 8)
        b[hn + map + spec.rootNode / 8] |= static_cast<uint8_t>(0x80 >> spec.rootNode % 8);
    put16(b, hn + N - 2, kNodeDescriptor);
    put16(b, hn + N - 4, kNodeDescriptor + kHeaderRecord);
    put16(b, hn + N - 6, map);
    put16(b, hn + N - 8, N - 8);

    // Root (leaf) node: the root folder's record keyed by (1, name), then its thread keyed by (2, "").
    const uint64_t rootInFork = static_cast<uint64_t>(spec.rootNode) * N;
    const size_t ln = spec.splitCatalog
        ? static_cast<size_t>(secondStart) * B + (rootInFork - firstBlocks * B)
        : hn + rootInFork;
    image.rootNode = ln;
    b[ln + 8] = 0xFF; // leaf node
    b[ln + 9] = 1; // height
    put16(b, ln + 10, 2);
    size_t at = putKey(b, ln + kNodeDescriptor, kRootParentId, spec.name);
    put16(b, at, kFolderRecord);
    put32(b, at + 8, kRootFolderId);
    const size_t second = at + kFolderRecordSize;
    at = putKey(b, second, kRootFolderId, u"");
    put16(b, at, kFolderThreadRecord);
    put32(b, at + 4, kRootParentId);
    put16(b, at + 8, static_cast<uint32_t>(spec.name.size()));
    for (size_t i = 0; i < spec.name.size(); ++i)
        put16(b, at + 10 + 2 * i, spec.name[i]);
    const size_t freeSpace = at + 10 + 2 * spec.name.size();
    put16(b, ln + N - 2, kNodeDescriptor);
    put16(b, ln + N - 4, static_cast<uint32_t>(second - ln));
    put16(b, ln + N - 6, static_cast<uint32_t>(freeSpace - ln));

    // The alternate volume header, 1024 bytes before the end.
    std::copy(b.begin() + h, b.begin() + h + 512, b.end() - 1024);
    return image;
}

} // namespace hfsimage
