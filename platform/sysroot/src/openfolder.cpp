// Folders below an appliance root, opened one component at a time without following links.
#include "zel/openfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zel {

namespace {

// Walks from the root to the wanted folder one descriptor at a time, each component opened
// relative to the folder before it, so a folder already opened cannot be swapped for a link. Fd
// owns the deepest folder reached and closes it on every early return; on success the descriptor
// passes to the caller. An empty `below` yields the root itself.
struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

int openFolder(const std::string& root, const std::string& below, bool create, std::string& why)
{
    Fd at {::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (at.fd < 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        why = (root.empty() ? "/" : root) + ": " + std::strerror(error);
        errno = error;
        return -1;
    }
    std::string walked;
    for (size_t start = 0; start < below.size();) {
        size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        const std::string name = below.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        walked += walked.empty() ? name : "/" + name;
        // Trailing slashes do not count: in "a/b//" the component "b" is still the last.
        const bool last = below.find_first_not_of("/", end) == std::string::npos;
        if (name == "..") {
            why = walked + ": not below the root";
            errno = EINVAL;
            return -1;
        }
        int fd = ::openat(at.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // EEXIST means someone else made the name since the first try; the second open still
        // refuses a link.
        if (fd < 0 && errno == ENOENT && create
            && (::mkdirat(at.fd, name.c_str(), 0755) == 0 || errno == EEXIST))
            fd = ::openat(at.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            struct stat st
            {
            };
            // The open's errno alone does not tell a link from a plain file, so the entry itself
            // is looked at.
            const bool link
                = ::fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            why = last ? (link ? "a link" : std::strerror(error))
                       : walked + ": " + (link ? "a link" : std::strerror(error));
            errno = error;
            return -1;
        }
        ::close(at.fd);
        at.fd = fd;
    }
    const int fd = at.fd;
    // Keeps the destructor from closing the descriptor being returned.
    at.fd = -1;
    return fd;
}

} // namespace zel
