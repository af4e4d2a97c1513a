// Test support for the look library: an in-memory configuration with descriptors of the test's own,
// the process-wide configuration pointer, and private shared-memory names.
#pragma once

#include "paramstore/config.h"
#include "paramstore/paramdescriptor.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace looktest {

// Table rows print as their name (a using-declaration in the test's namespace lets GoogleTest find it).
template <class Row>
requires requires(const Row& row)
{
    {
        row.name
        } -> std::convertible_to<const char*>;
}
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

struct Entry
{
    uint32_t value;
    std::string text;
    std::string alt;
};

// Keeps values in memory: unset integers read 0, unset texts and data "". Descriptors come from the
// compiled-in database unless the test gives its own or removes one.
class MemoryConfig : public Config
{
public:
    MemoryConfig() = default;

    bool SetUInt32(eParam_t id, unsigned value) override;
    unsigned GetUInt32(eParam_t id) override;
    bool GetUInt32(eParam_t id, unsigned& value) override;
    bool SetString(eParam_t id, const std::string& value) override;
    bool GetString(eParam_t id, std::string& value) override;
    bool SetData(eParam_t id, const std::string& bytes) override;
    bool GetData(eParam_t id, std::string& bytes) override;
    ParamDescriptor* GetParamDescriptor(eParam_t id) override;
    using Config::GetParamDescriptor;

    // An integer descriptor of the given type code, range, default, entries and attributes, named (and
    // shown as) "Test" and the id in decimal.
    void describe(eParam_t id, uint32_t type, uint32_t min, uint32_t max, uint32_t fallback,
        std::vector<Entry> entries = {}, std::vector<std::string> attributes = {});
    // A text descriptor (type 12) with its default text and attributes.
    void describeText(eParam_t id, const std::string& fallback, std::vector<std::string> attributes = {});
    void forget(eParam_t id) { _missing.insert(id); }

    std::map<eParam_t, unsigned> numbers;
    std::map<eParam_t, std::string> texts;
    std::map<eParam_t, std::string> data;
    std::vector<std::pair<eParam_t, unsigned>> numberWrites; // in order
    int reads = 0; // integer reads

private:
    std::map<eParam_t, std::unique_ptr<ParamDescriptor>> _own;
    std::set<eParam_t> _missing;
};

// Makes `config` the models' process-wide configuration (CParam_ZPX::_pConfigAccess) while it lives.
class ConfigAccess
{
public:
    explicit ConfigAccess(Config* config);
    ~ConfigAccess();
};

// A MOX_SHM_PREFIX of this test's own while the object lives; every shared-memory object (and named
// semaphore) whose name starts with it is removed at the end.
class ShmPrefix
{
public:
    ShmPrefix();
    ~ShmPrefix();
    const std::string& prefix() const { return _prefix; }
    // The name the panel and the recorder use for `name` under this prefix.
    std::string name(const std::string& name) const;

private:
    std::string _prefix;
    std::string _previous;
    bool _hadPrevious = false;
};

// The LCD as the panel program leaves it at start: initialised, the start-up layout drawn.
void resetLcd();
// What LCD window `vp` shows (code page 437 bytes written since it was last cleared).
std::string windowText(int vp);

// The LCD windows in use whose text runs past their edge, each as "window N \"text\"".
std::vector<std::string> cutWindows();

// Everything in /dev/shm whose name starts with `prefix`.
std::vector<std::string> shmObjectsStartingWith(const std::string& prefix);

} // namespace looktest
