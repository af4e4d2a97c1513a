// The process-wide descriptor table, service URIs and menu groups.
#include "paramstore/paramstore.h"

#include <map>
#include <memory>
#include <mutex>

#include "paramdatabase.h"
#include "serviceaddress.h"

namespace {

// The id map owns the descriptors; the name map holds plain pointers to the same objects, so an
// entry dropped from byId must leave byName too.
struct DescriptorTable
{
    std::map<uint32_t, std::unique_ptr<ParamDescriptor>> byId;
    std::map<std::string, ParamDescriptor*> byName;
};

DescriptorTable& table()
{
    // A local static is constructed on first use, so a lookup made during another file's static
    // initialization still finds a constructed table.
    static DescriptorTable t;
    return t;
}

std::once_flag tableBuilt;

// Runs under call_once and so takes no lock. Later lookups only read the maps, which is why they
// need none either; changing the maps after this point would break that.
void buildTable()
{
    DescriptorTable& t = table();
    for (const paramstore::ParamInfo& info : paramstore::builtInDatabase().params()) {
        ParamDescriptor* d = NewParamDescriptor(info);
        t.byName[info.name] = d;
        t.byId[info.id].reset(d);
    }
}

std::vector<int> groupIds(const std::vector<paramstore::ParamGroup>& groups)
{
    std::vector<int> ids;
    for (const paramstore::ParamGroup& g : groups)
        ids.push_back(g.id);
    return ids;
}

} // namespace

// Threads arriving during the build wait until it ends. If the build throws, the flag stays unset
// and the next call tries again.
void CreateDescriptors() { std::call_once(tableBuilt, buildTable); }

ParamDescriptor* GetDescriptor(eParam_t id)
{
    // Builds the table on demand, so callers need not call CreateDescriptors first. The pointer
    // returned stays the table's property and must not be deleted; an unknown id gives null.
    CreateDescriptors();
    auto it = table().byId.find(id);
    return it == table().byId.end() ? nullptr : it->second.get();
}

ParamDescriptor* GetDescriptor(const std::string& name)
{
    CreateDescriptors();
    auto it = table().byName.find(name);
    return it == table().byName.end() ? nullptr : it->second;
}

std::string GetConfigURI(const std::string& transport)
{
    // The environment is read again on each call, so a changed port variable shows in the next
    // URI. A transport other than "udp" gives an empty string, which GetMappingConfig turns into
    // null.
    return transport == "udp" ? paramstore::ServiceAddress::fromEnvironment().configURI() : std::string();
}

std::string GetEventsURI(const std::string& transport)
{
    return transport == "udp" ? paramstore::ServiceAddress::fromEnvironment().eventsURI() : std::string();
}

Config* GetMappingConfig(const std::string& transport, bool mapped, bool withEvents)
{
    (void)mapped;
    (void)withEvents;
    std::string uri = GetConfigURI(transport);
    return uri.empty() ? nullptr : ConfigFactoryImpl::GetInstance().Connect(uri);
}

std::vector<int> GetConfigParamGroups() { return groupIds(paramstore::builtInDatabase().configGroups()); }

std::vector<int> GetMediaParamGroups() { return groupIds(paramstore::builtInDatabase().mediaGroups()); }

std::vector<eParam_t> GetParamGroup(int group, bool visibleOnly)
{
    (void)visibleOnly;
    std::vector<eParam_t> ids;
    // An unknown group gives an empty list, not an error; ids keep the order of the database.
    if (const paramstore::ParamGroup* g = paramstore::builtInDatabase().findGroup(group))
        for (uint32_t id : g->params)
            ids.push_back(static_cast<eParam_t>(id));
    return ids;
}

std::string GetParamGroupName(int group)
{
    const paramstore::ParamGroup* g = paramstore::builtInDatabase().findGroup(group);
    return g ? g->name : std::string();
}
