// Messages: payload storage (inline for small data), moves, names, and the per-thread message pool.
#include "capsule/rtmessage.h"

#include "capsule/rtprotocol.h"
#include "message_p.h"

#include <new>

// Holds a message's payload and recycles messages through per-thread pools. A payload that fits
// lies in the message's own buffer, a larger one on the heap, and the type descriptor that copied
// it also destroys it. MessageAccess::make() takes a message from the calling thread's pool or
// allocates one; release() resets it and returns it to the pool of the thread that releases it.
RTMessage::RTMessage(RTMessage&& other) noexcept
{
    *this = std::move(other);
}

RTMessage& RTMessage::operator=(RTMessage&& other) noexcept
{
    if (this == &other)
        return *this;
    clearData();
    _signal = other._signal;
    _priority = other._priority;
    _kind = other._kind;
    _index = other._index;
    _port = other._port;
    if (other._data) {
        if (other._data == other._inline) {
            setData(other._type, other._data); // inline data may point into itself (small strings): copy it
            other.clearData();
        } else {
            // Heap data changes owner by pointer; clearing the source's pointer keeps it from
            // being freed twice.
            _type = other._type;
            _data = other._data;
            other._data = nullptr;
        }
    } else {
        _type = other._type;
    }
    other._type = nullptr;
    other._signal = -1;
    other._port = nullptr;
    return *this;
}

RTMessage::~RTMessage()
{
    clearData();
    delete _call;
}

bool RTMessage::isValid() const
{
    if (_kind == Kind::Initial)
        return _data != nullptr;
    return _signal > 0;
}

const char* RTMessage::getSignalName() const
{
    if (_kind == Kind::Initial)
        return "initialize";
    if (!_port || _signal <= 0)
        return "";
    const RTSignalDescriptor* s = _port->getProtocolDescriptor().inSignal(_signal);
    return s ? s->name : "";
}

std::string RTMessage::encodeData() const
{
    if (!_data || !_type)
        return {};
    return _type->encode(_data);
}

// The old payload is destroyed first, so source must not point into this message's own data. A
// null source records the type alone.
void RTMessage::setData(const RTTypeDescriptor* type, const void* source)
{
    clearData();
    _type = type;
    if (!type || !source)
        return;
    void* place;
    if (type->size() <= kInline && type->alignment() <= alignof(std::max_align_t))
        place = _inline;
    else
        place = ::operator new(type->size(), std::align_val_t(type->alignment()));
    type->copy(place, source);
    _data = place;
}

void RTMessage::clearData()
{
    if (_data) {
        // Both the destruction and the aligned delete need the descriptor, so _type is cleared
        // last.
        _type->destroy(_data);
        if (_data != _inline)
            ::operator delete(_data, std::align_val_t(_type->alignment()));
        _data = nullptr;
    }
    _type = nullptr;
}

void RTMessage::reset()
{
    clearData();
    delete _call;
    _call = nullptr;
    _signal = -1;
    _priority = RTPriority::General;
    _kind = Kind::Signal;
    _taken = false;
    _dispatching = false;
    _index = 0;
    _port = nullptr;
    _invoke = nullptr;
    _timer = 0;
    _target = nullptr;
    _prev = _next = nullptr;
}

namespace rtdetail {

namespace {

// Messages are made on the sender's thread and freed on the receiver's; each thread keeps a bounded
// stock of free ones so that a steady stream allocates nothing.
struct Pool
{
    RTMessage* head = nullptr;
    int count = 0;
    static constexpr int kLimit = 4096;
    // Frees the thread's remaining stock when the thread ends.
    ~Pool()
    {
        while (head) {
            RTMessage* m = MessageAccess::next(*head);
            delete head;
            head = m;
        }
    }
};

thread_local Pool pool;

} // namespace

// Sets only these five fields; the others must still hold the defaults that reset() gave them on
// release.
RTMessage* MessageAccess::make(Kind kind, int signal, RTPriority priority, RTProtocol* port, int index)
{
    RTMessage* m = pool.head;
    if (m) {
        pool.head = m->_next;
        --pool.count;
        m->_next = nullptr;
    } else {
        m = new RTMessage;
    }
    m->_kind = kind;
    m->_signal = signal;
    m->_priority = priority;
    m->_port = port;
    m->_index = index;
    return m;
}

RTMessage* MessageAccess::makeCall(std::function<void()> call, RTPriority priority, bool cleanup)
{
    // A call has no signal, so the signal field carries the cleanup flag as 1 or 0.
    RTMessage* m = make(Kind::Call, cleanup ? 1 : 0, priority, nullptr, 0);
    m->_call = new std::function<void()>(std::move(call));
    return m;
}

void MessageAccess::release(RTMessage* m)
{
    if (!m)
        return;
    m->reset();
    // A thread that frees more than it makes would otherwise gather messages without end.
    if (pool.count >= Pool::kLimit) {
        delete m;
        return;
    }
    m->_next = pool.head;
    pool.head = m;
    ++pool.count;
}

// An initial message names its actor directly; others reach it through their port, and without a
// port the result is null.
RTActor* MessageAccess::receiver(const RTMessage& m)
{
    if (m._kind == Kind::Initial)
        return m._target;
    return m._port ? m._port->getOwner() : nullptr;
}

} // namespace rtdetail
