// libFuzzer target over peerlinkd's link messages: each input is one message from the peer I/O device on
// the request channel (its first byte the message kind, the rest its bytes), taken by one pass of the
// service loop on the simulated board. What goes back must be a system-information response.
#include "iodevice.h"

#include "grv4.h"
#include "grv4sim.h"
#include "msgschema/grv4tandemrecord.pb.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

namespace tr = zel::grv4tandemrecord;

// The configuration service as far as the loop asks it: a system name.
class NamedUnit : public Config
{
public:
    bool GetString(eParam_t id, std::string& value) override
    {
        value = id == eParamID_SystemName ? "fuzz-unit" : "";
        return id == eParamID_SystemName;
    }
    bool AddListener(ConfigEventListener*) override { return true; }
    bool RemoveListener(ConfigEventListener*) override { return true; }
};

bool oneAddress(
    std::map<std::string, std::string>& byAddress, std::map<std::string, std::string>& byInterface)
{
    byAddress = {{"192.0.2.7", "eth0"}};
    byInterface = {{"eth0", "192.0.2.7"}};
    return true;
}

IODevice& device()
{
    static IODevice* io = [] {
        static NamedUnit config;
        static GRV4DeviceFactory factory;
        GRV4Device* board = nullptr;
        if (factory.FindLocalDevices() != 2 || factory.CreateLocalDevice(0, board) != 2 || board->Open() != 2)
            std::abort();
        auto* p2p = dynamic_cast<GRV4P2PCommWidget*>(board->GetWidget(GRV4_WidgetType_P2PComm, 0));
        if (!p2p)
            std::abort();
        auto* made = new IODevice(p2p, &config, &config);
        made->setAddressSource(oneAddress);
        if (made->init() != 0)
            std::abort();
        return made;
    }();
    return *io;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    IODevice& io = device();
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!grv4sim::board().p2pQueueMessage(IODevice::kRequestChannel, data[0], bytes))
        std::abort();
    io.servicePass(0);
    grv4sim::P2PMessage sent;
    while (grv4sim::board().p2pTakeSent(IODevice::kResponseChannel, sent)) {
        tr::BaseMessage message;
        if (!message.ParseFromString(sent.bytes) || !message.HasExtension(tr::system_info_response)
            || message.GetExtension(tr::system_info_response).system_name() != "fuzz-unit")
            std::abort();
    }
    return 0;
}
