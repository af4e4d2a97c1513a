// Internal access to messages: their fields, the per-thread message pool and invoke contexts.
#pragma once

#include "capsule/rtmessage.h"

namespace rtdetail {

// What an invoke waits for: the first reply its receivers give.
struct InvokeContext
{
    RTMessage reply;
    RTProtocol* invoker = nullptr;
    int invokerIndex = 0;
};

struct MessageAccess
{
    using Kind = RTMessage::Kind;

    static RTMessage* make(Kind kind, int signal, RTPriority priority, RTProtocol* port, int index);
    // A call message; a cleanup call (capsule deletion) still runs when the runtime shuts down.
    static RTMessage* makeCall(std::function<void()> call, RTPriority priority, bool cleanup = false);
    static bool isCleanup(const RTMessage& m) { return m._kind == Kind::Call && m._signal == 1; }
    static void release(RTMessage* m);

    static void setData(RTMessage& m, const RTTypeDescriptor* type, const void* data)
    {
        m.setData(type, data);
    }
    static Kind kind(const RTMessage& m) { return m._kind; }
    static bool taken(const RTMessage& m) { return m._taken; }
    static void setTaken(RTMessage& m, bool t) { m._taken = t; }
    static bool dispatching(const RTMessage& m) { return m._dispatching; }
    static void setDispatching(RTMessage& m, bool d) { m._dispatching = d; }
    // Frees a message someone dropped (a purge, a cancelled timeout), unless it is being delivered: then
    // its dispatcher frees it when the transition returns.
    static void drop(RTMessage* m)
    {
        if (m->_dispatching)
            m->_taken = false;
        else
            release(m);
    }
    static InvokeContext* invoke(const RTMessage& m) { return m._invoke; }
    static void setInvoke(RTMessage& m, InvokeContext* c) { m._invoke = c; }
    static uint64_t timer(const RTMessage& m) { return m._timer; }
    static void setTimer(RTMessage& m, uint64_t serial) { m._timer = serial; }
    static RTActor* target(const RTMessage& m) { return m._target; }
    static void setTarget(RTMessage& m, RTActor* a) { m._target = a; }
    static std::function<void()>* call(const RTMessage& m) { return m._call; }
    static void setPort(RTMessage& m, RTProtocol* port, int index)
    {
        m._port = port;
        m._index = index;
    }
    static void setSignal(RTMessage& m, int signal) { m._signal = signal; }
    static RTMessage*& next(RTMessage& m) { return m._next; }
    static RTMessage*& prev(RTMessage& m) { return m._prev; }
    // The receiving actor of a message in a controller's queue.
    static RTActor* receiver(const RTMessage& m);
};

} // namespace rtdetail
