// Test support for the look library.
#include "lookfixtures.h"

#include "display_tavin.h"
#include "paramdatabase.h"
#include "paramstore/cparam_zpx.h"
#include "paramstore/paramstore.h"
#include "ramtex/ramtexsim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

namespace looktest {

// Logs the write as well as storing it, so a test can check order and repeats. Tests that fill
// `numbers` directly leave the log untouched.
bool MemoryConfig::SetUInt32(eParam_t id, unsigned value)
{
    numbers[id] = value;
    numberWrites.emplace_back(id, value);
    return true;
}

// Looks the id up with find, because operator[] would add an entry for an id that was merely read.
unsigned MemoryConfig::GetUInt32(eParam_t id)
{
    ++reads;
    auto it = numbers.find(id);
    return it == numbers.end() ? 0 : it->second;
}

// Goes through the one-argument overload, so this read counts in `reads` too. An unset id also
// reports success, with value 0.
bool MemoryConfig::GetUInt32(eParam_t id, unsigned& value)
{
    value = GetUInt32(id);
    return true;
}

bool MemoryConfig::SetString(eParam_t id, const std::string& value)
{
    texts[id] = value;
    return true;
}

// An unset id overwrites the caller's string with "" and still returns true, so the result does
// not tell unset from empty.
bool MemoryConfig::GetString(eParam_t id, std::string& value)
{
    auto it = texts.find(id);
    value = it == texts.end() ? std::string() : it->second;
    return true;
}

bool MemoryConfig::SetData(eParam_t id, const std::string& bytes)
{
    data[id] = bytes;
    return true;
}

bool MemoryConfig::GetData(eParam_t id, std::string& bytes)
{
    auto it = data.find(id);
    bytes = it == data.end() ? std::string() : it->second;
    return true;
}

// The order matters: a forgotten id gives null even if the test described it earlier, and the
// test's own descriptor hides the database's. The map keeps ownership of what it returns.
ParamDescriptor* MemoryConfig::GetParamDescriptor(eParam_t id)
{
    if (_missing.count(id))
        return nullptr;
    auto it = _own.find(id);
    return it != _own.end() ? it->second.get() : GetDescriptor(id);
}

void MemoryConfig::describe(eParam_t id, uint32_t type, uint32_t min, uint32_t max, uint32_t fallback,
    std::vector<Entry> entries, std::vector<std::string> attributes)
{
    paramstore::ParamInfo info;
    info.id = id;
    info.name = "Test" + std::to_string(id);
    info.display = info.name;
    info.type = type;
    info.kind = paramstore::ValueKind::Int;
    info.min = min;
    info.max = max;
    info.defaultInt = fallback;
    for (const Entry& e : entries)
        info.values.push_back({e.value, e.text, e.alt, {}});
    info.attributes = std::move(attributes);
    // Destroys the descriptor set earlier for this id, so a pointer fetched before is no longer
    // valid.
    _own[id].reset(NewParamDescriptor(info));
    // Undoes an earlier forget(), which would otherwise still hide the new descriptor.
    _missing.erase(id);
}

void MemoryConfig::describeText(eParam_t id, const std::string& fallback, std::vector<std::string> attributes)
{
    paramstore::ParamInfo info;
    info.id = id;
    info.name = "Test" + std::to_string(id);
    info.display = info.name;
    info.type = 12;
    info.kind = paramstore::ValueKind::String;
    info.defaultText = fallback;
    info.maxLength = 255;
    info.attributes = std::move(attributes);
    _own[id].reset(NewParamDescriptor(info));
    _missing.erase(id);
}

ConfigAccess::ConfigAccess(Config* config)
{
    CParam_ZPX::_pConfigAccess = config;
}

ConfigAccess::~ConfigAccess()
{
    // Sets null and does not restore an earlier pointer, so two of these objects must not be
    // nested.
    CParam_ZPX::_pConfigAccess = nullptr;
}

ShmPrefix::ShmPrefix()
{
    static std::atomic<int> count {0};
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for objects within one process.
    _prefix = "panellook_" + std::to_string(getpid()) + "_" + std::to_string(++count) + "_";
    if (const char* previous = std::getenv("MOX_SHM_PREFIX")) {
        _hadPrevious = true;
        // Copied because the setenv below may invalidate the pointer that getenv returned.
        _previous = previous;
    }
    setenv("MOX_SHM_PREFIX", _prefix.c_str(), 1);
}

ShmPrefix::~ShmPrefix()
{
    // Directory entries carry no leading slash, while shm_unlink takes the name with one.
    for (const std::string& name : shmObjectsStartingWith(_prefix))
        shm_unlink(("/" + name).c_str());
    if (_hadPrevious)
        setenv("MOX_SHM_PREFIX", _previous.c_str(), 1);
    else
        unsetenv("MOX_SHM_PREFIX");
}

std::string ShmPrefix::name(const std::string& name) const
{
    // Drops one leading slash first, so "/frames" and "frames" give the same name.
    return "/" + _prefix + (!name.empty() && name[0] == '/' ? name.substr(1) : name);
}

void resetLcd()
{
    using zel::ui::look::tavin::_rPanelDisplay;
    _rPanelDisplay.SetInverseVideoFlag(false);
    _rPanelDisplay.Init();
    zel::ui::look::tavin::InitializeGraphicsWindow();
}

std::string windowText(int vp)
{
    return ramtexsim::viewport(vp).text;
}

std::vector<std::string> cutWindows()
{
    std::vector<std::string> out;
    for (const ramtexsim::Viewport& v : ramtexsim::viewportsInUse())
        if (v.clipped)
            out.push_back(
                "window " + std::to_string(v.number) + " \"" + ramtexsim::cp437ToUtf8(v.text) + "\"");
    return out;
}

std::vector<std::string> shmObjectsStartingWith(const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // A name shorter than the prefix compares unequal, so no length check is needed.
            if (name.compare(0, prefix.size(), prefix) == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

} // namespace looktest
