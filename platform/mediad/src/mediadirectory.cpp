// Deletion of clips and emptying of one media directory, relative to the directory's descriptor.
#include "mediad/mediadirectory.h"

#include "zel/logtext.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace mediad {

namespace {

// The atoms a QuickTime movie can open with; a recording in progress starts with one of them too.
constexpr std::array<std::string_view, 7> kFirstAtoms
    = {"ftyp", "wide", "free", "skip", "mdat", "moov", "pnot"};
// Deeper folders than this are left alone by a format (a medium's own layout is two or three deep).
constexpr int kMaxDepth = 32;
constexpr size_t kMaxNameBytes = 255;

// The root of a mount (kernels before 5.8 do not tell: then only another st_dev shows one).
bool isMountRoot(int fd)
{
    struct statx st
    {
    };
    return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &st) == 0
        && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Closes a descriptor at the end of its scope.
struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The names of a directory's entries without "." and "..", read through a duplicate of its descriptor.
bool entries(int dirFd, std::vector<std::string>& names)
{
    const int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return false;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return false;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return true;
}

} // namespace

MediaDirectory::MediaDirectory(std::string path, Log log)
    : _path(std::move(path))
    , _log(std::move(log))
{
}

MediaDirectory::MediaDirectory(int fd, std::string path, Log log)
    : _path(std::move(path))
    , _log(std::move(log))
    , _fd(fd)
{
}

MediaDirectory::~MediaDirectory()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool MediaDirectory::open()
{
    if (_fd >= 0)
        return true;
    if (_path.empty()) {
        log("No media directory is set");
        return false;
    }
    _fd = ::open(_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_fd < 0) {
        log("Media directory " + zel::logText(_path) + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool MediaDirectory::readOnly()
{
    struct statvfs fs
    {
    };
    return open() && ::fstatvfs(_fd, &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

bool MediaDirectory::isPlainFileName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameBytes || name[0] == '.')
        return false;
    return std::none_of(name.begin(), name.end(),
        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool MediaDirectory::hasMovieName(const std::string& name)
{
    if (!isPlainFileName(name) || name.size() <= 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".mov";
}

MediaDirectory::Outcome MediaDirectory::checkMovie(const std::string& name, bool logMissing)
{
    const std::string shown = "\"" + zel::logText(name) + "\" in " + zel::logText(_path);
    if (!isPlainFileName(name)) {
        log("Refused to delete " + shown + ": not a file name of the directory");
        return Outcome::Refused;
    }
    if (!hasMovieName(name)) {
        log("Refused to delete " + shown + ": not a movie file");
        return Outcome::Refused;
    }
    // O_NOFOLLOW: a link is refused, wherever it leads; O_NONBLOCK: a FIFO does not hold the open.
    Fd file {::openat(_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            if (logMissing)
                log("Clip " + shown + " does not exist");
            return Outcome::Missing;
        }
        if (error == ELOOP) {
            log("Refused to delete " + shown + ": a link");
            return Outcome::Refused;
        }
        log("Refused to delete " + shown + ": " + std::strerror(error));
        return Outcome::Failed;
    }
    struct stat st
    {
    };
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log("Refused to delete " + shown + ": not a regular file");
        return Outcome::Refused;
    }
    char head[8] = {};
    if (::read(file.fd, head, sizeof head) != ssize_t(sizeof head)
        || std::find(kFirstAtoms.begin(), kFirstAtoms.end(), std::string_view(head + 4, 4))
            == kFirstAtoms.end()) {
        log("Refused to delete " + shown + ": not a movie file");
        return Outcome::Refused;
    }
    return Outcome::Deleted;
}

MediaDirectory::Outcome MediaDirectory::deleteClip(const std::string& name)
{
    if (!open())
        return Outcome::Failed;
    const Outcome checked = checkMovie(name, true);
    if (checked != Outcome::Deleted)
        return checked;
    // The name may have been replaced since the check: unlinkat removes whatever is there now, a link
    // included, and never follows one.
    if (::unlinkat(_fd, name.c_str(), 0) != 0) {
        const int error = errno;
        log("Deleting \"" + zel::logText(name) + "\" in " + zel::logText(_path)
            + " failed: " + std::strerror(error));
        return error == ENOENT ? Outcome::Missing : Outcome::Failed;
    }
    return Outcome::Deleted;
}

int MediaDirectory::deleteAllClips(int* failed)
{
    std::vector<std::string> names;
    if (failed)
        *failed = 0;
    if (!open() || !entries(_fd, names)) {
        if (_fd >= 0)
            log("Media directory " + zel::logText(_path) + ": " + std::strerror(errno));
        if (failed)
            *failed = 1;
        return 0;
    }
    int deleted = 0;
    for (const std::string& name : names) {
        // Playlists and other files of the medium are not clips.
        if (!hasMovieName(name))
            continue;
        const Outcome outcome = deleteClip(name);
        if (outcome == Outcome::Deleted)
            ++deleted;
        else if (outcome == Outcome::Failed && failed)
            ++*failed;
    }
    return deleted;
}

bool MediaDirectory::empty(const std::string& systemRoot)
{
    if (!open())
        return false;
    struct stat directory
    {
    }, root {};
    if (::fstat(_fd, &directory) != 0 || ::stat(systemRoot.c_str(), &root) != 0
        || directory.st_dev == root.st_dev) {
        log("Refused to format " + zel::logText(_path) + ": not a medium (on the file system of "
            + zel::logText(systemRoot) + ")");
        return false;
    }
    return emptyAt(_fd, directory.st_dev, zel::logText(_path), 0);
}

bool MediaDirectory::emptyAt(int dirFd, dev_t medium, const std::string& shown, int depth)
{
    std::vector<std::string> names;
    if (!entries(dirFd, names)) {
        log("Reading " + shown + " failed: " + std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (const std::string& name : names) {
        const std::string path = shown + "/" + zel::logText(name);
        struct stat st
        {
        };
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                log("Removing " + path + " failed: " + std::strerror(errno));
                ok = false;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (depth + 1 >= kMaxDepth) {
                log("Removing " + path + " failed: folders nested too deep");
                ok = false;
                continue;
            }
            Fd sub {::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (sub.fd < 0 || ::fstat(sub.fd, &st) != 0) {
                log("Removing " + path + " failed: " + std::strerror(errno));
                ok = false;
                continue;
            }
            // A file system mounted inside the medium is not the medium's (rm --one-file-system), nor is
            // any mount (a bind mount of the medium's own file system has its st_dev). Checked on the
            // folder opened, so a mount made after the look above is caught too.
            if (st.st_dev != medium || isMountRoot(sub.fd)) {
                log("Skipped " + path + ": another file system is mounted there");
                ok = false;
                continue;
            }
            if (!emptyAt(sub.fd, medium, path, depth + 1)) {
                ok = false;
                continue;
            }
        }
        if (::unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
            log("Removing " + path + " failed: " + std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

void MediaDirectory::log(const std::string& line) const
{
    if (_log)
        _log(line);
}

} // namespace mediad
