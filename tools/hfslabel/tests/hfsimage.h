// Small HFS+ volume images for the tests, as no HFS+ formatter is at hand: a volume header (and its copy
// at the end), and a catalog file of a B-tree header node and one leaf node that is also the root, holding
// the root folder's record (whose key names the volume) and its thread record. Nothing else of the volume
// is laid out (no allocation or extents file): enough for readers of the volume name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hfsimage {

struct Spec
{
    uint32_t blockSize = 4096;
    uint32_t nodeSize = 4096;
    std::u16string name = u"Untitled";
    bool hfsx = false; // "HX", version 5, binary key order; else "H+", version 4
    uint32_t rootNode = 1; // the leaf's node number; the nodes between the header node and it are free
    // The catalog file in two extents with a gap between them, the root node in the second one.
    bool splitCatalog = false;
};

// Byte offsets of the fields the tests alter.
constexpr size_t kVolumeHeader = 1024;
constexpr size_t kSignature = kVolumeHeader + 0;
constexpr size_t kVersion = kVolumeHeader + 2;
constexpr size_t kBlockSize = kVolumeHeader + 40;
constexpr size_t kCatalogExtents = kVolumeHeader + 288; // eight {start block, block count}, big-endian
// Relative to a catalog node.
constexpr size_t kRootNode = 16; // in the header node
constexpr size_t kNodeSize = 32; // in the header node
constexpr size_t kNameLength = 20;

struct Image
{
    std::vector<uint8_t> bytes;
    size_t headerNode = 0; // byte offset of the catalog's header node
    size_t rootNode = 0; // ... and of its root node
};

// Empty bytes when the records do not fit the node.
Image make(const Spec& spec);

// UTF-8 text as UTF-16 code units (the text is taken to be valid UTF-8).
std::u16string utf16(const std::string& utf8);

void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

} // namespace hfsimage
