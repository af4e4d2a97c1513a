// Test and benchmark helpers: temporary drive images, their contents, programs run on them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace diskprep::test {

// A directory on disk (not tmpfs) removed with everything in it at the end.
class TempDir final
{
public:
    explicit TempDir(const char* parent = "/var/tmp");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A sparse file of the given size.
void makeSparse(const std::string& path, std::uint64_t bytes);

// A file's size and, extent by extent, where its data lies and a checksum of it: two snapshots are equal
// exactly when the file is byte for byte the same (a write into a hole allocates a new extent).
struct Snapshot
{
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents; // offset, length
    std::vector<std::uint32_t> crcs;
    bool operator==(const Snapshot&) const = default;
    friend void PrintTo(const Snapshot& s, std::ostream* os)
    {
        *os << s.size << " bytes, " << s.extents.size() << " extents of data";
    }
};
Snapshot snapshotOf(const std::string& path);

std::vector<unsigned char> readBytes(const std::string& path, std::uint64_t offset, std::size_t size);

struct RunResult
{
    int status = -1; // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with extra environment entries ("NAME=value"), optionally as another user; its standard
// output and error are kept in files under dir.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& env, const TempDir& dir, std::optional<uid_t> uid = {});

// The standard output and error of a shell command, and its exit status.
std::pair<int, std::string> shell(const std::string& command);

// A loop device over an image file, detached at the end; empty path when none could be set up.
class LoopDevice final
{
public:
    LoopDevice(const std::string& image, unsigned sectorBytes, bool readOnly = false);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace diskprep::test
