// FakeConfigProxy: a capsule with the configuration proxy's border that serves at once, for trees whose
// parts need the proxy's answers without the asynchronous handler or a live service.
//
// Requests on portConfigMessages, portTransportMessages and the service "ConfigDataRead" are answered from
// its client: a TableConfig of its own, or the client FakeConfigProxy::useConfig gave before the tree
// started (a live one). Every write is recorded (writes()) and passed to the client. sigGetAlarmVector
// answers the list given with setAlarms(); sigGetConfigPointer (service "portConfigPointer") the client.
// The notices the real proxy relays are sent on request; anything else a test sends directly on the ports
// (portStatusUpdate to the menu controller, portDisplayUpdate to the display's index 4).
#pragma once

#include "alarmvector.h"
#include "panelprotocols.h"
#include "tableconfig.h"

#include <memory>
#include <string>
#include <vector>

namespace panelharness {

class FakeConfigProxy : public RTActor
{
public:
    static const RTActorClass& rtClass();
    FakeConfigProxy();

    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.base(), {.replication = 2, .notify = true}};
    RTProtocol portTransportMessages {
        this, "portTransportMessages", ProtocolConfigMessagesTransport.base(), {.notify = true}};
    RTProtocol portDisplayUpdate {
        this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate(), {.notify = true}};
    RTProtocol portStatusUpdate {this, "portStatusUpdate", ProtocolStatusUpdate.base(), {.notify = true}};
    RTProtocol portConfigDataRead {this, "portConfigDataRead", ProtocolConfigMessages.base(),
        {.replication = 2,
            .isPublic = false,
            .registration = RTRegistration::AutoSPP,
            .serviceName = "ConfigDataRead"}};
    RTProtocol portConfigPointer {this, "portConfigPointer", ProtocolConfigPointer.base(),
        {.isPublic = false, .registration = RTRegistration::AutoSPP}};

    // The client of the next FakeConfigProxy to be made (null: a TableConfig of its own); the caller keeps
    // it alive. Set it before the tree starts.
    static void useConfig(Config* config);

    struct Write
    {
        std::string port; // the port and index it came on: "portTransportMessages[0]"
        eParam_t id;
        bool text;
        int32_t value;
        std::string string;
    };

    Config& config() { return *_config; }
    // Its own table, or null when it uses a given client.
    TableConfig* table() { return _table.get(); }
    std::vector<Write> writes() const { return _writes; }
    void setAlarms(AlarmVector alarms) { _alarms = std::move(alarms); }

    // The notices of the real proxy, sent as it sends them.
    void paramChanged(eParam_t id, int value);
    void transportModeChange(eTransportState_t state);
    void alarm();

private:
    void consume() { }
    void setInteger();
    void setString();
    void get();
    void getParamString();
    void getMappedParamID();
    void getAlarmVector();
    void getParamState();
    void getParamStringData();
    void getConfigPointer();
    std::string origin() const;

    std::unique_ptr<TableConfig> _table;
    Config* _config;
    std::vector<Write> _writes;
    AlarmVector _alarms;
};

} // namespace panelharness
