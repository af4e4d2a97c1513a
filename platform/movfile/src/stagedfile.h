// Sequential file writer with aligned staging for O_DIRECT, falling back to buffered writes. Staged data
// goes out from a small ring of aligned buffers through writer threads of the object's own, so that
// several writes are in flight while the caller fills the next buffer; large pieces of the caller's own
// memory are written without a staging copy where the file system's alignment rules allow it. Files on
// a RAM file system are written buffered: direct I/O means nothing there.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace movfile {

class StagedFile
{
public:
    static constexpr std::size_t kAlign = 4096;
    // Pieces below this size are always staged: a write of their own would cost more than the copy.
    static constexpr std::size_t kMinUnstaged = 64 * 1024;

    explicit StagedFile(std::size_t slotBytes = 4u << 20, unsigned slots = 4, unsigned writers = 3);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates path, which must not exist yet (an existing entry, a link too, is left untouched, with a log
    // line; on a file system with neither hard links nor a rename that refuses to replace, the name is
    // found free first and an entry made in the moment before the move would be replaced). With direct set,
    // O_DIRECT is tried first; where the file system refuses it the file is written buffered and a line is
    // logged. The file is held under an exclusive flock until close, so that movie recovery leaves a file
    // that is being written alone: it is made and locked without a name (or, where the file system cannot,
    // under a hidden name beside path) and appears at path only then; every write goes to that file whatever
    // happens to names meanwhile. Without the lock nothing is created. Hidden files that writers stopped
    // before naming (a crash) are removed from path's directory first.
    bool create(const std::string& path, bool direct);
    // Files made without a name (the default) where the file system can; off: always the hidden name.
    void useUnnamedFiles(bool use) { _unnamedFiles = use; }
    // Copies n bytes into the staging ring.
    bool append(const void* data, std::size_t n);
    // Appends n bytes that may be written straight from data. With an owner the write may still be going
    // on after the return (the owner is held, and the bytes must stay unchanged, until it ends); without
    // one the bytes are written or copied before the return.
    bool appendFrom(const void* data, std::size_t n, std::shared_ptr<const void> owner);
    // Writes every staged byte to the file (a partial last block is written padded and kept for the next
    // write), then syncs the data when sync is set.
    bool flush(bool sync);
    // Writes bytes over ones appended before: in the staging buffer while they are still there, else
    // (after the writes in flight) in the file.
    bool rewrite(const void* data, std::size_t n, std::uint64_t offset);
    // After flush: writes bytes at any offset through a buffered descriptor.
    bool patch(const void* data, std::size_t n, std::uint64_t offset);
    // Cuts the file to length (drops the padding of the last block).
    bool truncate(std::uint64_t length);
    // After flush: syncs the data written so far, patches included.
    bool sync();
    void close();
    // close(), then removes the file when this object created it: for an open that failed half-way.
    void discard();

    std::uint64_t position() const { return _bufStart + _fill; }
    // How many bytes from the start of the file were written without an error.
    std::uint64_t writtenBytes() const;
    // After a failed write: waits for the writes in flight and lets truncate and patch work again, so
    // that what reached the file can still be made readable.
    void clearFailure();
    bool isOpen() const { return _fd >= 0; }
    bool isDirect() const;
    bool failed() const;
    // The errno of the failure since create (or resetError), 0 without one (EEXIST: the name was taken).
    int error() const;
    void resetError();
    // Bytes the caller's pieces took to the file without a staging copy (for measurements).
    std::uint64_t unstagedBytes() const { return _unstaged; }

private:
    struct Job
    {
        const unsigned char* data = nullptr;
        std::size_t bytes = 0; // written
        std::size_t dataBytes = 0; // of which data, the rest padding
        std::uint64_t offset = 0;
        int slot = -1; // staging buffer, -1 for the caller's memory
        std::shared_ptr<const void> owner;
    };

    bool writeOut(const unsigned char* buf, std::size_t n, std::size_t dataBytes, std::uint64_t offset);
    void noteWritten(std::uint64_t offset, std::uint64_t bytes);
    bool fail(const char* what);
    bool fail(const char* what, int error);
    void writerLoop(unsigned index);
    // Queues the filling buffer's bytes and moves on to a free buffer at position().
    bool submitFill();
    void enqueue(Job job, std::unique_lock<std::mutex>& lock);
    void waitIdle();
    void dropReleased();
    bool alignedForDirect(const unsigned char* p, std::size_t head) const;

    int _fd = -1;
    int _patchFd = -1;
    std::size_t _cap;
    std::vector<unsigned char*> _bufs;
    std::vector<bool> _bufBusy; // queued or being written
    unsigned char* _buf = nullptr; // the one being filled
    std::uint64_t _bufStart = 0; // file offset of the filling buffer's first byte
    std::size_t _fill = 0;
    std::size_t _memAlign = kAlign; // what O_DIRECT needs of memory addresses
    bool _direct = false;
    bool _openedDirect = false; // O_DIRECT at create, before any fallback
    bool _failed = false;
    std::uint64_t _written = 0;
    std::map<std::uint64_t, std::uint64_t> _doneAhead; // written ranges past _written: start -> end
    std::uint64_t _unstaged = 0;
    std::string _path;
    bool _created = false; // the file at _path was made by create()
    bool _unnamedFiles = true;
    int _error = 0;

    unsigned _writerCount;
    std::vector<std::thread> _writers;
    mutable std::mutex _mutex;
    std::condition_variable _work; // for the writers: a job is queued, or the end
    std::condition_variable _room; // for the caller: a write ended
    std::deque<Job> _queue;
    unsigned _inFlight = 0;
    std::vector<std::shared_ptr<const void>> _released; // owners of finished writes, dropped by the caller
    bool _stop = false;
};

} // namespace movfile
