// The panel's shared timecode record: one RP 188 timecode and its format for several processes.
#pragma once

#include <cstdint>
#include <string>

// The name of a shared-memory object or semaphore of the panel. With $MOX_SHM_PREFIX set (as the
// recorder takes it) the name becomes "/" + prefix + the name without its leading "/", so a panel
// pairs with the recorder of the same prefix; otherwise the name is returned as it is.
std::string panelShmName(const std::string& name);

// The record: words 0 to 2 are an RP188_STRUCT (DBB, Low, High), word 3 the TimecodeFormat, words 4
// and 5 are written as 0.
struct TimecodeRecord
{
    uint32_t words[6] = {};
};
static_assert(sizeof(TimecodeRecord) == 24);

// Opens (or creates) the record "N_shm" and its lock "N_mutex" for the name N (after panelShmName),
// each with a "/" in front when N has none, mode 0660. The record is 24 bytes; both outlive the
// process. Every access takes the lock, maps the record, copies, unmaps and releases the lock.
//
// The lock is an exclusive file lock on the lock object: the kernel releases it when its holder ends,
// so a process killed inside an access never blocks the next one. Each Timecode object is its own
// lock holder (two objects exclude each other, in one process too); one object belongs to one thread.
//
// Failures (open, create, size, lock, map) throw boost::interprocess::interprocess_exception with the
// system error number; a failed access releases the lock first.
class Timecode
{
public:
    explicit Timecode(std::string name);
    virtual ~Timecode();
    Timecode(const Timecode&) = delete;
    Timecode& operator=(const Timecode&) = delete;

    void read(TimecodeRecord& record);
    void write(const TimecodeRecord& record);

    const std::string& segmentName() const { return _segmentName; }
    const std::string& mutexName() const { return _mutexName; }

    // Holds the record's lock for its lifetime. An access takes one itself, so an object makes no access
    // while a Lock of its own is held (the access's release would end the outer hold too).
    class Lock
    {
    public:
        explicit Lock(Timecode& timecode);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        int _fd;
    };

private:
    void access(void (*copy)(unsigned char* mapped, void* arg), void* arg);

    int _segmentFd = -1;
    int _mutexFd = -1;
    std::string _segmentName;
    std::string _mutexName;
};
