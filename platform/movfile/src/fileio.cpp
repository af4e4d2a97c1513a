// Whole positioned reads and writes.
#include "fileio.h"

#include <cerrno>
#include <unistd.h>

namespace movfile {

// Pointer, remaining count and offset advance together after a partial read; pread leaves the
// descriptor's own position alone, so no seek comes before a call.
bool preadAll(int fd, void* dst, std::size_t n, std::uint64_t offset)
{
    auto p = static_cast<unsigned char*>(dst);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, off_t(offset));
        if (r < 0 && errno == EINTR)
            continue;
        // A return of 0 is the end of the file: dst may then be partly filled although the call
        // fails.
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
        offset += std::uint64_t(r);
    }
    return true;
}

bool pwriteAll(int fd, const void* src, std::size_t n, std::uint64_t offset, std::uint64_t* done)
{
    auto p = static_cast<const unsigned char*>(src);
    std::uint64_t written = 0;
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, off_t(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        p += w;
        n -= std::size_t(w);
        offset += std::uint64_t(w);
        written += std::uint64_t(w);
    }
    // Set before the result is judged, so the count is there on success too.
    if (done)
        *done = written;
    return n == 0;
}

} // namespace movfile
