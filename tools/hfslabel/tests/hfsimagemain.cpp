// hfsimage: writes a small HFS+ volume image named <name> for trying hfslabel and blkid on it:
//   hfsimage <file> <name> [<block size> [<node size>]]
#include "hfsimage.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s <file> <name> [<block size> [<node size>]]\n", argv[0]);
        return 2;
    }
    hfsimage::Spec spec;
    spec.name = hfsimage::utf16(argv[2]);
    if (argc > 3)
        spec.blockSize = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    if (argc > 4)
        spec.nodeSize = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
    if (spec.blockSize < 512 || spec.blockSize > (1u << 20) || (spec.blockSize & (spec.blockSize - 1)) != 0
        || spec.nodeSize < 512 || spec.nodeSize > 32768 || (spec.nodeSize & (spec.nodeSize - 1)) != 0) {
        std::fprintf(stderr, "%s: block size a power of two from 512 to 1 MiB, node size from 512 to 32768\n",
            argv[0]);
        return 2;
    }
    const hfsimage::Image image = hfsimage::make(spec);
    if (image.bytes.empty()) {
        std::fprintf(stderr, "%s: the name does not fit a node of %u bytes\n", argv[0], spec.nodeSize);
        return 1;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(image.bytes.data(), 1, image.bytes.size(), f) != image.bytes.size()
        || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
