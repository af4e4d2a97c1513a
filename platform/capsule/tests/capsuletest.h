// Test support for the capsule runtime tests: a thread-safe trace and a driver capsule that stimulates a
// capsule under test through a wired port.
#pragma once

#include "capsule/capsule.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace capsuletest {

class Trace
{
public:
    void add(std::string line)
    {
        std::lock_guard lock(_mutex);
        _lines.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(_mutex);
        return std::exchange(_lines, {});
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

inline Trace& trace()
{
    static Trace t;
    return t;
}

template <class T> T* part(const RTRole& role, int index = 0)
{
    return dynamic_cast<T*>(role.occupant(index));
}

template <class T> T* actor(const RTActorId& id)
{
    return dynamic_cast<T*>(id.actor());
}

} // namespace capsuletest
