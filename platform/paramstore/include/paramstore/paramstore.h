// The configuration client library: the process-wide descriptor table, service URIs, clients and
// the menu groups. Including this header gives every class of the library.
#pragma once

#include <string>
#include <vector>

#include "paramstore/alarmproducer.h"
#include "paramstore/config.h"
#include "paramstore/configevent.h"
#include "paramstore/configeventlistener.h"
#include "paramstore/configfactoryimpl.h"
#include "paramstore/cparam.h"
#include "paramstore/cparam_zpx.h"
#include "paramstore/cparammapper.h"
#include "paramstore/datadescriptor.h"
#include "paramstore/enumdescriptor.h"
#include "paramstore/enumvaluedescriptor.h"
#include "paramstore/networkeventlistener.h"
#include "paramstore/paramdescriptor.h"
#include "paramstore/paramtypes.h"
#include "paramstore/stringdescriptor.h"
#include "paramstore/stringvalue.h"

// Builds the process-wide descriptor table from the compiled-in parameter database. Only the first
// call does anything; GetDescriptor builds the table itself when nobody has.
void CreateDescriptors();
// The descriptor of a parameter, null for an id without one. Owned by the library for the life of
// the process.
ParamDescriptor* GetDescriptor(eParam_t id);
ParamDescriptor* GetDescriptor(const std::string& name);

// URIs of the service's get/set side and event side for a transport ("udp"; anything else gives "").
// The ports are 43110 and 63110 unless $ZEL_PARAMSTORE_PORT and $ZEL_PARAMSTORE_EVENTS_PORT say
// otherwise.
std::string GetConfigURI(const std::string& transport);
std::string GetEventsURI(const std::string& transport);

// A connected client for the transport, usable for reads, writes and listeners; null when the
// service cannot be reached. The two flags are accepted for the callers' sake and change nothing.
Config* GetMappingConfig(const std::string& transport, bool mapped, bool withEvents);

// The menus: group ids of the configuration and the media menu, in menu order, and the parameter ids
// of one group in menu order (empty for an unknown group). The flag is accepted and changes nothing.
std::vector<int> GetConfigParamGroups();
std::vector<int> GetMediaParamGroups();
std::vector<eParam_t> GetParamGroup(int group, bool visibleOnly);
// The name of a group, "" for an unknown one.
std::string GetParamGroupName(int group);
