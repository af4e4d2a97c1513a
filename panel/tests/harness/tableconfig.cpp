// A configuration client without a service.
#include "tableconfig.h"

#include <set>

namespace panelharness {

TableConfig::TableConfig()
{
    CreateDescriptors();
}

void TableConfig::setValue(eParam_t id, uint32_t value)
{
    std::lock_guard lock(_mutex);
    _values[id] = value;
}

void TableConfig::setText(eParam_t id, std::string text)
{
    std::lock_guard lock(_mutex);
    _texts[id] = std::move(text);
}

void TableConfig::remap(eParam_t id, eParam_t to)
{
    std::lock_guard lock(_mutex);
    // Mapping an id to itself drops its entry, so _remapped holds real redirections only.
    if (id == to)
        _remapped.erase(id);
    else
        _remapped[id] = to;
}

std::vector<TableConfig::Write> TableConfig::writes() const
{
    std::lock_guard lock(_mutex);
    return _writes;
}

void TableConfig::clearWrites()
{
    std::lock_guard lock(_mutex);
    _writes.clear();
}

bool TableConfig::SetUInt32(eParam_t id, unsigned int value)
{
    // Table and record change under one lock, so concurrent writes are recorded in the order in
    // which they took effect. An id without a descriptor is accepted too.
    std::lock_guard lock(_mutex);
    _values[id] = value;
    _writes.push_back({id, false, value, {}});
    return true;
}

unsigned int TableConfig::GetUInt32(eParam_t id)
{
    unsigned int value = 0;
    // The overload takes the lock; holding it here as well would lock a non-recursive mutex twice.
    // An unknown id reads as 0, just like a stored 0.
    GetUInt32(id, value);
    return value;
}

bool TableConfig::GetUInt32(eParam_t id, unsigned int& value)
{
    std::lock_guard lock(_mutex);
    if (const auto it = _values.find(id); it != _values.end()) {
        value = it->second;
        return true;
    }
    // GetParamDescriptor would lock _mutex again and follow remap(). The value is written even
    // when the result is false.
    const ParamDescriptor* descriptor = GetDescriptor(id);
    value = descriptor ? descriptor->GetDefault() : 0;
    return descriptor != nullptr;
}

bool TableConfig::SetString(eParam_t id, const std::string& value)
{
    std::lock_guard lock(_mutex);
    _texts[id] = value;
    _writes.push_back({id, true, 0, value});
    return true;
}

bool TableConfig::GetString(eParam_t id, std::string& value)
{
    std::lock_guard lock(_mutex);
    if (const auto it = _texts.find(id); it != _texts.end()) {
        value = it->second;
        return true;
    }
    const ParamDescriptor* descriptor = GetDescriptor(id);
    value = descriptor ? descriptor->GetDefaultString() : std::string();
    return descriptor != nullptr;
}

bool TableConfig::SetData(eParam_t id, const std::string& bytes)
{
    // Bytes share the text table, so they also read back through GetString and are recorded with
    // text set to true.
    return SetString(id, bytes);
}

bool TableConfig::GetData(eParam_t id, std::string& bytes)
{
    return GetString(id, bytes);
}

ParamDescriptor* TableConfig::GetParamDescriptor(eParam_t id)
{
    std::lock_guard lock(_mutex);
    const auto it = _remapped.find(id);
    // One step only: with 1 mapped to 2 and 2 to 3, id 1 gives the descriptor of 2.
    return GetDescriptor(it == _remapped.end() ? id : it->second);
}

ParamDescriptor* TableConfig::GetParamDescriptor(const std::string& name)
{
    return GetDescriptor(name);
}

std::vector<eParam_t> TableConfig::GetParamIDs()
{
    std::lock_guard lock(_mutex);
    // An id can hold both a number and a text; the set lists it once. Numbers under 9 and 5 with
    // texts under 5 and 2 give 2, 5, 9.
    std::set<eParam_t> ids;
    for (const auto& [id, value] : _values)
        ids.insert(id);
    for (const auto& [id, text] : _texts)
        ids.insert(id);
    return {ids.begin(), ids.end()};
}

} // namespace panelharness
