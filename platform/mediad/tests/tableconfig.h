// The configuration service as a table, for tests and fuzzers of what reads and writes settings: unset
// parameters read as their defaults; every write is recorded.
#pragma once

#include "paramstore/paramstore.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace mediadtest {

class TableConfig : public Config
{
public:
    bool SetUInt32(eParam_t id, unsigned value) override
    {
        // Recorded even when the value does not change, so tests can spot needless writes.
        writes.push_back(id);
        numbers[id] = value;
        return true;
    }
    bool GetUInt32(eParam_t id, unsigned& value) override
    {
        // Looks before indexing, because operator[] would add a zero entry that hides the default
        // from then on.
        value = numbers.count(id) ? numbers[id] : GetDescriptor(id)->GetDefault();
        // The value is filled in even when the read is reported as failed.
        return !unreadable.count(id);
    }
    unsigned GetUInt32(eParam_t id) override
    {
        unsigned value = 0;
        GetUInt32(id, value);
        return value;
    }
    bool SetString(eParam_t id, const std::string& value) override
    {
        writes.push_back(id);
        texts[id] = value;
        return true;
    }
    bool GetString(eParam_t id, std::string& value) override
    {
        value = texts.count(id) ? texts[id] : GetDescriptor(id)->GetDefaultString();
        return !unreadable.count(id);
    }
    // Data shares the `texts` map with strings, and going through SetString records the write
    // once.
    bool SetData(eParam_t id, const std::string& bytes) override { return SetString(id, bytes); }
    bool GetData(eParam_t id, std::string& bytes) override { return GetString(id, bytes); }
    int GetLastStatus() const override { return 0; }

    // Public so that a test can set up values directly, without an entry in `writes`.
    std::map<eParam_t, unsigned> numbers;
    std::map<eParam_t, std::string> texts;
    std::set<eParam_t> unreadable;
    std::vector<eParam_t> writes;
};

} // namespace mediadtest
