// A client of the configuration service: synchronous reads and writes on the caller's thread, and
// change events delivered to listeners on the library's own thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "paramstore/configeventlistener.h"
#include "paramstore/paramdescriptor.h"
#include "paramstore/paramtypes.h"

// Made by ConfigFactoryImpl::Connect or GetMappingConfig; deleting it (or ConfigFactoryImpl::Release)
// ends the connection and the event deliveries. One Config may be used from several threads.
//
// Every request is answered within a bounded time (three attempts of $ZEL_PARAMSTORE_TIMEOUT_MS,
// 300 ms by default); a request without an answer fails. Sets return true when the service stored the
// value; the service refuses unknown ids, the wrong kind of value, integers outside the parameter's
// range and texts longer than its maximum. Text and data parameters both take SetString and SetData.
// A failed get leaves 0 or the empty string in its out argument.
class Config
{
public:
    virtual ~Config();

    virtual bool SetUInt32(eParam_t id, unsigned int value);
    // The value, or 0 when the read fails.
    virtual unsigned int GetUInt32(eParam_t id);
    virtual bool GetUInt32(eParam_t id, unsigned int& value);
    virtual bool SetString(eParam_t id, const std::string& value);
    virtual bool GetString(eParam_t id, std::string& value);
    virtual bool SetData(eParam_t id, const std::string& bytes);
    // The bytes of a data parameter (as a rule a serialised message); empty when there is no data.
    virtual bool GetData(eParam_t id, std::string& bytes);

    // The process-wide descriptor (see GetDescriptor), or null for an id or name the service does
    // not know.
    virtual ParamDescriptor* GetParamDescriptor(eParam_t id);
    virtual ParamDescriptor* GetParamDescriptor(const std::string& name);
    // Every parameter id the service knows, in the service's order; empty when it does not answer.
    virtual std::vector<eParam_t> GetParamIDs();

    // From now on the listener gets every change of every parameter, on the library's event thread,
    // in the order the service made them. False when the service did not answer the subscription. When
    // its subscriber list is full the client keeps asking in the background, and the changes come once
    // it has a place. The listener must outlive this client or be removed first.
    virtual bool AddListener(ConfigEventListener* listener);
    // Safe from inside a listener call; otherwise waits for a call in progress to end.
    virtual bool RemoveListener(ConfigEventListener* listener);

    // Restores the default of every kept parameter; the service announces each change.
    virtual bool FactoryReset();
    // True when the service answers.
    virtual bool Ping();

    // Outcome of the last request made through this client: 0 ok, 1 unknown parameter, 2 wrong kind
    // of value, 3 out of range, 4 too long, 5 bad request, 6 failed, 7 no answer, 8 not connected.
    virtual int GetLastStatus() const;
    static const char* StatusText(int status);

    const std::string& GetURI() const;

protected:
    // For stand-in clients in tests; such a client answers nothing.
    Config();

private:
    friend class ConfigFactoryImpl;
    explicit Config(const std::string& uri);

    struct Impl;
    std::shared_ptr<Impl> _impl; // shared with the event thread, which may outlive a client deleted by its own listener
};
