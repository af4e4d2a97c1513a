// The parameter database: every parameter the service knows, its descriptor data and the menu groups.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace paramstore {

// Longest text or data value: an event carrying it must fit one UDP datagram.
constexpr int kMaxValueBytes = 60000;

enum class ValueKind : uint8_t { Int = 1, String = 2, Data = 3 };

struct EnumEntry
{
    uint32_t value = 0;
    std::string text;
    std::string alt;
    std::string help;
};

struct RelationEntry
{
    uint32_t id = 0;
    uint32_t value = 0;
};

struct ParamInfo
{
    uint32_t id = 0;
    std::string name;
    std::string display;
    uint32_t type = 0;
    ValueKind kind = ValueKind::Int;
    // Integer parameters: bounds and default as 32-bit patterns; signed types compare as int32.
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t defaultInt = 0;
    // Text and data parameters: the default and the longest value accepted.
    std::string defaultText;
    uint32_t maxLength = 0;
    std::vector<EnumEntry> values;
    std::vector<std::string> attributes;
    std::map<std::string, std::vector<RelationEntry>> relations;
    bool isVolatile = false; // not kept across restarts of the service
    bool chosen = false;
    bool chosenName = false;

    bool isSigned() const { return type == 4 || type == 6 || type == 11; }
    bool inRange(uint32_t v) const;
    bool hasAttribute(const std::string& a) const;
};

// A named id without a parameter of its own: the first of a numbered family (id + n * step).
struct ParamBase
{
    std::string name;
    uint32_t id = 0;
};

struct ParamGroup
{
    int id = 0;
    std::string name;
    std::vector<uint32_t> params;
};

class ParamDatabase
{
public:
    // Parses and checks the JSON text; on failure returns false with a message in error.
    bool load(const std::string& json, std::string& error);

    const std::vector<ParamInfo>& params() const { return _params; }
    const std::vector<ParamBase>& bases() const { return _bases; }
    const std::vector<ParamGroup>& configGroups() const { return _configGroups; }
    const std::vector<ParamGroup>& mediaGroups() const { return _mediaGroups; }

    const ParamInfo* find(uint32_t id) const;
    const ParamInfo* findByName(const std::string& name) const;
    const ParamGroup* findGroup(int id) const;

private:
    std::vector<ParamInfo> _params;
    std::vector<ParamBase> _bases;
    std::vector<ParamGroup> _configGroups;
    std::vector<ParamGroup> _mediaGroups;
    std::unordered_map<uint32_t, size_t> _byId;
    std::unordered_map<std::string, size_t> _byName;
};

// The database compiled into the library from params.json.
const ParamDatabase& builtInDatabase();

// "0x7d01000a" or a decimal number; false when the text is neither or does not fit 32 bits.
bool parseParamId(const std::string& text, uint32_t& id);

} // namespace paramstore
