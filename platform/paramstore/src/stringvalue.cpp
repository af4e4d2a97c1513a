// Pooled text values.
#include "paramstore/stringvalue.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

// Equal id, type and text yield the same pointer. The pool owns the value and never erases it, so
// callers must not delete it.
StringValue* StringValue::Create(eParam_t id, eParamType_t type, std::string text)
{
    static std::mutex mutex;
    static std::map<std::tuple<uint32_t, uint32_t, std::string>, std::unique_ptr<StringValue>> pool;
    std::lock_guard<std::mutex> lock(mutex);
    // The key copies text before the move below empties it.
    auto key = std::make_tuple(static_cast<uint32_t>(id), static_cast<uint32_t>(type), text);
    auto it = pool.find(key);
    if (it == pool.end())
        it = pool.emplace(key, std::unique_ptr<StringValue>(new StringValue(id, type, std::move(text)))).first;
    return it->second.get();
}
