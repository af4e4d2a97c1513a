// The asynchronous configuration event handler: start-up, the event loop and the dispatch of one event.
#include "capasyncmessagehandler.h"

#include "calarmdisplaymessage.h"
#include "cparamchanged.h"
#include "cparamdisplaymessage.h"
#include "panelexit.h"

#include "paramstore/paramstore.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

// Guards gHandlers and the _listening flag of each handler in it. gListening is waited on with
// this mutex, so a flag set between a waiter's test and its sleep is not missed.
std::mutex gHandlersMutex;
std::set<CapAsyncMessageHandler*> gHandlers;
std::condition_variable gListening;

} // namespace

// The loop's view of the listener: a reopen opens it again on the same mapping client.
class CapAsyncMessageHandler::ListenerSource final : public ConfigEventLoop::Source
{
public:
    explicit ListenerSource(CapAsyncMessageHandler& owner)
        : _owner(owner)
    {
    }
    bool wait(ConfigEvent& event) override { return _owner._networkEventListener.WaitForConfigEvent(event); }
    bool reopen() override
    {
        // The old listener is closed before it is opened again. The mapping client stays the same,
        // so it must live as long as the loop can reopen.
        _owner._networkEventListener.Close();
        return _owner._networkEventListener.Open(_owner._mappingConfig);
    }
    void interrupt() override { _owner._networkEventListener.Interrupt(); }

private:
    CapAsyncMessageHandler& _owner;
};

// clang-format off
const CapAsyncMessageHandler::Dispatch CapAsyncMessageHandler::kDispatch[] = {
    {eParamID_SelectedSlot,       &CapAsyncMessageHandler::doSelectedSlot,             nullptr},
    {eParamID_SystemState,        &CapAsyncMessageHandler::doSystemStateChange,        nullptr},
    {eParamID_FirmwareLoadStatus, &CapAsyncMessageHandler::doFirmwareLoadStatusChange, nullptr},
    {eParamID_ShutdownMessage,    &CapAsyncMessageHandler::doShutdownMessage,          nullptr},
    {eParamID_MediaLoading,       &CapAsyncMessageHandler::doMediaLoading,             &CapAsyncMessageHandler::doClipNameChange},
    {eParamID_ClipName,           &CapAsyncMessageHandler::doClipNameChange,           nullptr},
    {eParamID_TransportState,     &CapAsyncMessageHandler::doTransportModeChange,      nullptr},
    {eParamID_MediaAvailable,     &CapAsyncMessageHandler::doUpdateMediaAvailable,     nullptr},
    {eParamID_VolumeName,         &CapAsyncMessageHandler::doVolumeChange,             nullptr},
    {eParamID_S1LED,              &CapAsyncMessageHandler::doMediaLEDChange,           nullptr},
    {eParamID_S2LED,              &CapAsyncMessageHandler::doMediaLEDChange,           nullptr},
    {eParamID_D1LED,              &CapAsyncMessageHandler::doD1LEDChange,              nullptr},
    {eParamID_ChangeSlot,         &CapAsyncMessageHandler::doChangeSlot,               nullptr},
    {eParamID_ProgressBar,        &CapAsyncMessageHandler::doProgressBar,              nullptr},
    {eParamID_ScreenSaver,        &CapAsyncMessageHandler::doUpdateScreenSaverEnable,  nullptr},
    {eParamID_DisplayIntensity,   &CapAsyncMessageHandler::doUpdateDisplayIntensity,   nullptr},
    {eParamID_InputFormat,        &CapAsyncMessageHandler::doInputFormatChange,        nullptr},
    {eParamID_TimecodeIn,         &CapAsyncMessageHandler::doUpdateTimecodeIn,         nullptr},
    {eParamID_MediaState,         &CapAsyncMessageHandler::doMediaStateChange,         nullptr},
    {eParamID_RecordFormat,       &CapAsyncMessageHandler::doNothing,                  nullptr},
    {eParamID_SystemAlarmMask,    &CapAsyncMessageHandler::doNothing,                  nullptr},
    {eParamID_PowerSource,        &CapAsyncMessageHandler::doNothing,                  nullptr},
    {eParamID_SystemWarningMask,  &CapAsyncMessageHandler::doNothing,                  nullptr},
};
// clang-format on

const RTActorClass& CapAsyncMessageHandler::rtClass()
{
    using C = CapAsyncMessageHandler;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapAsyncMessageHandler")
        .states({"S1", "WaitForDisplayUpdatePortS", "WaitForStatusPortS"})
        .initial("TOP", &C::startup, "WaitForDisplayUpdatePortS")
        .transitions({
            {"WaitForDisplayUpdatePortS", "portDisplayUpdate", "rtBound", &C::displayUpdateBoundT, "WaitForStatusPortS"},
            {"WaitForStatusPortS", "portStatusUpdate", "rtBound", &C::statusPortBoundT, "S1"},
            {"S1", "portAsyncSetup", "sigConfigPointer", &C::foreverLoopOnWaitForEventT, rtStay},
            {"TOP", "portAsyncSetup", "*", &C::deferStartupMessagesT, rtStay},
            {"TOP", "portStatusUpdate", "*", &C::deferStartupMessagesT, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

// The loop is built on *_source, so the source has to exist first.
CapAsyncMessageHandler::CapAsyncMessageHandler()
    : _source(std::make_unique<ListenerSource>(*this))
    , _loop(std::make_unique<ConfigEventLoop>(*_source))
{
    // A handler is registered from construction on, so waitUntilListening also waits for one that
    // has been built but has not yet run startup.
    std::lock_guard lock(gHandlersMutex);
    gHandlers.insert(this);
}

CapAsyncMessageHandler::~CapAsyncMessageHandler()
{
    {
        // Leaving the set comes first: stopEventLoops holds the same mutex while it walks the set,
        // so it cannot reach a handler whose members are being torn down.
        std::lock_guard lock(gHandlersMutex);
        gHandlers.erase(this);
    }
    // The listener was opened on _mappingConfig, so it is closed before that client is deleted.
    _networkEventListener.Close();
    delete _config;
    delete _mappingConfig;
}

bool CapAsyncMessageHandler::waitUntilListening(std::chrono::milliseconds limit)
{
    std::unique_lock lock(gHandlersMutex);
    // The condition is tested before the first sleep and again after each wake. With no handler
    // registered it holds at once and the call returns true. When the limit passes, the result is
    // the condition's last value, so one handler still starting gives false.
    return gListening.wait_for(lock, limit, [] {
        return std::all_of(gHandlers.begin(), gHandlers.end(),
            [](const CapAsyncMessageHandler* h) { return h->_listening; });
    });
}

void CapAsyncMessageHandler::stopEventLoops()
{
    // The lock is held over the whole walk, so a handler cannot be destroyed between being found
    // and having its loop stopped.
    std::lock_guard lock(gHandlersMutex);
    for (CapAsyncMessageHandler* handler : gHandlers)
        handler->_loop->stop();
}

void CapAsyncMessageHandler::startup()
{
    CreateDescriptors();
    // This client serves the listener alone. Reads and writes go through _config, connected
    // further down, so they do not share a client with the loop's waiting.
    _mappingConfig = _configMapperHelper.GetMyConfig(true, true);
    if (!_networkEventListener.Open(_mappingConfig)) {
        uiError(std::string("_networkEventListener.Open(\"") + RecorderConfigMapperHelper::kEventsAddress
            + "\") FAILED, EXITING");
        panelExit(-1);
    }
    {
        // From here on the service queues every change for this handler, to be read once the loop runs.
        std::lock_guard lock(gHandlersMutex);
        // Set under the mutex because waitUntilListening reads it from another thread. It is set
        // only after Open has succeeded, so a true flag means that changes are no longer lost.
        _listening = true;
    }
    gListening.notify_all();
    _config = ConfigFactoryImpl::GetInstance().Connect(GetConfigURI("udp"));
    if (!_config) {
        uiError(std::string("ConfigFactoryImpl::GetInstance().Connect(\"")
            + RecorderConfigMapperHelper::kConfigAddress + "\") FAILED, EXITING");
        panelExit(-1);
    }
}

void CapAsyncMessageHandler::displayUpdateBoundT()
{
    // A rtBound of portStatusUpdate that came while the handler still waited for the display port
    // was deferred by the TOP transition. Recalling it here lets WaitForStatusPortS receive it;
    // without this the handler would stay in that state.
    portStatusUpdate.recall();
    // The stored intensity is sent once at binding, so the display need not wait for the next
    // change of the parameter.
    const auto intensity = static_cast<int32_t>(_config->GetUInt32(eParamID_DisplayIntensity));
    portDisplayUpdate.send("sigUpdateDisplayIntensity", intensity);
}

void CapAsyncMessageHandler::statusPortBoundT()
{
    // The screen saver setting and the alarms are sent as they stand now. Only then is the
    // deferred sigConfigPointer recalled, because it starts the event loop, and the starting
    // values should go out before any change.
    sendScreenSaverEnable(_config->GetUInt32(eParamID_ScreenSaver));
    checkAlarms();
    portAsyncSetup.recall();
}

// This transition returns only when the loop ends, for instance through stopEventLoops. Until then
// the actor takes no further message, so whatever has to be handled by message must be done before
// S1 receives sigConfigPointer.
void CapAsyncMessageHandler::foreverLoopOnWaitForEventT()
{
    // The proxy's handle only starts the loop; this handler reads and writes through its own client.
    RTBlockingScope blocked;
    _loop->run(
        _configEvent, [this](ConfigEvent& event) { processConfigEvent(event); },
        [this](const std::string& text) { uiWarning(text); });
}

// ---- dispatch --------------------------------------------------------------------------------------------

void CapAsyncMessageHandler::processConfigEvent(ConfigEvent& event)
{
    const eParam_t id = event.GetParamID();
    // An event for a parameter without a descriptor is dropped without a message.
    if (!GetDescriptor(id))
        return;
    // The alarm attribute is tested before the table, so a row in kDispatch for an alarm parameter
    // would never be reached.
    if (const ParamDescriptor* own = _config->GetParamDescriptor(id); own && own->HasAttribute("alarm")) {
        doUpdateAlarmParam(event);
        return;
    }
    const auto* end = std::end(kDispatch);
    const auto* row
        = std::find_if(std::begin(kDispatch), end, [id](const Dispatch& d) { return d.id == id; });
    // A parameter without a row is relayed as sigParamChanged. To keep one from being relayed it
    // needs a row with doNothing; removing that row would start sending it.
    if (row == end) {
        doConfigParamChanged(event);
        return;
    }
    (this->*row->first)(event);
    // MediaLoading is the row with a second step. A value of 1 sends sigMediaLoading to the status
    // port and then sigUpdateClipName to the display port, the latter carrying the MediaLoading id
    // and the value 1.
    if (row->second)
        (this->*row->second)(event);
}

// Without a descriptor the text is empty, and callers send that empty text on as it is.
std::string CapAsyncMessageHandler::enumText(eParam_t id, uint32_t value)
{
    const ParamDescriptor* descriptor = GetDescriptor(id);
    return descriptor ? descriptor->GetEnumText(value) : std::string();
}

void CapAsyncMessageHandler::doConfigParamChanged(ConfigEvent& event)
{
    // The value travels as a signed int, so 4294967295 arrives as -1.
    portConfigMessages.send(
        "sigParamChanged", CParamChanged(event.GetParamID(), static_cast<int>(event.GetValue())));
}

void CapAsyncMessageHandler::doNothing(ConfigEvent&) { }

// The slot number itself is not passed on, and a value above eMediaSlot_D1 sends nothing.
void CapAsyncMessageHandler::doSelectedSlot(ConfigEvent& event)
{
    // A refresh request: the proxy reads the transport state itself and relays that.
    if (event.GetValue() <= eMediaSlot_D1)
        portConfigMessages.send("sigTransportModeChange", eTransportState_Idle);
}

void CapAsyncMessageHandler::doSystemStateChange(ConfigEvent& event)
{
    switch (event.GetValue()) {
    case eSystemState_Running:
        portStatusUpdate.send("sigSystemRunning");
        break;
    case eSystemState_LowBattery:
        portStatusUpdate.send(
            "sigLowBattery", CAlarmDisplayMessage(event.GetParamID(), eSystemState_LowBattery));
        break;
    case eSystemState_ShutdownRequested:
        portStatusUpdate.send("sigShutdownRequested");
        break;
    case eSystemState_Shutdown:
        // Shutdown is the state that goes to both ports and also writes a parameter back through
        // _config. The messages are sent before the write.
        portDisplayUpdate.send("sigShutdownLEDs");
        portStatusUpdate.send("sigSystemShutdown");
        _config->SetUInt32(eParamID_PanelUIState, 6);
        break;
    default:
        break;
    }
}

void CapAsyncMessageHandler::doFirmwareLoadStatusChange(ConfigEvent& event)
{
    // Other load states send nothing.
    if (event.GetValue() == 2)
        portDisplayUpdate.send("sigScreenRefresh");
}

void CapAsyncMessageHandler::doShutdownMessage(ConfigEvent& event)
{
    portStatusUpdate.send("sigShutdownMessage", enumText(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::doMediaLoading(ConfigEvent& event)
{
    switch (event.GetValue()) {
    case 1:
        portStatusUpdate.send("sigMediaLoading");
        break;
    case 2:
        portStatusUpdate.send("sigMediaUnloading");
        break;
    // Everything but 1 and 2 counts as complete, including 0 and values not known here.
    default:
        portStatusUpdate.send("sigMediaLoadingComplete");
        break;
    }
}

void CapAsyncMessageHandler::doClipNameChange(ConfigEvent& event)
{
    // The message holds the id and the numeric value, not the clip's name, so the receiver has to
    // get the text elsewhere. doVolumeChange differs in sending the string itself.
    portDisplayUpdate.send("sigUpdateClipName", CParamDisplayMessage(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::doTransportModeChange(ConfigEvent& event)
{
    // The state goes out twice on the same port, first as the typed transport signal and then as a
    // plain parameter change.
    portConfigMessages.send("sigTransportModeChange", static_cast<eTransportState_t>(event.GetValue()));
    doConfigParamChanged(event);
}

void CapAsyncMessageHandler::doUpdateMediaAvailable(ConfigEvent& event)
{
    portDisplayUpdate.send("sigUpdateDiskUsage", CParamDisplayMessage(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::doVolumeChange(ConfigEvent& event)
{
    portDisplayUpdate.send("sigVolumeName", event.GetString());
}

void CapAsyncMessageHandler::doMediaLEDChange(ConfigEvent& event)
{
    // Both S1LED and S2LED come here, and the id in the message tells them apart.
    portDisplayUpdate.send("sigUpdateMediaLED", CParamDisplayMessage(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::doD1LEDChange(ConfigEvent& event)
{
    portDisplayUpdate.send("sigUpdateD1LED", CParamDisplayMessage(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::doChangeSlot(ConfigEvent& event)
{
    // Both ends belong to the range: 12 and 15 raise the media alarm, 11 and 16 send nothing.
    if (event.GetValue() >= 12 && event.GetValue() <= 15)
        portStatusUpdate.send("sigMediaAlarm", enumText(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::doProgressBar(ConfigEvent& event)
{
    // The order of the two messages depends on the value. At 0 the completion goes out before the
    // parameter change; at 40, say, the parameter change goes first and the start signal follows
    // with the enum text for 40.
    if (event.GetValue() == 0) {
        portStatusUpdate.send("sigProgressBarComplete");
        doConfigParamChanged(event);
        return;
    }
    doConfigParamChanged(event);
    portStatusUpdate.send("sigProgressBarStart", enumText(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::sendScreenSaverEnable(uint32_t value)
{
    // 1 is "disabled"; every other value lets the screen saver run.
    portStatusUpdate.send("sigScreenSaverEnable", value != 1);
}

void CapAsyncMessageHandler::doUpdateScreenSaverEnable(ConfigEvent& event)
{
    // The same helper sends the starting value in statusPortBoundT, so both paths read the setting
    // alike.
    sendScreenSaverEnable(event.GetValue());
    doConfigParamChanged(event);
}

void CapAsyncMessageHandler::doUpdateDisplayIntensity(ConfigEvent& event)
{
    // The cast gives the message the same data type as the one displayUpdateBoundT sends under
    // this signal name.
    portDisplayUpdate.send("sigUpdateDisplayIntensity", static_cast<int32_t>(event.GetValue()));
    doConfigParamChanged(event);
}

void CapAsyncMessageHandler::doInputFormatChange(ConfigEvent& event)
{
    // The signal carries no data; the new format travels in the parameter change that follows.
    portStatusUpdate.send("sigInputFormatChange");
    doConfigParamChanged(event);
}

void CapAsyncMessageHandler::doUpdateTimecodeIn(ConfigEvent& event)
{
    portDisplayUpdate.send("sigUpdateTimecodeIn", CParamDisplayMessage(event.GetParamID(), event.GetValue()));
}

void CapAsyncMessageHandler::doMediaStateChange(ConfigEvent& event)
{
    // The flag is true for 0 alone; any other media state sends false. The exact value follows in
    // the parameter change.
    portStatusUpdate.send("sigMediaStateRecordPlay", event.GetValue() == 0);
    doConfigParamChanged(event);
}

void CapAsyncMessageHandler::doUpdateSysName(ConfigEvent& event)
{
    portStatusUpdate.send("sigSysNameChange", event.GetString());
}

void CapAsyncMessageHandler::doUpdateAlarm(ConfigEvent&) { }
