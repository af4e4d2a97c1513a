// A controller's input queue: one first-in first-out list per priority, highest priority served first.
//
// Recalls to the front made during one transition keep the order in which they were made: the first
// recalled message is served first, ahead of everything that was queued before the transition.
#pragma once

#include "capsule/rtmessage.h"
#include "message_p.h"

#include <cstddef>

namespace rtdetail {

class MessageQueue
{
public:
    // Runtime-internal starts of capsules and calls go ahead of every priority.
    static constexpr int kSystemLevel = int(RTPriority::Panic) + 1;
    static constexpr int kLevels = kSystemLevel + 1;

    MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    ~MessageQueue();

    bool empty() const { return _size == 0; }
    std::size_t size() const { return _size; }

    void pushBack(RTMessage* m, int level);
    // Ahead of everything queued before the current transition, behind what it recalled already.
    void pushFront(RTMessage* m, int level);
    RTMessage* popFront();
    void remove(RTMessage* m);
    // Removes and returns (linked through next) every message for which pred is true.
    template <class Pred> RTMessage* takeIf(Pred pred);
    // A new transition starts: its recalls go to the very front again.
    void resetCursors();

private:
    struct List
    {
        RTMessage* head = nullptr;
        RTMessage* tail = nullptr;
        RTMessage* cursor = nullptr; // last message recalled to the front in this transition
    };
    void unlink(RTMessage* m);
    List _lists[kLevels];
    std::size_t _size = 0;
};

template <class Pred> RTMessage* MessageQueue::takeIf(Pred pred)
{
    RTMessage* taken = nullptr;
    RTMessage** tail = &taken;
    for (List& list : _lists) {
        for (RTMessage* m = list.head; m;) {
            RTMessage* next = MessageAccess::next(*m);
            if (pred(*m)) {
                unlink(m);
                *tail = m;
                tail = &MessageAccess::next(*m);
            }
            m = next;
        }
    }
    return taken;
}

} // namespace rtdetail
