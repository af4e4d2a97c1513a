// Descriptors built from the parameter database.
#include "paramstore/paramdescriptor.h"

#include <algorithm>

#include "paramdatabase.h"
#include "paramstore/datadescriptor.h"
#include "paramstore/enumdescriptor.h"
#include "paramstore/stringdescriptor.h"

// Takes over the id, type, bounds and defaults as they stand, but turns volatility round: _kept is
// true unless the database marks the parameter volatile.
ParamDescriptor::ParamDescriptor(const paramstore::ParamInfo& info)
    : _id(static_cast<eParam_t>(info.id)), _type(static_cast<eParamType_t>(info.type)), _name(info.name),
      _displayName(info.display), _min(info.min), _max(info.max), _default(info.defaultInt), _defaultString(info.defaultText),
      _maxLength(info.maxLength), _kept(!info.isVolatile), _attributes(info.attributes.begin(), info.attributes.end())
{
    // Keeps the database order, which decides the winner in GetEnumValue when two entries share a
    // value.
    for (const paramstore::EnumEntry& e : info.values)
        _values.emplace_back(e.value, e.text, e.alt, e.help);
    for (const auto& [name, list] : info.relations)
        for (const paramstore::RelationEntry& r : list)
            _relations[name].push_back(Relation{static_cast<eParam_t>(r.id), r.value});
}

ParamDescriptor::~ParamDescriptor() = default;

bool ParamDescriptor::HasAttribute(const std::string& name) const
{
    // Attributes can change after construction, so each access to the set takes this lock. The
    // enum values and relations are filled in the constructor and read here without one.
    std::lock_guard<std::mutex> lock(_attributeMutex);
    return _attributes.count(name) != 0;
}

void ParamDescriptor::AddAttribute(const std::string& name)
{
    std::lock_guard<std::mutex> lock(_attributeMutex);
    _attributes.insert(name);
}

void ParamDescriptor::RemoveAttribute(const std::string& name)
{
    std::lock_guard<std::mutex> lock(_attributeMutex);
    _attributes.erase(name);
}

std::vector<std::string> ParamDescriptor::GetAttributes() const
{
    // Returns a copy made under the lock, so a caller can walk the list while another thread adds
    // or removes attributes.
    std::lock_guard<std::mutex> lock(_attributeMutex);
    return {_attributes.begin(), _attributes.end()};
}

std::vector<ParamDescriptor::Relation> ParamDescriptor::GetRelations(const std::string& name) const
{
    // Looks up with find because operator[] would insert an empty list for an unknown name and
    // can't be used in a const method.
    auto it = _relations.find(name);
    return it == _relations.end() ? std::vector<Relation>() : it->second;
}

std::map<uint32_t, EnumValueDescriptor> ParamDescriptor::GetEnumValueMap() const
{
    std::map<uint32_t, EnumValueDescriptor> map;
    // On a repeated value emplace keeps the first entry, the same one GetEnumValue returns. Keys
    // sort as unsigned, so a signed -1 comes last, as 4294967295.
    for (const EnumValueDescriptor& e : _values)
        map.emplace(e.GetValue(), e);
    return map;
}

EnumValueDescriptor ParamDescriptor::GetEnumValue(uint32_t value) const
{
    auto it = std::find_if(_values.begin(), _values.end(), [value](const EnumValueDescriptor& e) { return e.GetValue() == value; });
    if (it != _values.end())
        return *it;
    // A value with no entry still gets a descriptor, with its number as the text: 0xffffffff reads
    // "-1" for a signed type and "4294967295" otherwise.
    std::string number = IsSigned() ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
    return EnumValueDescriptor(value, number);
}

std::string ParamDescriptor::GetEnumText(uint32_t value) const { return GetEnumValue(value).GetText(); }

bool ParamDescriptor::IsInRange(uint32_t value) const
{
    // Both bounds are inclusive. With bounds -10 and 10, the pattern of -5 (0xfffffffb) passes as
    // signed; compared unsigned, the minimum 0xfffffff6 would exceed the maximum and nothing would
    // pass.
    if (IsSigned())
        return static_cast<int32_t>(value) >= static_cast<int32_t>(_min) && static_cast<int32_t>(value) <= static_cast<int32_t>(_max);
    return value >= _min && value <= _max;
}

// The caller owns the result; buildTable hands it to a unique_ptr. A kind outside the three
// enumerators gives null.
ParamDescriptor* NewParamDescriptor(const paramstore::ParamInfo& info)
{
    switch (info.kind) {
    case paramstore::ValueKind::Int:
        return new EnumDescriptor(info);
    case paramstore::ValueKind::String:
        return new StringDescriptor(info);
    case paramstore::ValueKind::Data:
        return new DataDescriptor(info);
    }
    return nullptr;
}
