// Test and benchmark helpers for drive images.
#include "imagefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace diskprep::test {

namespace {

std::string slurp(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, with no error raised.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TempDir::TempDir(const char* parent)
{
    std::string pattern = std::string(parent) + "/diskprep-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string;
    // only then does it hold the directory's real name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed under " + std::string(parent));
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// ftruncate sets the length without writing data, so a 4 GiB image takes next to no disk space and
// reads as zeros. O_TRUNC drops whatever an earlier file of that name held.
void makeSparse(const std::string& path, std::uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
        throw std::runtime_error("cannot make " + path);
    ::close(fd);
}

// Records the size, the place of each data extent and a CRC of its bytes, skipping the holes so
// that large sparse images stay quick to check. A blank 2 GiB image gives size 2147483648 and,
// where the filesystem reports holes, no extents. Zeros written into a hole can therefore show up
// as a new extent although the bytes read the same.
Snapshot snapshotOf(const std::string& path)
{
    Snapshot s;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        throw std::runtime_error("cannot read " + path);
    s.size = static_cast<std::uint64_t>(st.st_size);
    std::vector<unsigned char> buffer(1 << 20);
    off_t pos = 0;
    while (pos < st.st_size) {
        const off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0)
            break; // only a hole is left
        // The end of the file counts as a hole, so data that runs up to the end still gets an end
        // offset.
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        uLong crc = crc32(0, nullptr, 0);
        // Reads at most 1 MiB at a time and advances by what pread returned, so short reads are
        // harmless: a 2.5 MiB extent takes three full reads. Zero bytes before the extent's end is
        // treated as a failure.
        for (off_t at = data; at < hole;) {
            const ssize_t n = ::pread(fd, buffer.data(), std::min<off_t>(buffer.size(), hole - at), at);
            if (n <= 0)
                throw std::runtime_error("cannot read " + path);
            crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
            at += n;
        }
        s.extents.emplace_back(data, hole - data);
        s.crcs.push_back(static_cast<std::uint32_t>(crc));
        pos = hole;
    }
    ::close(fd);
    return s;
}

std::vector<unsigned char> readBytes(const std::string& path, std::uint64_t offset, std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A short read, as when the range passes the end of the file, counts as failure; callers get
    // exactly the size they asked for or an exception.
    const bool ok = fd >= 0
        && ::pread(fd, bytes.data(), size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// Runs the program without a shell, so arguments arrive unquoted and unchanged, even an empty one.
// The status is the exit code, or -1 if a signal ended the child; 126 means the child's setup
// failed and 127 that execve did.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& env, const TempDir& dir, std::optional<uid_t> uid)
{
    const std::string outPath = dir.file("stdout.txt");
    const std::string errPath = dir.file("stderr.txt");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The environment is built before the fork: the child only redirects, changes user and executes.
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The name keeps its '=', so an override of "AB=" does not also drop an inherited "ABC=".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool overridden = false;
        for (const std::string& extra : env)
            overridden = overridden || extra.rfind(name, 0) == 0;
        if (!overridden)
            environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The output files are opened before the user changes, because mkdtemp's directory is open
        // to its owner only.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        // The group goes first: once setuid has given up root, setgid would no longer be
        // permitted.
        if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    RunResult r;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    // Removed so that a later run in the same directory starts without old output.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return r;
}

std::pair<int, std::string> shell(const std::string& command)
{
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, {}};
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

LoopDevice::LoopDevice(const std::string& image, unsigned sectorBytes, bool readOnly)
{
    auto [status, text] = shell("losetup --find --show " + std::string(readOnly ? "--read-only " : "")
        + "--sector-size " + std::to_string(sectorBytes) + " '" + image + "'");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // shell merges standard error into the text, so both the status and the /dev/ prefix are
    // checked. On failure the path stays empty, which the tests take as their cue to skip.
    if (status == 0 && text.rfind("/dev/", 0) == 0)
        path_ = text;
}

LoopDevice::~LoopDevice()
{
    if (!path_.empty())
        shell("losetup --detach " + path_);
}

} // namespace diskprep::test
