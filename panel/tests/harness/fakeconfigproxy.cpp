// The configuration proxy's scripted stand-in.
#include "fakeconfigproxy.h"

#include "cgetparamstring.h"
#include "cparamchanged.h"
#include "csetparaminteger.h"
#include "csetparamstring.h"

#include "msgschema/config.pb.h"

#include <atomic>

namespace panelharness {

namespace {
// Read when a proxy is constructed and not reset there: a client set once serves each later proxy
// until useConfig() is called again, while existing proxies keep theirs.
std::atomic<Config*> gNextConfig {nullptr};
}

void FakeConfigProxy::useConfig(Config* config)
{
    gNextConfig = config;
}

FakeConfigProxy::FakeConfigProxy()
    : _config(gNextConfig.load())
{
    // _config is a plain pointer in both cases; ownership lies in _table here and with the caller
    // otherwise.
    if (!_config) {
        _table = std::make_unique<TableConfig>();
        _config = _table.get();
    }
}

const RTActorClass& FakeConfigProxy::rtClass()
{
    using C = FakeConfigProxy;
    // Built once, on the first call; later calls return the same class.
    static const RTActorClass& cls = []() -> const RTActorClass& {
        auto builder = RTActorClass::define<C>("FakeConfigProxy");
        builder.states({"S1"}).initial("TOP", nullptr, "S1");
        // The three request ports get the same rows, so a request is answered alike whichever of
        // them it arrives on, and the reply goes out through that port. consume() is empty, so a
        // signal that lands on the "*" row is dropped without an answer.
        for (const char* port : {"portConfigMessages", "portTransportMessages", "portConfigDataRead"}) {
            builder.transitions({
                {"S1", port, "sigSetInteger", &C::setInteger, rtStay},
                {"S1", port, "sigSetString", &C::setString, rtStay},
                {"S1", port, "sigGet", &C::get, rtStay},
                {"S1", port, "sigGetParamString", &C::getParamString, rtStay},
                {"S1", port, "sigGetMappedParamID", &C::getMappedParamID, rtStay},
                {"S1", port, "sigGetAlarmVector", &C::getAlarmVector, rtStay},
                {"S1", port, "sigGetParamState", &C::getParamState, rtStay},
                {"S1", port, "sigGetParamStringData", &C::getParamStringData, rtStay},
                {"S1", port, "*", &C::consume, rtStay},
            });
        }
        // The pointer port serves a single request. The display and status ports are there for
        // tests to send on, so what comes in on them is dropped.
        builder.transitions({
            {"S1", "portConfigPointer", "sigGetConfigPointer", &C::getConfigPointer, rtStay},
            {"S1", "portDisplayUpdate", "*", &C::consume, rtStay},
            {"S1", "portStatusUpdate", "*", &C::consume, rtStay},
        });
        return builder.build();
    }();
    return cls;
}

std::string FakeConfigProxy::origin() const
{
    // Reads the message being handled, so it can be called only from within a handler.
    return std::string(getMsg()->getPort()->getName()) + "[" + std::to_string(getMsg()->getIndex()) + "]";
}

void FakeConfigProxy::setInteger()
{
    if (const auto* request = getMsg()->dataAs<CSetParamInteger>()) {
        // Recorded before the client sees it, so the write shows in writes() whatever the client
        // makes of it. The record keeps the signed value: -1 is logged as -1 and passed to the
        // client as 4294967295. A payload of another type is neither recorded nor passed on.
        _writes.push_back({origin(), request->_param, false, request->_value, {}});
        _config->SetUInt32(request->_param, static_cast<uint32_t>(request->_value));
    }
}

void FakeConfigProxy::setString()
{
    if (const auto* request = getMsg()->dataAs<CSetParamString>()) {
        _writes.push_back({origin(), request->_param, true, 0, request->_value});
        _config->SetString(request->_param, request->_value);
    }
}

void FakeConfigProxy::get()
{
    if (const auto* id = getMsg()->dataAs<eParam_t>())
        getMsg()->getPort()->reply("sigGetResponse", static_cast<uint32_t>(_config->GetUInt32(*id)));
}

void FakeConfigProxy::getParamString()
{
    if (const auto* request = getMsg()->dataAs<CGetParamString>()) {
        // Starting from a copy of the request returns its other fields to the asker unchanged.
        CGetParamString answer = *request;
        _config->GetString(answer._param, answer._value);
        getMsg()->getPort()->reply("sigParamString", answer);
    }
}

void FakeConfigProxy::getMappedParamID()
{
    if (const auto* id = getMsg()->dataAs<eParam_t>()) {
        const ParamDescriptor* descriptor = _config->GetParamDescriptor(*id);
        // An id without a descriptor is answered with itself, so the asker gets a reply either
        // way.
        getMsg()->getPort()->reply("sigMappedParamIDResponse", descriptor ? descriptor->GetID() : *id);
    }
}

void FakeConfigProxy::getAlarmVector()
{
    getMsg()->getPort()->reply("sigAlarmVector", _alarms);
}

void FakeConfigProxy::getParamState()
{
    if (const auto* request = getMsg()->dataAs<CParamChanged>()) {
        CParamChanged answer = *request;
        // The value in the request is ignored and replaced by the client's current one. The cast
        // restores the sign: a stored 4294967295 is answered as -1.
        answer._value = static_cast<int32_t>(_config->GetUInt32(answer._param));
        getMsg()->getPort()->reply("sigParamChanged", answer);
    }
}

void FakeConfigProxy::getParamStringData()
{
    if (const auto* request = getMsg()->dataAs<CGetParamString>()) {
        CGetParamString answer = *request;
        std::string bytes;
        _config->GetData(answer._param, bytes);
        // The parameter's bytes are a serialized DataFile message, and only its path goes into the
        // answer. Bytes that do not parse give an empty path, not a missing reply.
        zel::config::DataFile file;
        answer._value = file.ParseFromString(bytes) ? file.path() : std::string();
        getMsg()->getPort()->reply("sigParamStringData", answer);
    }
}

void FakeConfigProxy::getConfigPointer()
{
    // The payload is the client's own address as an untyped pointer, so the receiver must cast it
    // back to Config*. Writes made through it go straight to the client and do not appear in
    // writes().
    void* handle = _config;
    getMsg()->getPort()->reply("sigConfigPointer", RTTypedValue(&handle, RTType_pointer));
}

void FakeConfigProxy::paramChanged(eParam_t id, int value)
{
    // Sent index by index, so that each replicated peer of the port gets its own notice. The
    // client's stored value is not changed by this.
    for (int index = 0; index < portConfigMessages.size(); ++index)
        portConfigMessages.sendAt(index, "sigParamChanged", CParamChanged(id, value));
}

void FakeConfigProxy::transportModeChange(eTransportState_t state)
{
    portTransportMessages.send("sigTransportModeChange", state);
}

void FakeConfigProxy::alarm()
{
    // Index 0 decides: with no peer bound there, nothing is sent.
    if (portConfigMessages.isBoundAt(0))
        portConfigMessages.send("sigAlarm");
}

} // namespace panelharness
