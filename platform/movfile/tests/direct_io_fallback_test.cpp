// Direct I/O refused by the file system, at open or at the first write: the movie is written buffered and
// the fallback is logged. This binary stands in for such a file system by wrapping open and pwrite.
#include "movietestsupport.h"

#include "movfile/cqtstreaming.h"
#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

enum class Refuse { Nothing, DirectOpen, DirectWrite };
// Read by the wrappers below on whichever thread opens or writes, hence atomic.
std::atomic<Refuse> refuse {Refuse::Nothing};

} // namespace

// The program's own definition is found before the C library's, so calls to open land here;
// RTLD_NEXT then finds the real one.
extern "C" int open(const char* path, int flags, ...)
{
    using OpenFn = int (*)(const char*, int, ...);
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    // EINVAL is what open gives where O_DIRECT is not supported. An open of the same path without
    // the flag still goes through.
    if (refuse == Refuse::DirectOpen && (flags & O_DIRECT)) {
        errno = EINVAL;
        return -1;
    }
    return real(path, flags, mode);
}

// Asks for the descriptor's flags at every call, so writes are refused only while O_DIRECT is set
// on it and succeed once it is cleared or a buffered descriptor is used.
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset)
{
    using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
    if (refuse == Refuse::DirectWrite) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0 && (fl & O_DIRECT)) {
            errno = EINVAL;
            return -1;
        }
    }
    return real(fd, buf, n, offset);
}

using movfile::fourcc;
using namespace movtest;

namespace {

struct FallbackRow
{
    const char* name;
    Refuse refuse;
    const char* logged;
};

class DirectIOFallback : public testing::TestWithParam<FallbackRow>
{
};

TEST_P(DirectIOFallback, WritesBufferedAndSaysSo)
{
    const FallbackRow& row = GetParam();
    TempDir dir;
    struct statfs fs {};
    // On tmpfs no direct write would take place, so nothing would be refused and the expected log
    // line would be missing.
    if (row.refuse == Refuse::DirectWrite && ::statfs(dir.path().c_str(), &fs) == 0
        && fs.f_type == static_cast<decltype(fs.f_type)>(TMPFS_MAGIC))
        GTEST_SKIP() << "a RAM file system is written buffered from the start";
    // 30 frames of 4096 bytes at 25000/1000 = 25 per second last 1.2 s, which at 48000 Hz is 57600
    // sample frames of two bytes.
    MovieInput in;
    in.video = videoRecord(fourcc("2vuy"), 64, 32, 25000, 1000, 0);
    for (unsigned i = 0; i < 30; ++i)
        in.frames.push_back(channelBytes(64 * 32 * 2, i));
    in.audio = audioRecord(fourcc("s16b"), true, 2, 48000);
    in.audioTracks = 1;
    in.channels.push_back(channelBytes(std::size_t(57600) * 2, 99));
    const std::string out = dir.file("fallback.mov");

    refuse = row.refuse;
    testing::internal::CaptureStderr();
    const bool written = writeMovie(out, in);
    const std::string log = testing::internal::GetCapturedStderr();
    // Reset before the first assertion: an ASSERT that fails returns at once and would leave the
    // refusal on for later tests.
    refuse = Refuse::Nothing;
    ASSERT_TRUE(written);
    EXPECT_NE(log.find(row.logged), std::string::npos) << log;

    auto p = probe(out);
    EXPECT_EQ(p["streams.stream.0.nb_frames"], "30");
    EXPECT_EQ(p["streams.stream.2.duration_ts"], "57600");
    CQTStreaming r;
    ASSERT_TRUE(r.OpenForReading(out));
    Bytes frame(64 * 32 * 2 + 8192);
    unsigned char* data = nullptr;
    // The last frame is read back, so a tail lost in the switch to buffered writes would show. The
    // 8192 spare bytes allow the frame to start inside the buffer, where data then points.
    ASSERT_EQ(r.ReadVideoFrame(0, 29, frame.data(), unsigned(frame.size()), data), 64u * 32 * 2);
    EXPECT_TRUE(std::equal(in.frames[29].begin(), in.frames[29].end(), data ? data : frame.data()));
}

// Neither text contains the other, so each row passes only with the message of its own fallback.
INSTANTIATE_TEST_SUITE_P(All, DirectIOFallback,
    testing::Values(
        FallbackRow {"RefusedAtOpen", Refuse::DirectOpen, "direct I/O refused by the file system"},
        FallbackRow {"RefusedAtWrite", Refuse::DirectWrite, "direct I/O writes refused by the file system"}),
    [](const testing::TestParamInfo<FallbackRow>& info) { return std::string(info.param.name); });

} // namespace
