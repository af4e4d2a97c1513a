// RTMessage: one signal with its data, priority and the port and port index it arrives on.
//
// Inside a transition the capsule reads the message it is handling with getMsg(). An invoke returns its
// reply as an RTMessage value: isValid() is false when no reply came.
#pragma once

#include "capsule/rttypedescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class RTActor;
class RTProtocol;

// Queues are ordered by priority and are first in, first out within one priority.
enum class RTPriority : uint8_t {
    Background,
    Low,
    General,
    High,
    Panic,
};

namespace rtdetail {
class MessageQueue;
struct InvokeContext;
struct MessageAccess;
} // namespace rtdetail

class RTMessage
{
public:
    RTMessage() = default;
    RTMessage(RTMessage&& other) noexcept;
    RTMessage& operator=(RTMessage&& other) noexcept;
    RTMessage(const RTMessage&) = delete;
    RTMessage& operator=(const RTMessage&) = delete;
    ~RTMessage();

    // A message that carries a signal. The initial message of an incarnation is valid when the
    // incarnation gave data; an invoke's reply is valid when a receiver replied.
    bool isValid() const;
    int getSignal() const { return _signal; }
    // "timeout" for a timer, "rtBound"/"rtUnbound" for binding notices, "initialize" for the initial message.
    const char* getSignalName() const;
    const void* getData() const { return _data; }
    const RTTypeDescriptor* getType() const { return _type; }
    RTPriority getPriority() const { return _priority; }
    // The receiving port (the replying port for a reply); null for the initial message.
    RTProtocol* getPort() const { return _port; }
    int getIndex() const { return _index; }
    bool isInvoked() const { return _invoke != nullptr; }

    // The data as T when its type is T's descriptor or a subtype of it, else null.
    template <RTDescribed T> const T* dataAs() const
    {
        if (!_data || !_type || !_type->isKindOf(RTTypeOf<T>::get()))
            return nullptr;
        return static_cast<const T*>(_data);
    }
    // The data as its descriptor encodes it ("" without data).
    std::string encodeData() const;

    static constexpr int initialSignal = 0;

private:
    friend struct rtdetail::MessageAccess;
    friend class rtdetail::MessageQueue;

    enum class Kind : uint8_t {
        Signal, // a protocol signal, a timeout or a binding notice
        Initial, // starts a capsule (and its fixed parts) on its controller
        Call, // runs a function on a controller (deletion of capsules, test hooks)
    };

    void setData(const RTTypeDescriptor* type, const void* source);
    void clearData();
    void reset();

    int _signal = -1;
    RTPriority _priority = RTPriority::General;
    Kind _kind = Kind::Signal;
    bool _taken = false; // in a deferred queue (or recalled from one): not freed after its dispatch
    bool _dispatching = false; // being delivered: whoever drops it leaves the freeing to the dispatcher
    uint8_t _level = 0; // queue level while queued
    int _index = 0;
    RTProtocol* _port = nullptr;
    const RTTypeDescriptor* _type = nullptr;
    void* _data = nullptr;
    rtdetail::InvokeContext* _invoke = nullptr;
    uint64_t _timer = 0; // serial of the timer that sent it
    RTActor* _target = nullptr; // receiver of an Initial message
    std::function<void()>* _call = nullptr;
    RTMessage* _prev = nullptr;
    RTMessage* _next = nullptr;
    static constexpr std::size_t kInline = 64;
    alignas(std::max_align_t) unsigned char _inline[kInline];
};
