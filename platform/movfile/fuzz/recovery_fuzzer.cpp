// libFuzzer target over movie recovery: each input is a movie file that recovery may rewrite, and which the
// reader must then read whatever recovery made of it.
#include "../tests/readerexercise.h"
#include "movfile/cqtrecovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Recovery opens a file by path and never through a link: a file of this process's own.
    static const std::string path = "/tmp/movfile-recovery-fuzz-" + std::to_string(getpid()) + ".mov";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        return 0;
    }
    CQTRecovery::Recover(path);
    movtest::exerciseReader(path);
    std::remove(path.c_str());
    return 0;
}
