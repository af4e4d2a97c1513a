// hfslabel run as a process on generated HFS+ images (cross-checked with blkid), on crafted headers and on
// paths that are not HFS+ volumes.
#include "hfsimage.h"
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tooltest::TempFile;
using tooltest::ToolResult;

// Stores images built in memory in temporary files, runs the hfslabel program on them and checks
// its exit status and both output streams. Three parameterized suites follow that path:
// GeneratedImage on valid volumes, CraftedHeader on images with one field changed, and BadPath on
// argument lists. The rows carry the input together with the expected result, so a new case is
// normally a new row.
std::string bytesOf(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, which cannot equal an image, since the test has already required that to be non-empty.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A name of `units` characters (all in the Basic Multilingual Plane) mixing ASCII, Latin-1 and symbols.
std::string nameOf(size_t units)
{
    // Each piece is one UTF-16 unit but one to three bytes of UTF-8 ("é" takes 2, "☃" 3), so a
    // tool that mixes up the two lengths prints a wrong label.
    const char* const pieces[] = {"V", "o", "l", " ", "é", "t", "é", "_", "☃", "9", "Ж", "-", "ü", "中", "."};
    std::string name;
    for (size_t i = 0; i < units; ++i)
        name += pieces[i % std::size(pieces)];
    return name;
}

struct ImageRow
{
    // Becomes part of both the test's name and the temporary file's name: gtest wants it unique
    // and made of letters, digits and underscores.
    std::string name;
    hfsimage::Spec spec;
    std::string label;  // UTF-8
    // blkid finds catalog nodes by allocation block, so it misses a node smaller than a block, and it reads
    // no name from catalog nodes below the format's 4 KiB minimum.
    bool blkidReadsIt = true;
};

// gtest finds this by argument-dependent lookup and shows the row's name in its messages;
// otherwise it would dump the object's bytes.
void PrintTo(const ImageRow& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<ImageRow> imageRows()
{
    std::vector<ImageRow> rows;
    // No node here is smaller than a block, so blkid can check all twelve. The longest name, 255
    // units, needs 134 + 4 * 255 = 1154 bytes of leaf node and so fits the smaller node too.
    for (uint32_t blockSize : {512u, 4096u})
        for (uint32_t nodeSize : {4096u, 8192u})
            for (size_t units : {1u, 27u, 255u}) {
                hfsimage::Spec spec;
                spec.blockSize = blockSize;
                spec.nodeSize = nodeSize;
                spec.name = hfsimage::utf16(nameOf(units));
                rows.push_back({"Block" + std::to_string(blockSize) + "Node" + std::to_string(nodeSize) + "Name" +
                                    std::to_string(units),
                                spec, nameOf(units)});
            }
    // `set` runs last and can override any default; the name is already derived from the label, so
    // the expected output and the image agree as long as `set` leaves the name alone.
    auto add = [&rows](const char* name, const std::string& label, const std::function<void(hfsimage::Spec&)>& set,
                       bool blkidReadsIt = true) {
        hfsimage::Spec spec;
        spec.name = hfsimage::utf16(label);
        set(spec);
        rows.push_back({name, spec, label, blkidReadsIt});
    };
    add("Hfsx", "Case Sensitive", [](hfsimage::Spec& s) { s.hfsx = true; });
    add("SmallestNodes", "Tiny", [](hfsimage::Spec& s) { s.blockSize = s.nodeSize = 512; }, false);
    // Nodes keep their default 4096 bytes, so nodes 0 to 3 share one 16384-byte block and the root
    // starts 12288 bytes into it, not on a block boundary.
    add("NodeSmallerThanBlock", "Big Blocks", [](hfsimage::Spec& s) {
        s.blockSize = 16384;
        s.rootNode = 3;
    }, false);
    // The five nodes before the root fill 5 * 4096 / 512 = 40 blocks from block 3, and the root
    // starts at block 45. Reading straight on from the first extent would land in the zeroed gap
    // at block 43.
    add("RootNodeInTheSecondExtent", "Grown Catalog", [](hfsimage::Spec& s) {
        s.blockSize = 512;
        s.rootNode = 5;
        s.splitCatalog = true;
    });
    // The clef is U+1D11E: four bytes of UTF-8, stored as the surrogate pair D834 DD1E. The tool
    // has to join the pair again to print the label.
    add("OutsideTheBasicPlane", "Clef \xF0\x9D\x84\x9E Music", [](hfsimage::Spec&) {});
    return rows;
}

class GeneratedImage : public testing::TestWithParam<ImageRow>
{};

TEST_P(GeneratedImage, NameAgreesWithBlkidAndTheImageIsNotWritten)
{
    const hfsimage::Image image = hfsimage::make(GetParam().spec);
    ASSERT_FALSE(image.bytes.empty());
    TempFile file("hfslabel_" + GetParam().name + ".img", bytesOf(image.bytes));

    // The second argument asks for a new name, yet the old one must be printed and the file must
    // stay the same byte for byte.
    const ToolResult result = tooltest::runTool(HFSLABEL_PATH, {file.path(), "Renamed"});
    EXPECT_EQ(result.out, "Volume name: " + GetParam().label + "\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(file.path()), bytesOf(image.bytes));

    if (GetParam().blkidReadsIt) {
        // A second reader checks the generator itself: a layout mistake shared by hfsimage and
        // hfslabel would pass the checks above. -p probes the file directly, and the other options
        // reduce the output to the bare label.
        const ToolResult blkid = tooltest::runTool(BLKID_PATH, {"-p", "-s", "LABEL", "-o", "value", file.path()});
        EXPECT_EQ(blkid.out, GetParam().label + "\n") << blkid.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, GeneratedImage, testing::ValuesIn(imageRows()),
                         [](const testing::TestParamInfo<ImageRow>& info) { return info.param.name; });

// A header field changed on a sound image: the tool must refuse it with status 1 and print no name.
struct CraftedRow
{
    const char* name;
    uint32_t size;  // block and node size of the image
    // Runs on the finished image, so it can use headerNode and rootNode to reach fields whose
    // place depends on the layout.
    std::function<void(hfsimage::Image&)> craft;
    const char* message;  // on standard error, after "hfslabel: <path>" where the path is named
};

void PrintTo(const CraftedRow& row, std::ostream* os)
{
    *os << row.name;
}

// `at` counts from the start of the image; for a field of a catalog node the caller adds the
// node's own offset.
void setHeader32(hfsimage::Image& image, size_t at, uint32_t value)
{
    hfsimage::put32(image.bytes, at, value);
}

// Some rows sit right at a limit. The catalog has only nodes 0 and 1, so root node 2 is the first
// one outside. Version 5 belongs to the "HX" signature, while the image keeps "H+". A name starts
// 22 bytes into its node, so 255 units would end at 22 + 510 = 532, beyond 512. Start block
// 0x00FFFFFF of 4096 bytes appears in the message in units of 512: 16777215 * 8 = 134217720.
class CraftedHeader : public testing::TestWithParam<CraftedRow>
{};

TEST_P(CraftedHeader, EndsWithOneAndNoName)
{
    hfsimage::Spec spec;
    spec.blockSize = spec.nodeSize = GetParam().size;
    hfsimage::Image image = hfsimage::make(spec);
    ASSERT_FALSE(image.bytes.empty());
    // Only the main header or a catalog node is changed. The header's copy at the end of the image
    // stays sound, so the tool must fail rather than take its values from there.
    GetParam().craft(image);
    TempFile file(std::string("hfslabel_") + GetParam().name + ".img", bytesOf(image.bytes));

    const ToolResult result = tooltest::runTool(HFSLABEL_PATH, {file.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Headers, CraftedHeader, testing::Values(
    CraftedRow{"PlainHfsSignature",      4096, [](hfsimage::Image& i) { hfsimage::put16(i.bytes, hfsimage::kSignature, 0x4244); }, "not an HFS+ volume"},
    CraftedRow{"NoSignature",            4096, [](hfsimage::Image& i) { hfsimage::put16(i.bytes, hfsimage::kSignature, 0); }, "not an HFS+ volume"},
    CraftedRow{"VersionOfAnotherFormat", 4096, [](hfsimage::Image& i) { hfsimage::put16(i.bytes, hfsimage::kVersion, 5); }, "not an HFS+ volume"},
    CraftedRow{"BlockSizeZero",          4096, [](hfsimage::Image& i) { setHeader32(i, hfsimage::kBlockSize, 0); }, "bad allocation block size 0"},
    CraftedRow{"BlockSizeNotAPower",     4096, [](hfsimage::Image& i) { setHeader32(i, hfsimage::kBlockSize, 3000); }, "bad allocation block size 3000"},
    CraftedRow{"BlockSizeBelow512",      4096, [](hfsimage::Image& i) { setHeader32(i, hfsimage::kBlockSize, 256); }, "bad allocation block size 256"},
    CraftedRow{"BlockSizeHuge",          4096, [](hfsimage::Image& i) { setHeader32(i, hfsimage::kBlockSize, 0x80000000); }, "bad allocation block size"},
    CraftedRow{"CatalogEmpty",           4096, [](hfsimage::Image& i) { setHeader32(i, hfsimage::kCatalogExtents + 4, 0); }, "the catalog file is empty"},
    CraftedRow{"CatalogBeyondTheImage",  4096, [](hfsimage::Image& i) { setHeader32(i, hfsimage::kCatalogExtents, 0x00FFFFFF); }, "read (block 134217720, 512 bytes)"},
    CraftedRow{"NodeSizeZero",           4096, [](hfsimage::Image& i) { hfsimage::put16(i.bytes, i.headerNode + hfsimage::kNodeSize, 0); }, "bad catalog node size 0"},
    CraftedRow{"NodeSizeNotAPower",      4096, [](hfsimage::Image& i) { hfsimage::put16(i.bytes, i.headerNode + hfsimage::kNodeSize, 1000); }, "bad catalog node size 1000"},
    CraftedRow{"NodeSizeBelow512",       4096, [](hfsimage::Image& i) { hfsimage::put16(i.bytes, i.headerNode + hfsimage::kNodeSize, 256); }, "bad catalog node size 256"},
    CraftedRow{"RootNodeIsTheHeaderNode",4096, [](hfsimage::Image& i) { setHeader32(i, i.headerNode + hfsimage::kRootNode, 0); }, "catalog root node 0 is outside"},
    CraftedRow{"RootNodeBeyondCatalog",  4096, [](hfsimage::Image& i) { setHeader32(i, i.headerNode + hfsimage::kRootNode, 2); }, "catalog root node 2 is outside"},
    CraftedRow{"RootNodeHuge",           4096, [](hfsimage::Image& i) { setHeader32(i, i.headerNode + hfsimage::kRootNode, 0xFFFFFFFF); }, "catalog root node 4294967295 is outside"},
    CraftedRow{"NameLongerThanItsNode",  512,  [](hfsimage::Image& i) { hfsimage::put16(i.bytes, i.rootNode + hfsimage::kNameLength, 255); }, "volume name of 255 characters does not fit"},
    CraftedRow{"NameLengthAbove255",     4096, [](hfsimage::Image& i) { hfsimage::put16(i.bytes, i.rootNode + hfsimage::kNameLength, 256); }, "volume name of 256 characters does not fit"}),
    [](const testing::TestParamInfo<CraftedRow>& info) { return std::string(info.param.name); });
// clang-format on

// Arguments that name no HFS+ volume, or the wrong number of them.
struct Files
{
    std::string image;  // a sound image
    std::string empty;
    std::string cut;    // the image's first 1100 bytes
};

struct PathRow
{
    const char* name;
    // A function, because the temporary files' paths are known only while the test runs.
    std::function<std::vector<std::string>(const Files&)> args;
    // 255 for a wrong number of arguments, 1 for a path that cannot be read as a volume.
    int status;
    std::string err;  // what standard error holds (the start of it where it ends in the system's text)
};

void PrintTo(const PathRow& row, std::ostream* os)
{
    *os << row.name;
}

class BadPath : public testing::TestWithParam<PathRow>
{};

TEST_P(BadPath, IsRefusedWithItsStatus)
{
    const std::string image = bytesOf(hfsimage::make({}).bytes);
    TempFile sound("hfslabel_sound.img", image);
    TempFile empty("hfslabel_empty.img");
    // The volume header starts at byte 1024, so 76 bytes of it remain and the 512-byte read at
    // block 2 (2 * 512 = 1024) comes up short, just as in the empty file.
    TempFile cut("hfslabel_cut.img", image.substr(0, 1100));
    const ToolResult result = tooltest::runTool(HFSLABEL_PATH, GetParam().args({sound.path(), empty.path(), cut.path()}));
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.out, "");
    // The whole text has to match here, whereas CraftedHeader looks for its message anywhere in
    // the output.
    EXPECT_EQ(result.err, GetParam().err);
}

const std::string kUsage = "hfslabel <device> [name]\nto read volume name: hfslabel /dev/sda2\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, BadPath, testing::Values(
    PathRow{"NoArguments",     [](const Files&) { return std::vector<std::string>{}; }, 255, kUsage},
    PathRow{"ThreeArguments",  [](const Files& f) { return std::vector<std::string>{f.image, "name", "more"}; }, 255, kUsage},
    PathRow{"CharacterDevice", [](const Files&) { return std::vector<std::string>{"/dev/null"}; }, 1,
            "hfslabel: /dev/null: is not a block device\n"},
    PathRow{"Directory",       [](const Files&) { return std::vector<std::string>{"/"}; }, 1, "hfslabel: /: is not a block device\n"},
    PathRow{"Missing",         [](const Files&) { return std::vector<std::string>{"/nonexistent/disk"}; }, 1,
            "hfslabel: /nonexistent/disk: No such file or directory\n"},
    PathRow{"EmptyFile",       [](const Files& f) { return std::vector<std::string>{f.empty}; }, 1,
            "hfslabel: read (block 2, 512 bytes): short read\n"},
    PathRow{"CutFile",         [](const Files& f) { return std::vector<std::string>{f.cut}; }, 1,
            "hfslabel: read (block 2, 512 bytes): short read\n"}),
    [](const testing::TestParamInfo<PathRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
