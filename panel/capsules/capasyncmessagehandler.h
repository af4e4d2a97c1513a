// CapAsyncMessageHandler: the one capsule that receives the configuration service's change events. It
// runs alone on the logical thread AsyncConfigMessageThread and, once the configuration proxy has started
// it, stays in its event loop for the life of the program, turning each event into display updates for the
// display proxy, status updates for the menu controller and change notices for the configuration proxy.
// Alarm parameters update its list of active alarms instead.
//
// Start-up: its own clients first (the listener on a mapping client, then the client for its reads and
// writes), then the display port (display intensity sent), then the status port (screen-saver enable and
// the alarm list sent), then the event loop on the proxy's sigConfigPointer; no event is handled before both
// ports are bound.
#pragma once

#include "alarmvector.h"
#include "configeventloop.h"
#include "panelprotocols.h"
#include "recorderconfigmapperhelper.h"

#include "paramstore/configevent.h"
#include "paramstore/networkeventlistener.h"

#include <chrono>

class Config;

class CapAsyncMessageHandler : public RTActor
{
public:
    static const RTActorClass& rtClass();
    CapAsyncMessageHandler();
    ~CapAsyncMessageHandler() override;

    RTProtocol portConfigMessages {this, "portConfigMessages", ProtocolConfigMessagesTransport.base()};
    RTLog log {this};
    RTProtocol portAsyncSetup {this, "portAsyncSetup", ProtocolAsyncSetup.conjugate()};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.notify = true}};
    RTProtocol portStatusUpdate {this, "portStatusUpdate", ProtocolStatusUpdate.base(), {.notify = true}};
    RTProtocol portConfigMessagesInternal {this, "portConfigMessagesInternal", ProtocolConfigMessages.base()};

    // Ends the event loop of every handler of this process (from any thread), so that a runtime can be shut
    // down; the program itself never does this.
    static void stopEventLoops();
    // Waits until every handler of this process has subscribed to the change events, at most `limit`;
    // false on time-out.
    static bool waitUntilListening(std::chrono::milliseconds limit);

    const AlarmVector& alarms() const { return _alarmVector; }

private:
    class ListenerSource;

    void startup();
    void deferStartupMessagesT() { defer(); }
    void displayUpdateBoundT();
    void statusPortBoundT();
    void foreverLoopOnWaitForEventT();

    void processConfigEvent(ConfigEvent& event);
    void doSelectedSlot(ConfigEvent& event);
    void doSystemStateChange(ConfigEvent& event);
    void doFirmwareLoadStatusChange(ConfigEvent& event);
    void doShutdownMessage(ConfigEvent& event);
    void doMediaLoading(ConfigEvent& event);
    void doClipNameChange(ConfigEvent& event);
    void doTransportModeChange(ConfigEvent& event);
    void doUpdateMediaAvailable(ConfigEvent& event);
    void doVolumeChange(ConfigEvent& event);
    void doMediaLEDChange(ConfigEvent& event);
    void doD1LEDChange(ConfigEvent& event);
    void doChangeSlot(ConfigEvent& event);
    void doProgressBar(ConfigEvent& event);
    void doUpdateScreenSaverEnable(ConfigEvent& event);
    void doUpdateDisplayIntensity(ConfigEvent& event);
    void doInputFormatChange(ConfigEvent& event);
    void doUpdateTimecodeIn(ConfigEvent& event);
    void doMediaStateChange(ConfigEvent& event);
    void doNothing(ConfigEvent& event);
    void doConfigParamChanged(ConfigEvent& event);
    // Never called by the dispatcher.
    void doUpdateSysName(ConfigEvent& event);
    void doUpdateAlarm(ConfigEvent& event);

    // The alarm list.
    void checkAlarms();
    void doUpdateAlarmParam(ConfigEvent& event);

    void sendScreenSaverEnable(uint32_t value);
    static std::string enumText(eParam_t id, uint32_t value);

    using Member = void (CapAsyncMessageHandler::*)(ConfigEvent&);
    struct Dispatch
    {
        eParam_t id;
        Member first;
        Member second; // or null
    };
    static const Dispatch kDispatch[];

    ConfigEvent _configEvent;
    Config* _config = nullptr;
    zel::trellis::config::access::NetworkEventListener _networkEventListener;
    RecorderConfigMapperHelper _configMapperHelper;
    AlarmVector _alarmVector;

    Config* _mappingConfig = nullptr; // the client the listener is opened on
    bool _listening = false; // subscribed; under the handlers' lock
    std::unique_ptr<ListenerSource> _source;
    std::unique_ptr<ConfigEventLoop> _loop;
};
