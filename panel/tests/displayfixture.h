// The display tests' tree: the real display proxy (with its looks, overlay and LED capsule) beside the
// harness's fake configuration proxy, and a sender of the test's own on the proxy's display index 0. The
// appliance root, the shared-memory names and the LCD are the test's own.
#pragma once

#include "capdisplayproxytavin.h"
#include "fakeconfigproxy.h"
#include "lookfixtures.h"
#include "panelharness.h"

#include "ramtex/ramtexsim.h"

#include <gtest/gtest.h>

#include <string>

namespace displaytest {

template <bool WithConfig> class DisplayTopOf : public RTActor
{
public:
    static const RTActorClass& rtClass()
    {
        static const RTActorClass& cls
            = RTActorClass::define<DisplayTopOf>(WithConfig ? "DisplayTop" : "DisplayTopWithoutConfig")
                  .connectors({{"sender", "display.portDisplayUpdate[0]"}})
                  .build();
        return cls;
    }
    RTRole proxy {this, "proxy", &panelharness::FakeConfigProxy::rtClass,
        WithConfig ? RTRole::Fixed : RTRole::Optional};
    RTRole display {this, "display", &CapDisplayProxyTavin::rtClass, RTRole::Fixed};
    RTProtocol sender {this, "sender", ProtocolDisplayUpdate.conjugate(), {.isPublic = false}};
};
using DisplayTop = DisplayTopOf<true>;
// No configuration proxy: a look's request for the configuration handle gets no reply.
using DisplayTopWithoutConfig = DisplayTopOf<false>;

// A temporary appliance root in ZEL_SYSROOT with the folders the panel writes into.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    std::string path(const std::string& appliancePath) const { return _root + appliancePath; }

private:
    std::string _root;
};

class DisplayTest : public testing::Test
{
protected:
    void SetUp() override;
    template <class Top = DisplayTop> void start()
    {
        _top = h.start<Top>();
        proxy = h.find<CapDisplayProxyTavin>("display");
        config = h.find<panelharness::FakeConfigProxy>("proxy");
    }
    // Sends a request on the proxy's index 0 and runs until idle.
    void send(const char* signal, RTTypedValue data = {});
    void advance(int64_t ms) { h.advance(RTTimespec::fromNanoseconds(ms * 1000000)); }
    // The current look's class name, "" for none.
    std::string lookClass() const;
    template <class T> T* look() const
    {
        return proxy->currentLook().isValid() ? dynamic_cast<T*>(proxy->currentLook().actor()) : nullptr;
    }
    // The LCD as a PNG (and its viewport list) in the build's picture folder.
    void saveScreen(const std::string& name) const;

    TempRoot root;
    looktest::ShmPrefix shm;
    RTDiagnostics::Capture diagnostics;
    panelharness::Harness h;
    CapDisplayProxyTavin* proxy = nullptr;
    panelharness::FakeConfigProxy* config = nullptr;

private:
    RTActor* _top = nullptr;
};

using looktest::windowText;

} // namespace displaytest
