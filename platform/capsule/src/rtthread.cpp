// Threads with a stack floor, the 15-character OS name, and the priority request under FIFO or RR.
#include "capsule/rtthread.h"

#include "capsule/rtdiagnostics.h"

#include <cstring>
#include <sched.h>
#include <unistd.h>

RTThread::RTThread(std::string name, std::size_t stackRequest, int priorityRequest)
    : _name(std::move(name))
    , _stackRequest(stackRequest)
    , _priority(priorityRequest)
{
}

// Waits for the running body to return, because the new thread reaches _name, _priority and _body
// through a plain pointer to this object.
RTThread::~RTThread()
{
    join();
}

// Raises the request to kMinimumStack, then rounds it up to whole pages, since
// pthread_attr_setstacksize may refuse a size that is not a multiple of the page size. With
// 4096-byte pages and a floor below the request, 100000 becomes 25 pages, or 102400. If sysconf
// gives no page size, the rounding is skipped.
std::size_t RTThread::stackSize() const
{
    std::size_t size = _stackRequest < kMinimumStack ? kMinimumStack : _stackRequest;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        size = (size + std::size_t(page) - 1) / std::size_t(page) * std::size_t(page);
    return size;
}

// On Linux pthread_setname_np takes 16 bytes with the terminator and fails on a longer name, so
// the name is cut here rather than lost.
std::string RTThread::osName(const std::string& name)
{
    return name.substr(0, 15);
}

bool RTThread::start(std::function<void()> body, std::string* error)
{
    // Stored before pthread_create, as entry() may call it before that function returns here.
    _body = std::move(body);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize());
    pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
    const int rc = pthread_create(&_thread, &attr, &RTThread::entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        if (error)
            *error = std::string("cannot create thread ") + _name + ": " + std::strerror(rc);
        return false;
    }
    // Set only once a thread exists, so join() never passes an unset _thread to pthread_join.
    _started = true;
    return true;
}

void RTThread::join()
{
    if (_started) {
        pthread_join(_thread, nullptr);
        _started = false;
    }
}

void* RTThread::entry(void* arg)
{
    auto* self = static_cast<RTThread*>(arg);
    pthread_setname_np(pthread_self(), osName(self->_name).c_str());
    int policy = 0;
    sched_param param {};
    // The policy is inherited from the creating thread, and the requested priority applies only
    // under the two real-time policies. A refusal is reported and the body still runs.
    if (pthread_getschedparam(pthread_self(), &policy, &param) == 0
        && (policy == SCHED_FIFO || policy == SCHED_RR)) {
        sched_param wanted {};
        wanted.sched_priority = self->_priority;
        const int rc = pthread_setschedparam(pthread_self(), policy, &wanted);
        if (rc != 0)
            RTDiagnostics::write("RTThread " + self->_name + ": priority " + std::to_string(self->_priority)
                + " refused (" + std::strerror(rc) + "); running on at priority "
                + std::to_string(param.sched_priority) + "\n");
    }
    self->_body();
    return nullptr;
}
