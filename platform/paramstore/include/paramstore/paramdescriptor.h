// What the configuration knows of one parameter: name, type code, range, default, enumeration texts,
// named attributes and relations to other parameters.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "paramstore/enumvaluedescriptor.h"
#include "paramstore/paramtypes.h"

namespace paramstore {
struct ParamInfo;
}

// Descriptors belong to the library: one per parameter and process, never freed by callers, shared by
// GetDescriptor() and Config::GetParamDescriptor(). Attribute changes (AddAttribute, RemoveAttribute)
// are therefore seen by every later reader in the process; they stay in this process.
// Integer parameters are EnumDescriptor, text parameters StringDescriptor and byte parameters
// (alarms, data files) DataDescriptor.
class ParamDescriptor
{
public:
    struct Relation
    {
        eParam_t id;
        uint32_t value;
    };

    virtual ~ParamDescriptor();

    eParam_t GetID() const { return _id; }
    eParamType_t GetType() const { return _type; }
    const std::string& GetName() const { return _name; }
    const std::string& GetDisplayName() const { return _displayName; }

    bool HasAttribute(const std::string& name) const;
    void AddAttribute(const std::string& name);
    void RemoveAttribute(const std::string& name);
    std::vector<std::string> GetAttributes() const;

    // The relation list of that name ("disabled_by", "enabled_by"); empty when there is none.
    std::vector<Relation> GetRelations(const std::string& name) const;

    // Range and default as 32-bit patterns (a signed parameter's -1 is 0xffffffff); 0 for text and data.
    uint32_t GetMin() const { return _min; }
    uint32_t GetMax() const { return _max; }
    uint32_t GetDefault() const { return _default; }
    // The default of a text parameter; empty for others.
    const std::string& GetDefaultString() const { return _defaultString; }
    // Longest text or data value the service accepts; 0 for integers.
    uint32_t GetMaxLength() const { return _maxLength; }

    // Enumeration entries in the database's order; empty for parameters without a value list.
    const std::vector<EnumValueDescriptor>& GetEnumValues() const { return _values; }
    std::map<uint32_t, EnumValueDescriptor> GetEnumValueMap() const;
    // The entry of a value; for a value not in the list, an entry of that value whose texts are the
    // number in decimal.
    EnumValueDescriptor GetEnumValue(uint32_t value) const;
    // GetEnumValue(value).GetText().
    std::string GetEnumText(uint32_t value) const;

    // True when the integer is inside the range (signed types compare as signed).
    bool IsInRange(uint32_t value) const;
    bool IsSigned() const { return _type == eCParam_Signed || _type == eCParam_Signed_Display || _type == eCParam_Signed_Double; }
    // A setting the service keeps across its restarts (not run-time status, commands or actions).
    bool IsKept() const { return _kept; }

protected:
    explicit ParamDescriptor(const paramstore::ParamInfo& info);

private:
    eParam_t _id;
    eParamType_t _type;
    std::string _name;
    std::string _displayName;
    uint32_t _min = 0;
    uint32_t _max = 0;
    uint32_t _default = 0;
    std::string _defaultString;
    uint32_t _maxLength = 0;
    bool _kept = true;
    std::vector<EnumValueDescriptor> _values;
    std::map<std::string, std::vector<Relation>> _relations;
    mutable std::mutex _attributeMutex;
    std::set<std::string> _attributes;
};

// Builds the descriptor of the right class for a database entry.
ParamDescriptor* NewParamDescriptor(const paramstore::ParamInfo& info);
