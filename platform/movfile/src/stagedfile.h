// Sequential file writer with aligned staging for O_DIRECT, falling back to buffered writes. Full staging
// buffers are written by a thread of the object's own while the caller fills the other one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace movfile {

class StagedFile
{
public:
    static constexpr std::size_t kAlign = 4096;

    explicit StagedFile(std::size_t stagingBytes = 8u << 20);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates path, which must not exist yet (an existing file is left untouched, with a log line). With
    // direct set, O_DIRECT is tried first; where the file system refuses it the file is written buffered
    // and a line is logged.
    bool create(const std::string& path, bool direct);
    bool append(const void* data, std::size_t n);
    // Writes every staged byte to the file (a partial last block is written padded and kept for the next
    // write), then syncs the data when sync is set.
    bool flush(bool sync);
    // After flush: writes bytes at any offset through a buffered descriptor.
    bool patch(const void* data, std::size_t n, std::uint64_t offset);
    // Cuts the file to length (drops the padding of the last block).
    bool truncate(std::uint64_t length);
    void close();
    // close(), then removes the file when this object created it: for an open that failed half-way.
    void discard();

    std::uint64_t position() const { return _bufStart + _fill; }
    // How many bytes from the start of the file were written without an error.
    std::uint64_t writtenBytes() const { return _written; }
    // After a failed write: waits for the writer thread and lets truncate and patch work again, so that
    // what reached the file can still be made readable.
    void clearFailure();
    bool isOpen() const { return _fd >= 0; }
    bool isDirect() const { return _direct; }
    bool failed() const { return _failed; }

private:
    bool writeOut(const unsigned char* buf, std::size_t n, std::uint64_t offset);
    void noteWritten(std::uint64_t offset, std::uint64_t bytes);
    bool fail(const char* what);
    void writerLoop();
    void waitIdle();

    int _fd = -1;
    int _patchFd = -1;
    unsigned char* _bufs[2] = {nullptr, nullptr};
    unsigned char* _buf = nullptr; // the one being filled
    std::size_t _cap;
    std::uint64_t _bufStart = 0; // file offset of _buf[0]; a multiple of kAlign
    std::size_t _fill = 0;
    std::atomic<bool> _direct = false;
    std::atomic<bool> _failed = false;
    std::atomic<std::uint64_t> _written = 0;
    std::string _path;
    bool _created = false; // the file at _path was made by create()

    // Hand-over to the writer thread: one full buffer at a time.
    std::thread _writer;
    std::mutex _mutex;
    std::condition_variable _cond;
    const unsigned char* _pendingBuf = nullptr;
    std::size_t _pendingBytes = 0;
    std::uint64_t _pendingOffset = 0;
    bool _stop = false;
};

} // namespace movfile
