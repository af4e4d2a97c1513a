// System-information requests and responses on the processor-to-processor link.
#include "iodevice.h"

#include "grv4widgets.h"
#include "mirex/daemonutils.h"
#include "msgschema/grv4tandemrecord.pb.h"

#include <cstdio>

namespace tr = zel::grv4tandemrecord;

// Sends this unit's name and eth0 address over the link, either because a request came in or
// because a parameter changed. Both paths merely set _changed under _lock; servicePass() turns the
// flag into one send, so several changes between two passes give a single response. init() has to
// run before the loop, as it loads the name and registers the listener.
IODevice* pManager = nullptr;

IODevice::IODevice(GRV4P2PCommWidget* p2p, Config* setget, Config* events)
    : _p2p(p2p)
    , _setget(setget)
    , _events(events)
{
}

int IODevice::init()
{
    std::string name;
    _setget->GetString(eParamID_SystemName, name);
    {
        ZelAutoLock lock(_lock);
        _systemName = name;
        _changed = false;
    }
    _sequence = 0;
    // Registered last, so that a change reported from here on is not overwritten by the initial
    // values.
    _events->AddListener(this);
    return 0;
}

void IODevice::run()
{
    // The link's two preparatory calls; what they report is the board library's business.
    uint32_t word1 = 0, word2 = 0;
    std::string linkName;
    _p2p->GetLinkInfo(word1, word2, linkName);
    _p2p->ResetLink();
    while (Daemonizer::killed == 0)
        servicePass(kWaitMs);
}

bool IODevice::servicePass(int waitMs)
{
    // Only the request channel is waited on: a message left on another channel must not wake every pass.
    _p2p->WaitForMessage(waitMs, kRequestChannel);
    int kind = 0;
    std::string bytes;
    // The link's other end is the board's peer I/O device; what it sends is still read as untrusted.
    if (_p2p->Receive(kRequestChannel, kind, bytes) == 2 && bytes.size() <= kMaxRequestBytes) {
        tr::BaseMessage message;
        if (message.ParseFromString(bytes) && message.HasExtension(tr::system_info_request)) {
            // The answer carries the request's number plus one: request 41 is answered with 42,
            // and a later unrequested response has 43.
            _sequence = message.GetExtension(tr::system_info_request).sequence_number();
            std::string name;
            const bool read = _setget->GetString(eParamID_SystemName, name);
            ZelAutoLock lock(_lock);
            // When the read fails, the last known name is kept and still sent.
            if (read)
                _systemName = name;
            _changed = true;
        }
    }
    bool send = false;
    {
        // The flag is cleared before sending, so a change arriving during the send triggers
        // another response on the next pass. The lock ends with this block because SysInfoResponse
        // takes it itself.
        ZelAutoLock lock(_lock);
        if (_changed) {
            ++_sequence; // 0xFFFFFFFF wraps to 0
            _changed = false;
            send = true;
        }
    }
    if (send)
        SysInfoResponse(1000, _sequence);
    return send;
}

int IODevice::SysInfoResponse(unsigned int timeout, unsigned int sequence)
{
    std::map<std::string, std::string> byAddress, byInterface;
    std::string address;
    // Without addresses the response still goes out, with an empty address field.
    if (!_addresses(byAddress, byInterface)) {
        std::fprintf(stderr, "SysInfoResponse: Unable to obtain any host IP addresses\n");
    } else {
        // The map is ordered by address as text, so with several on eth0 one starting with 10 wins
        // over one starting with 9.
        for (const auto& [ip, interface] : byAddress) {
            if (interface == "eth0") {
                address = ip;
                break;
            }
        }
    }
    tr::BaseMessage message;
    tr::SystemInfoResponseMessage* response = message.MutableExtension(tr::system_info_response);
    response->set_sequence_number(sequence);
    {
        // Held just for copying the name, not during the send, which may take up to the timeout.
        ZelAutoLock lock(_lock);
        response->set_system_name(_systemName);
    }
    response->set_ip_address(address);
    std::string bytes;
    message.SerializeToString(&bytes);
    return _p2p->Send(kResponseChannel, kResponseKind, bytes, int(timeout));
}

eParam_t IODevice::getParamIDFromName(std::string name)
{
    const ParamDescriptor* descriptor = _setget->GetParamDescriptor(name);
    return descriptor ? descriptor->GetID() : eParam_t(0);
}

void IODevice::markChanged()
{
    ZelAutoLock lock(_lock);
    _changed = true;
}

void IODevice::ParamChanged(eParam_t id, unsigned int, timeval)
{
    // The new value is not needed, since the addresses are looked up afresh for each response.
    switch (id) {
    case eParamID_NetworkMode:
    case eParamID_CurrentIPAddress:
    case eParamID_IPAddress:
    case eParamID_DefaultGateway:
        markChanged();
        break;
    default:
        break;
    }
}

void IODevice::ParamChanged(eParam_t id, std::string value, timeval)
{
    if (id != eParamID_SystemName)
        return;
    ZelAutoLock lock(_lock);
    _systemName = std::move(value);
    _changed = true;
}
