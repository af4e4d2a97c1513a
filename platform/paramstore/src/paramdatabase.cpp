// Loading and checking the parameter database.
#include "paramdatabase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cjson/cJSON.h>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace paramstore {

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Builds the parameter database from JSON text and answers lookups in it. load() reads the
// parameters first, through parseParam(), then the bases and groups, and last checks that
// relations and groups name known ids; this late check lets a relation point to a parameter
// further down. The first bad entry stops the load with a message in error. Integer values are
// held as 32-bit patterns, so code that compares them must take signedness into account, as
// ParamInfo::inRange() does.
bool jsonNumber(const cJSON* item, int64_t lo, int64_t hi, int64_t& out)
{
    if (!cJSON_IsNumber(item))
        return false;
    double d = item->valuedouble;
    // cJSON gives numbers as doubles, so 5.0 passes and 5.5 does not. The range is tested before
    // the cast, which is undefined for a value that does not fit.
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
        return false;
    out = static_cast<int64_t>(d);
    return true;
}

// Ids must be JSON strings such as "0x10"; a plain number is refused.
bool jsonId(const cJSON* item, uint32_t& id)
{
    return cJSON_IsString(item) && parseParamId(item->valuestring, id);
}

// A missing key, a value of another type and an empty string all give an empty result.
std::string jsonText(const cJSON* obj, const char* key)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(item) ? std::string(item->valuestring) : std::string();
}

// A missing key, 1 and "true" all count as false.
bool jsonBool(const cJSON* obj, const char* key) { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(obj, key)); }

// Bounds as written in the file: signed types may be negative, others are 0..0xffffffff.
bool jsonBound(const cJSON* item, bool isSigned, uint32_t& out)
{
    int64_t v = 0;
    if (!jsonNumber(item, isSigned ? INT32_MIN : 0, isSigned ? INT32_MAX : UINT32_MAX, v))
        return false;
    // A signed -1 is stored as 0xffffffff.
    out = static_cast<uint32_t>(v);
    return true;
}

bool parseParam(const cJSON* p, ParamInfo& info, std::string& error)
{
    // parseParamId() accepts 0, but a parameter may not have it as its id.
    if (!jsonId(cJSON_GetObjectItemCaseSensitive(p, "id"), info.id) || info.id == 0) {
        error = "parameter without a valid id";
        return false;
    }
    info.name = jsonText(p, "name");
    info.display = jsonText(p, "display");
    if (info.display.empty())
        info.display = info.name;
    char idText[16];
    // The id stands in for the name in the message about an entry that has none.
    std::snprintf(idText, sizeof idText, "0x%08x", info.id);
    if (info.name.empty()) {
        error = std::string(idText) + ": no name";
        return false;
    }
    int64_t type = 0;
    if (!jsonNumber(cJSON_GetObjectItemCaseSensitive(p, "type"), 1, 12, type)) {
        error = info.name + ": type must be 1..12";
        return false;
    }
    info.type = static_cast<uint32_t>(type);
    std::string kind = jsonText(p, "kind");
    if (kind == "int")
        info.kind = ValueKind::Int;
    else if (kind == "string")
        info.kind = ValueKind::String;
    else if (kind == "data")
        info.kind = ValueKind::Data;
    else {
        error = info.name + ": kind must be int, string or data";
        return false;
    }
    info.isVolatile = jsonBool(p, "volatile");
    info.chosen = jsonBool(p, "chosen");
    info.chosenName = jsonBool(p, "chosen_name");

    if (info.kind == ValueKind::Int) {
        bool s = info.isSigned();
        if (!jsonBound(cJSON_GetObjectItemCaseSensitive(p, "min"), s, info.min)
            || !jsonBound(cJSON_GetObjectItemCaseSensitive(p, "max"), s, info.max)
            || !jsonBound(cJSON_GetObjectItemCaseSensitive(p, "default"), s, info.defaultInt)) {
            error = info.name + ": min, max and default must be 32-bit integers";
            return false;
        }
        // The signed comparison matters: a min of -10 is held as 0xfffffff6 and would exceed a max
        // of 10 if compared unsigned. inRange() needs kind, min and max already set.
        bool ordered = s ? static_cast<int32_t>(info.min) <= static_cast<int32_t>(info.max) : info.min <= info.max;
        if (!ordered || !info.inRange(info.defaultInt)) {
            error = info.name + ": default outside min..max";
            return false;
        }
        const cJSON* entry = nullptr;
        // A missing list is null and the loop then runs no times; the same holds for attributes
        // and relations.
        cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(p, "values"))
        {
            EnumEntry e;
            if (!jsonBound(cJSON_GetObjectItemCaseSensitive(entry, "value"), s, e.value) || !info.inRange(e.value)) {
                error = info.name + ": enumeration value outside min..max";
                return false;
            }
            e.text = jsonText(entry, "text");
            e.alt = jsonText(entry, "alt");
            e.help = jsonText(entry, "help");
            info.values.push_back(std::move(e));
        }
    } else {
        int64_t maxLength = 0;
        if (!jsonNumber(cJSON_GetObjectItemCaseSensitive(p, "max_length"), 0, kMaxValueBytes, maxLength)) {
            error = info.name + ": max_length must be 0.." + std::to_string(kMaxValueBytes);
            return false;
        }
        info.maxLength = static_cast<uint32_t>(maxLength);
        // A missing default becomes the empty string, which fits even a max_length of 0. Length is
        // counted in bytes, not characters.
        info.defaultText = jsonText(p, "default");
        if (info.defaultText.size() > info.maxLength) {
            error = info.name + ": default longer than max_length";
            return false;
        }
    }

    const cJSON* attr = nullptr;
    cJSON_ArrayForEach(attr, cJSON_GetObjectItemCaseSensitive(p, "attributes"))
    {
        if (!cJSON_IsString(attr) || !*attr->valuestring) {
            error = info.name + ": attributes must be names";
            return false;
        }
        info.attributes.emplace_back(attr->valuestring);
    }
    const cJSON* rel = nullptr;
    cJSON_ArrayForEach(rel, cJSON_GetObjectItemCaseSensitive(p, "relations"))
    {
        // The keys of the relations object name the lists. A key with no entries still gets an
        // empty list, and a repeated key adds to the list already there.
        std::vector<RelationEntry>& list = info.relations[rel->string ? rel->string : ""];
        const cJSON* r = nullptr;
        cJSON_ArrayForEach(r, rel)
        {
            RelationEntry e;
            int64_t value = 0;
            // The range spans signed and unsigned values, as signedness is not looked at here: -1
            // and 4294967295 are both stored as 0xffffffff.
            if (!jsonId(cJSON_GetObjectItemCaseSensitive(r, "id"), e.id)
                || !jsonNumber(cJSON_GetObjectItemCaseSensitive(r, "value"), INT32_MIN, UINT32_MAX, value)) {
                error = info.name + ": relation needs an id and a value";
                return false;
            }
            e.value = static_cast<uint32_t>(value);
            list.push_back(e);
        }
    }
    return true;
}

// Appends to groups; a missing list adds none and is no error. Parameter ids are checked here for
// their form, and in load() for their existence.
bool parseGroups(const cJSON* list, std::vector<ParamGroup>& groups, std::string& error)
{
    const cJSON* g = nullptr;
    cJSON_ArrayForEach(g, list)
    {
        ParamGroup group;
        int64_t id = 0;
        if (!jsonNumber(cJSON_GetObjectItemCaseSensitive(g, "id"), 0, INT32_MAX, id)) {
            error = "group without a valid id";
            return false;
        }
        group.id = static_cast<int>(id);
        group.name = jsonText(g, "name");
        const cJSON* p = nullptr;
        cJSON_ArrayForEach(p, cJSON_GetObjectItemCaseSensitive(g, "params"))
        {
            uint32_t pid = 0;
            if (!jsonId(p, pid)) {
                error = "group " + group.name + ": bad parameter id";
                return false;
            }
            group.params.push_back(pid);
        }
        groups.push_back(std::move(group));
    }
    return true;
}

} // namespace

// Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10. Signs and leading spaces
// are refused up front because strtoull() takes them and would turn "-1" into a huge value; empty
// text would otherwise come out as 0. On failure id is left as it was.
bool parseParamId(const std::string& text, uint32_t& id)
{
    if (text.empty() || text.size() > 12 || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(v);
    return true;
}

// Both bounds are inclusive. With a signed range of -10..10, 0xffffffff counts as -1 and is in
// range. String and data parameters have no range, hence false.
bool ParamInfo::inRange(uint32_t v) const
{
    if (kind != ValueKind::Int)
        return false;
    if (isSigned())
        return static_cast<int32_t>(v) >= static_cast<int32_t>(min) && static_cast<int32_t>(v) <= static_cast<int32_t>(max);
    return v >= min && v <= max;
}

bool ParamInfo::hasAttribute(const std::string& a) const
{
    return std::find(attributes.begin(), attributes.end(), a) != attributes.end();
}

bool ParamDatabase::load(const std::string& json, std::string& error)
{
    *this = ParamDatabase();
    JsonPtr root(cJSON_ParseWithLength(json.data(), json.size()), cJSON_Delete);
    if (!root) {
        error = "not valid JSON";
        return false;
    }
    const cJSON* p = nullptr;
    cJSON_ArrayForEach(p, cJSON_GetObjectItemCaseSensitive(root.get(), "params"))
    {
        ParamInfo info;
        if (!parseParam(p, info, error))
            return false;
        if (_byId.count(info.id) || _byName.count(info.name)) {
            error = info.name + ": id or name used twice";
            return false;
        }
        // The maps hold positions, not pointers, because _params may move its elements as it grows
        // and a copied database must refer to its own entries. size() is the new entry's position
        // only until the push_back().
        _byId[info.id] = _params.size();
        _byName[info.name] = _params.size();
        _params.push_back(std::move(info));
    }
    if (_params.empty()) {
        error = "no parameters";
        return false;
    }
    const cJSON* b = nullptr;
    cJSON_ArrayForEach(b, cJSON_GetObjectItemCaseSensitive(root.get(), "bases"))
    {
        ParamBase base;
        base.name = jsonText(b, "name");
        // Bases are read after the parameters because a base may not share a parameter's name,
        // which needs a full _byName.
        if (base.name.empty() || !jsonId(cJSON_GetObjectItemCaseSensitive(b, "id"), base.id) || _byName.count(base.name)) {
            error = "bad base entry " + base.name;
            return false;
        }
        _bases.push_back(base);
    }
    // Without a groups object this is null, and both parseGroups() calls then add nothing.
    const cJSON* groups = cJSON_GetObjectItemCaseSensitive(root.get(), "groups");
    if (!parseGroups(cJSON_GetObjectItemCaseSensitive(groups, "config"), _configGroups, error)
        || !parseGroups(cJSON_GetObjectItemCaseSensitive(groups, "media"), _mediaGroups, error))
        return false;

    // Every id that a relation or a group names must be a parameter.
    for (const ParamInfo& info : _params)
        for (const auto& [name, list] : info.relations)
            for (const RelationEntry& r : list)
                if (!find(r.id)) {
                    error = info.name + ": relation " + name + " names an unknown id";
                    return false;
                }
    for (const auto* groupList : {&_configGroups, &_mediaGroups})
        for (const ParamGroup& g : *groupList)
            for (uint32_t id : g.params)
                if (!find(id)) {
                    error = "group " + g.name + " names an unknown id";
                    return false;
                }
    return true;
}

// The returned pointer stays valid until the database is loaded again, assigned to or destroyed.
const ParamInfo* ParamDatabase::find(uint32_t id) const
{
    auto it = _byId.find(id);
    return it == _byId.end() ? nullptr : &_params[it->second];
}

const ParamInfo* ParamDatabase::findByName(const std::string& name) const
{
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : &_params[it->second];
}

// Configuration groups are searched first, so they win when a media group has the same id; within
// a list the first match counts.
const ParamGroup* ParamDatabase::findGroup(int id) const
{
    for (const auto* groupList : {&_configGroups, &_mediaGroups})
        for (const ParamGroup& g : *groupList)
            if (g.id == id)
                return &g;
    return nullptr;
}

} // namespace paramstore
