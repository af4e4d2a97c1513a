// The configuration proxy: start-up, the requests it answers and the notices it relays.
#include "capconfigmessagequeueproxy.h"

#include "alarmhelper.h"
#include "alarmvector.h"
#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "csetparaminteger.h"
#include "csetparamstring.h"
#include "panelexit.h"

#include "msgschema/config.pb.h"
#include "paramstore/paramstore.h"
#include "productid/cproductid.h"
#include "zel/sysroot.h"

#include <sys/stat.h>

// Answers configuration requests from the panel on one shared configuration object and passes on
// the notices of a handler running in its own thread. Start-up goes through two waiting states,
// first for the handler's port and then for the transport port; requests arriving too early are
// deferred and recalled once they can be served. In S1 the same request methods serve several
// ports, because each answer goes back through the port its message came from. Reads on
// portConfigDataRead are handled at TOP, so they are answered while start-up is still waiting.
const RTActorClass& CapConfigMessageQueueProxy::rtClass()
{
    using C = CapConfigMessageQueueProxy;
    static const char* const kExternal = "portConfigMessagesExternal";
    static const char* const kTransport = "portTransportMessagesExternal";
    static const char* const kDataRead = "portConfigDataRead";
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapConfigMessageQueueProxy")
        .states({"S1", "WaitForAsyncPort", "WaitForTransportPort"})
        .initial("TOP", &C::initialize, "WaitForAsyncPort")
        .transitions({
            {"WaitForAsyncPort", kExternal, "*", &C::deferIt, rtStay},
            {"WaitForAsyncPort", kTransport, "*", &C::deferIt, rtStay},
            // Held back like the other asynchronous requests, not lost as an unexpected message.
            {"WaitForAsyncPort", kDataRead, "sigSetInteger", &C::deferIt, rtStay},
            {"WaitForAsyncPort", "portAsyncSetup", "rtBound", &C::asyncPortBound, "WaitForTransportPort"},

            {"WaitForTransportPort", kTransport, "rtBound", &C::transportPortBound, "S1"},
            {"WaitForTransportPort", kExternal, "*", &C::deferIt, rtStay},
            {"WaitForTransportPort", kDataRead, "sigSetInteger", &C::deferIt, rtStay},

            {"S1", kExternal, "sigSetInteger", &C::setInteger, rtStay},
            {"S1", kExternal, "sigSetString", &C::setString, rtStay},
            {"S1", kExternal, "sigGet", &C::get, rtStay},
            {"S1", kExternal, "sigGetParamString", &C::getParamString, rtStay},
            {"S1", kExternal, "sigGetMappedParamID", &C::getMappedParamID, rtStay},
            {"S1", kExternal, "sigGetAlarmVector", &C::getAlarmVector, rtStay},
            {"S1", kExternal, "sigGetParamState", &C::getParamState, rtStay},
            {"S1", kExternal, "sigGetParamStringData", &C::getParamStringData, rtStay},
            {"S1", kTransport, "sigSetInteger", &C::setInteger, rtStay},
            {"S1", kTransport, "sigSetString", &C::setString, rtStay},
            {"S1", kTransport, "sigGet", &C::get, rtStay},
            {"S1", kTransport, "sigGetParamString", &C::getParamString, rtStay},
            {"S1", kDataRead, "sigSetInteger", &C::setInteger, rtStay},

            {"TOP", "portConfigMessagesAsync", "sigTransportModeChange", &C::relayTransportModeChange, rtStay},
            {"TOP", "portConfigMessagesAsync", "sigMediaLoading", &C::relayMediaLoading, rtStay},
            {"TOP", "portConfigMessagesAsync", "sigMediaLoadingComplete", &C::relayMediaLoadingComplete, rtStay},
            {"TOP", "portConfigMessagesAsync", "sigParamChanged", &C::relayParamChanged, rtStay},
            {"TOP", "portConfigMessagesInternal", "sigAlarm", &C::relayAlarm, rtStay},
            {"TOP", kDataRead, "sigGet", &C::get, rtStay},
            {"TOP", "portConfigPointer", "sigGetConfigPointer", &C::getConfigPointer, rtStay},
            {"TOP", kTransport, "*", nullptr, rtStay},
        })
        .connectors({
            {"portConfigMessages[0..1]", "portConfigMessagesExternal[0..1]"},
            {"portTransportMessages", "portTransportMessagesExternal"},
            {"portDisplayUpdate", "capAsyncMessageHandler.portDisplayUpdate"},
            {"portStatusUpdate", "capAsyncMessageHandler.portStatusUpdate"},
            {"portConfigMessagesAsync", "capAsyncMessageHandler.portConfigMessages"},
            {"portAsyncSetup", "capAsyncMessageHandler.portAsyncSetup"},
            {"portConfigMessagesInternal", "capAsyncMessageHandler.portConfigMessagesInternal"},
        })
        .build();
    // clang-format on
    return cls;
}

CapConfigMessageQueueProxy::~CapConfigMessageQueueProxy()
{
    // The object is owned here. The pointers handed out by asyncPortBound() and getConfigPointer()
    // refer to this same object and end with it.
    delete _config;
}

void CapConfigMessageQueueProxy::initialize()
{
    CreateDescriptors();
    _config = _configMapperHelper.GetMyConfig(true, false);
    // Everything after this dereferences _config without asking again, so start-up cannot go on
    // without a connection.
    if (!_config) {
        uiError(std::string("CapConfigMessageQueueProxy ConfigFactoryImpl::GetInstance().Connect(\"")
            + RecorderConfigMapperHelper::kConfigAddress + "\") FAILED EXITING");
        panelExit(-1);
    }
    if (CProductID().isMarl()) {
        uiWarning("Marl Screensaver disabled (hard coded param to eScreenSaver_Disabled)");
        // Written to the configuration at each start, so a different setting made earlier does not
        // survive a restart on this product.
        _config->SetUInt32(eParamID_ScreenSaver, 1);
    }
    InitializeDependantParamDescriptors();
    portConfigDataRead.registerSPP(kDataReadService);
    // Comes last because the handler runs on another thread: the connection, the descriptors and
    // the data port are ready before it starts. Its port binding then moves the proxy out of
    // WaitForAsyncPort.
    frame.incarnate(capAsyncMessageHandler, CapAsyncMessageHandler::rtClass(),
        {.thread = "AsyncConfigMessageThread", .index = 0});
}

void CapConfigMessageQueueProxy::InitializeDependantParamDescriptors()
{
    const uint32_t hide = _config->GetUInt32(eParamID_WiFiHidePassword);
    ParamDescriptor* password = GetDescriptor(eParamID_WiFiPassword);
    if (!password)
        return;
    if (hide != 0)
        password->AddAttribute("readonly");
    else
        password->RemoveAttribute("hidestring");
}

void CapConfigMessageQueueProxy::asyncPortBound()
{
    // The transport port may have bound while its messages were still being deferred. Its rtBound
    // is then among them and has to come back, or WaitForTransportPort would wait for an event
    // that has already happened.
    portTransportMessagesExternal.recall();
    void* handle = _config;
    // Sends the pointer, not a copy of the configuration, so the handler works on the object this
    // proxy owns.
    portAsyncSetup.send("sigConfigPointer", RTTypedValue(&handle, RTType_pointer));
}

void CapConfigMessageQueueProxy::transportPortBound()
{
    // Gives the transport control its starting state without waiting for a first change.
    sendTransportState();
    // The UI state 3 tells the unit that the panel is up: a change made after it must reach the event
    // handler, which subscribes on its own thread, maybe only after this. Its subscription is bounded by
    // the client's request time-outs (a failure ends the program), the limit only guards against a hang.
    CapAsyncMessageHandler::waitUntilListening(std::chrono::seconds(30));
    _config->SetUInt32(eParamID_PanelUIState, 3);
    // Recalled messages are served after this transition has finished, thus in S1, where the
    // requests have their handlers.
    portConfigMessagesExternal.recall();
    portConfigDataRead.recall();
}

void CapConfigMessageQueueProxy::sendTransportState()
{
    // Reads the state at the moment of sending. If it goes from 1 to 2 to 3 before the first
    // notice is served, both notices send 3: the receiver may see a repeat or miss a step, but
    // does not get an outdated value.
    const auto state = static_cast<eTransportState_t>(_config->GetUInt32(eParamID_TransportState));
    portTransportMessagesExternal.send("sigTransportModeChange", state);
}

bool CapConfigMessageQueueProxy::safeBoot() const
{
    struct stat st;
    // Only the marker's existence counts, not its content. It is looked up at each call, and a
    // failing stat of whatever kind means "no safe boot".
    return ::stat(zel::sysPath(kSafeBootMarker).c_str(), &st) == 0;
}

// ---- requests --------------------------------------------------------------------------------------------

void CapConfigMessageQueueProxy::setInteger()
{
    // Shared by three ports and never answered; a message without the expected data is dropped.
    // The cast keeps the bit pattern, so -1 is stored as 4294967295.
    if (const auto* request = getMsg()->dataAs<CSetParamInteger>())
        _config->SetUInt32(request->_param, static_cast<uint32_t>(request->_value));
}

void CapConfigMessageQueueProxy::setString()
{
    if (const auto* request = getMsg()->dataAs<CSetParamString>())
        _config->SetString(request->_param, request->_value);
}

void CapConfigMessageQueueProxy::get()
{
    const auto* id = getMsg()->dataAs<eParam_t>();
    // Without an id there is no reply at all, so a requester must not count on one for a malformed
    // message.
    if (!id)
        return;
    uint32_t value = _config->GetUInt32(*id);
    // The safe boot bit exists only in this answer. It is added to the value read and not written
    // back, so code reading the parameter directly from the configuration does not see it.
    if (*id == eParamID_SystemAlarmMask && safeBoot())
        value |= kSafeBootBit;
    getMsg()->getPort()->reply("sigGetResponse", value);
}

void CapConfigMessageQueueProxy::getParamString()
{
    const auto* request = getMsg()->dataAs<CGetParamString>();
    if (!request)
        return;
    // The received message is const, so the answer starts as a copy. That also returns the
    // parameter id, by which the requester can match answer and question.
    CGetParamString answer = *request;
    _config->GetString(answer._param, answer._value);
    getMsg()->getPort()->reply("sigParamString", answer);
}

void CapConfigMessageQueueProxy::getMappedParamID()
{
    const auto* id = getMsg()->dataAs<eParam_t>();
    if (!id)
        return;
    // An id without a descriptor maps to itself.
    const ParamDescriptor* descriptor = _config->GetParamDescriptor(*id);
    // The descriptor found for an id may carry a different id of its own, and that one is the
    // mapping.
    const eParam_t mapped = descriptor ? descriptor->GetID() : *id;
    getMsg()->getPort()->reply("sigMappedParamIDResponse", mapped);
}

void CapConfigMessageQueueProxy::getAlarmVector()
{
    // Builds the list afresh from the configuration on each request, in the order of
    // GetParamIDs(), not by the time the alarms were raised. With no active alarm the reply is an
    // empty list, so the requester still gets its answer.
    AlarmVector alarms;
    for (const eParam_t id : _config->GetParamIDs()) {
        const ParamDescriptor* descriptor = _config->GetParamDescriptor(id);
        // The null test guards HasAttribute(); ids without a descriptor cannot be recognised as
        // alarms and are passed over.
        if (!descriptor || !descriptor->HasAttribute("alarm"))
            continue;
        std::string bytes;
        _config->GetData(id, bytes);
        // Whether the alarm is active and what it says both come from the one set of bytes just
        // read, so the two belong together.
        const AlarmHelper alarm(_config, id, bytes);
        if (alarm.IsActive())
            alarms.emplace_back(id, 1, alarm.DisplayText());
    }
    getMsg()->getPort()->reply("sigAlarmVector", alarms);
}

void CapConfigMessageQueueProxy::getParamState()
{
    const auto* request = getMsg()->dataAs<CParamChanged>();
    if (!request)
        return;
    CParamChanged answer = *request;
    // The reverse of the cast in setInteger(): a stored 4294967295 is reported as -1.
    answer._value = static_cast<int32_t>(_config->GetUInt32(answer._param));
    // Uses the same signal as the change notices of relayParamChanged(), so a requester can treat
    // the answer like a change.
    getMsg()->getPort()->reply("sigParamChanged", answer);
}

void CapConfigMessageQueueProxy::getParamStringData()
{
    const auto* request = getMsg()->dataAs<CGetParamString>();
    if (!request)
        return;
    CGetParamString answer = *request;
    std::string bytes;
    _config->GetData(answer._param, bytes);
    zel::config::DataFile file;
    // The parameter holds a serialized protobuf message, of which only the path is returned. Bytes
    // that do not parse give an empty path, and the reply is sent all the same.
    answer._value = file.ParseFromString(bytes) ? file.path() : std::string();
    getMsg()->getPort()->reply("sigParamStringData", answer);
}

void CapConfigMessageQueueProxy::getConfigPointer()
{
    void* handle = _config;
    // Whoever receives the pointer shares the object with this proxy and must not delete it.
    getMsg()->getPort()->reply("sigConfigPointer", RTTypedValue(&handle, RTType_pointer));
}

// ---- notices from the asynchronous handler ---------------------------------------------------------------

void CapConfigMessageQueueProxy::relayTransportModeChange()
{
    // The notice's own value is not used: the transport control gets the state as it is now.
    sendTransportState();
}

void CapConfigMessageQueueProxy::relayMediaLoading()
{
    portTransportMessagesExternal.send("sigMediaLoading");
}

void CapConfigMessageQueueProxy::relayMediaLoadingComplete()
{
    portTransportMessagesExternal.send("sigMediaLoadingComplete");
}

void CapConfigMessageQueueProxy::relayParamChanged()
{
    const auto* notice = getMsg()->dataAs<CParamChanged>();
    if (!notice)
        return;
    // Each index is addressed separately so that every requester on the replicated port learns of
    // the change, whichever of them caused it.
    for (int index = 0; index < portConfigMessagesExternal.size(); ++index)
        portConfigMessagesExternal.sendAt(index, "sigParamChanged", *notice);
}

void CapConfigMessageQueueProxy::relayAlarm()
{
    // With nobody bound at index 0 the notice is dropped, not kept for a later binding.
    if (portConfigMessagesExternal.isBoundAt(0))
        portConfigMessagesExternal.send("sigAlarm");
}

// ---- operations no transition uses -----------------------------------------------------------------------

std::string CapConfigMessageQueueProxy::GetClipNameFromConfig()
{
    // The clip name is not read when no media is available, so a name left in the configuration
    // does not show.
    if (_config->GetUInt32(eParamID_MediaAvailable) == 0)
        return "N/A";
    std::string name;
    _config->GetString(eParamID_ClipName, name);
    return name;
}

bool CapConfigMessageQueueProxy::IsShuttingDown(eSystemState_t state)
{
    // True from the request for a shutdown on, not only once it is under way.
    return state == eSystemState_ShutdownRequested || state == eSystemState_ShuttingDown
        || state == eSystemState_Shutdown;
}

uint32_t CapConfigMessageQueueProxy::GetParamValue(eParam_t id)
{
    // The plain stored value: unlike get(), it does not add the safe boot bit to the system alarm
    // mask. Needs initialize() to have set _config.
    return _config->GetUInt32(id);
}
