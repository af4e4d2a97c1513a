// libFuzzer target over the media scan's record path: each input is a movie file read into the clip
// parameters the scan stores.
#include "mirex/zelqtfileparams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The scan opens by path: an in-memory file reached through /proc.
    static const int fd = memfd_create("fileparams-fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    CZelQTFileParams params(path.c_str()); // scans the file
    return 0;
}
