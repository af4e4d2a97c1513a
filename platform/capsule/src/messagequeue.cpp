// Priority levels of intrusive lists with a front-insertion cursor per level.
#include "messagequeue.h"

#include "message_p.h"

namespace rtdetail {

// Keeps messages in one doubly linked list per level, using links stored in the messages
// themselves, so queueing allocates nothing and a message can sit in just one list at a time. Each
// push records the level in the message, which lets unlink find the right list without a search. A
// queued message belongs to the queue until popFront or remove unlinks it; whatever is left at
// destruction is released.
MessageQueue::~MessageQueue()
{
    for (List& list : _lists) {
        while (RTMessage* m = list.head) {
            list.head = MessageAccess::next(*m);
            MessageAccess::release(m);
        }
    }
}

void MessageQueue::pushBack(RTMessage* m, int level)
{
    List& l = _lists[level];
    m->_level = uint8_t(level);
    MessageAccess::prev(*m) = l.tail;
    MessageAccess::next(*m) = nullptr;
    if (l.tail)
        MessageAccess::next(*l.tail) = m;
    else
        l.head = m;
    l.tail = m;
    ++_size;
}

void MessageQueue::pushFront(RTMessage* m, int level)
{
    List& l = _lists[level];
    m->_level = uint8_t(level);
    // With X queued, recalling A puts it at the head and the cursor on it; recalling B then
    // inserts after A, giving A, B, X.
    RTMessage* after = l.cursor; // insert after the cursor, or at the head
    RTMessage* before = after ? MessageAccess::next(*after) : l.head;
    MessageAccess::prev(*m) = after;
    MessageAccess::next(*m) = before;
    if (after)
        MessageAccess::next(*after) = m;
    else
        l.head = m;
    if (before)
        MessageAccess::prev(*before) = m;
    else
        l.tail = m;
    l.cursor = m;
    ++_size;
}

RTMessage* MessageQueue::popFront()
{
    for (int level = kLevels - 1; level >= 0; --level) {
        if (RTMessage* m = _lists[level].head) {
            unlink(m);
            return m;
        }
    }
    return nullptr;
}

void MessageQueue::remove(RTMessage* m)
{
    unlink(m);
}

void MessageQueue::resetCursors()
{
    for (List& list : _lists)
        list.cursor = nullptr;
}

void MessageQueue::unlink(RTMessage* m)
{
    List& l = _lists[m->_level];
    RTMessage* prev = MessageAccess::prev(*m);
    RTMessage* next = MessageAccess::next(*m);
    // The cursor must not stay on a message that has left, or the next pushFront would link behind
    // it.
    if (l.cursor == m)
        l.cursor = prev;
    if (prev)
        MessageAccess::next(*prev) = next;
    else
        l.head = next;
    if (next)
        MessageAccess::prev(*next) = prev;
    else
        l.tail = prev;
    MessageAccess::prev(*m) = MessageAccess::next(*m) = nullptr;
    --_size;
}

} // namespace rtdetail
