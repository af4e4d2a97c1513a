// hfsimage: writes a small HFS+ volume image named <name> for trying hfslabel and blkid on it:
//   hfsimage <file> <name> [<block size> [<node size>]]
#include "hfsimage.h"

#include "zel/usage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns the command line into a hfsimage::Spec, has hfsimage::make() build the whole volume in
// memory and writes the bytes to the named file. The file is opened only once an image exists, so
// a refused argument or a name that does not fit leaves an existing file as it was.
const char* const kUsage
    = "usage: hfsimage <file> <name> [<block size> [<node size>]]\n"
      "  Writes a small HFS+ volume named <name>; block size a power of two from 512 to\n"
      "  1 MiB, node size a power of two from 512 to 32768.\n";

// A power of two has one bit set, so masking it with its predecessor gives 0: 4096 & 4095 is 0,
// but 3000 & 2999 is 2992. Zero would pass the mask as well; `min` keeps it out.
bool powerOfTwoWithin(long value, long min, long max)
{
    return value >= min && value <= max && (value & (value - 1)) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && zel::isHelpArgument(argv[1]))
        return zel::printUsage(kUsage);
    if (argc < 3)
        return zel::refuseArgument("hfsimage", "a file and a volume name are needed", kUsage);
    if (argc > 5)
        return zel::refuseArgument("hfsimage", std::string("unexpected argument ") + argv[5], kUsage);
    hfsimage::Spec spec;
    spec.name = hfsimage::utf16(argv[2]);
    long blockSize = spec.blockSize;
    long nodeSize = spec.nodeSize;
    if (argc > 3
        && !(zel::parseBoundedNumber(argv[3], 512, 1 << 20, blockSize)
            && powerOfTwoWithin(blockSize, 512, 1 << 20)))
        return zel::refuseArgument("hfsimage",
            std::string("block size ") + argv[3] + ": not a power of two from 512 to 1 MiB", kUsage);
    if (argc > 4
        && !(
            zel::parseBoundedNumber(argv[4], 512, 32768, nodeSize) && powerOfTwoWithin(nodeSize, 512, 32768)))
        return zel::refuseArgument("hfsimage",
            std::string("node size ") + argv[4] + ": not a power of two from 512 to 32768", kUsage);
    spec.blockSize = static_cast<uint32_t>(blockSize);
    spec.nodeSize = static_cast<uint32_t>(nodeSize);
    const hfsimage::Image image = hfsimage::make(spec);
    // The leaf node holds the name twice, so it needs 134 + 4 * units bytes: 512 bytes take up to
    // 94 UTF-16 units.
    if (image.bytes.empty()) {
        std::fprintf(stderr, "%s: the name does not fit a node of %u bytes\n", argv[0], spec.nodeSize);
        return 1;
    }
    // fclose() is checked too, as buffered bytes may reach the disk only there.
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(image.bytes.data(), 1, image.bytes.size(), f) != image.bytes.size()
        || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
