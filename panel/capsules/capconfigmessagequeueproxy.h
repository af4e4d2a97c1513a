// CapConfigMessageQueueProxy: the front panel's gateway to the configuration service on the main
// controller. It owns the program's configuration handle, answers the synchronous reads of the capsules
// on the main controller, performs their writes, hands the handle to the looks ("portConfigPointer") and to
// the asynchronous handler, and relays the handler's change notices to the menu side, the graticule
// control and the transport control. Until the handler has the handle and the transport control is
// connected it holds asynchronous requests back; an invoked request then gets no reply.
//
// Ports as the containers see them, in order: portConfigMessages [2] (index 0 the menu controller's
// relay, index 1 the graticule control), portTransportMessages (the transport control), portDisplayUpdate
// and portStatusUpdate (the handler's own ports, through this border).
#pragma once

#include "capasyncmessagehandler.h"
#include "panelprotocols.h"
#include "paneltypes.h"
#include "recorderconfigmapperhelper.h"

#include <string>

class Config;

class CapConfigMessageQueueProxy : public RTActor
{
public:
    static const RTActorClass& rtClass();
    ~CapConfigMessageQueueProxy() override;

    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.base(), {.replication = 2, .relay = true}};
    RTProtocol portTransportMessages {
        this, "portTransportMessages", ProtocolConfigMessagesTransport.base(), {.relay = true}};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.relay = true}};
    RTProtocol portStatusUpdate {this, "portStatusUpdate", ProtocolStatusUpdate.base(), {.relay = true}};

    RTProtocol portConfigMessagesExternal {this, "portConfigMessagesExternal", ProtocolConfigMessages.base(),
        {.replication = 2, .isPublic = false}};
    RTProtocol portConfigMessagesAsync {
        this, "portConfigMessagesAsync", ProtocolConfigMessagesTransport.conjugate(), {.isPublic = false}};
    RTProtocol portTransportMessagesExternal {this, "portTransportMessagesExternal",
        ProtocolConfigMessagesTransport.base(), {.isPublic = false, .notify = true}};
    RTProtocol portConfigPointer {this, "portConfigPointer", ProtocolConfigPointer.base(),
        {.isPublic = false, .registration = RTRegistration::AutoSPP}};
    RTProtocol portAsyncSetup {
        this, "portAsyncSetup", ProtocolAsyncSetup.base(), {.isPublic = false, .notify = true}};
    RTFrame frame {this};
    RTProtocol portConfigDataRead {
        this, "portConfigDataRead", ProtocolConfigMessages.base(), {.replication = 2, .isPublic = false}};
    RTProtocol portConfigMessagesInternal {
        this, "portConfigMessagesInternal", ProtocolConfigMessages.conjugate(), {.isPublic = false}};

    RTRole capAsyncMessageHandler {
        this, "capAsyncMessageHandler", &CapAsyncMessageHandler::rtClass, RTRole::Optional};

    static constexpr const char* kDataReadService = "ConfigDataRead";
    static constexpr const char* kSafeBootMarker = "/usr/local/bin/safeboot";
    static constexpr uint32_t kSafeBootBit = 0x8000;

    // The text of eParamID_ClipName when eParamID_MediaAvailable is not 0, else "N/A".
    std::string GetClipNameFromConfig();
    // True for the system states 7, 8 and 9.
    static bool IsShuttingDown(eSystemState_t state);
    uint32_t GetParamValue(eParam_t id);
    // The configuration handle, set by the initial transition.
    Config* config() const { return _config; }

protected:
    // Sets up the descriptors that depend on parameter values (the WiFi password's).
    virtual void InitializeDependantParamDescriptors();

private:
    void initialize();
    void deferIt() { defer(); }
    void asyncPortBound();
    void transportPortBound();

    void setInteger();
    void setString();
    void get();
    void getParamString();
    void getMappedParamID();
    void getAlarmVector();
    void getParamState();
    void getParamStringData();
    void getConfigPointer();

    void relayTransportModeChange();
    void relayMediaLoading();
    void relayMediaLoadingComplete();
    void relayParamChanged();
    void relayAlarm();

    void sendTransportState();
    bool safeBoot() const;

    RecorderConfigMapperHelper _configMapperHelper;
    Config* _config = nullptr; // kept until the proxy is destroyed, which the program never does
};
