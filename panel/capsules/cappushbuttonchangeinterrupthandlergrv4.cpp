// The push-button interrupt loop.
#include "cappushbuttonchangeinterrupthandlergrv4.h"

#include "grv4.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

// Turns push-button interrupts into sigPushButtonChange messages. The initial transition itself
// opens the device and runs the wait loop, so the capsule stays inside it and reaches
// NeverGetsHereS only after a stop or a failed set-up. A time-out sends the message as well, so
// the keys are still scanned when no interrupt comes.
const RTActorClass& CapPushButtonChangeInterruptHandlerGRV4::rtClass()
{
    using C = CapPushButtonChangeInterruptHandlerGRV4;
    static const RTActorClass& cls = RTActorClass::define<C>("CapPushButtonChangeInterruptHandlerGRV4")
                                         .states({"NeverGetsHereS"})
                                         .initial("TOP", &C::interruptLoop, "NeverGetsHereS")
                                         .build();
    return cls;
}

void CapPushButtonChangeInterruptHandlerGRV4::stopLoops()
{
    // The flag is read only between passes, so a running wait ends first and one more message goes
    // out.
    _stop = true;
}

void CapPushButtonChangeInterruptHandlerGRV4::allowLoops()
{
    _stop = false;
}

void CapPushButtonChangeInterruptHandlerGRV4::interruptLoop()
{
    auto factory = std::make_unique<GRV4DeviceFactory>();
    factory->FindLocalDevices();
    GRV4Device* device = nullptr;
    if (factory->CreateLocalDevice(0, device) < 1 || !device) {
        std::fprintf(stderr, "device %d create failed\n", 0);
        return;
    }
    // The loop ends only when stopped (a test's shutdown); the handle goes with it.
    struct Release {
        // Both members are references, and the destructor releases the device on the early returns
        // below too.
        GRV4DeviceFactory& factory;
        GRV4Device*& device;
        ~Release() { factory.ReleaseDevice(device); }
    } release {*factory, device};
    if (device->Open() < 1) {
        std::fprintf(stderr, "device %d open failed\n", 0);
        return;
    }
    auto* interrupts = dynamic_cast<GRV4InterruptIO*>(device->GetWidget(GRV4_WidgetType_InterruptIO, 0));
    if (!interrupts) {
        std::fprintf(stderr, "device %d could not get widgets\n", 0);
        return;
    }

    using Clock = std::chrono::steady_clock;
    RTBlockingScope blocked;
    bool reported = false;
    // Starting one pacing interval in the past lets the first failure send its message without a
    // delay.
    Clock::time_point lastNotice = Clock::now() - kFailedWaitPacing;
    while (!_stop) {
        const Clock::time_point waitStart = Clock::now();
        const int status = interrupts->WaitForInterrupt(GRV4_InterruptSource_PushButton, kWaitMilliseconds);
        const Clock::time_point now = Clock::now();
        // A time-out after the full wait is the normal fallback wake; a failure that comes back sooner
        // did not wait at all.
        if (status < 1 && now - waitStart < kFailedWaitPacing) {
            if (!reported) {
                uiWarning("push-button interrupt wait failed at once (status " + std::to_string(status)
                    + "); key scans paced to one every " + std::to_string(kFailedWaitPacing.count()) + " ms");
                reported = true;
            }
            // Only the rest of the interval is slept: if a third has passed since the last
            // message, two thirds remain.
            if (now - lastNotice < kFailedWaitPacing)
                std::this_thread::sleep_for(kFailedWaitPacing - (now - lastNotice));
        }
        // The time is taken after the sleep, so the spacing is measured from message to message.
        lastNotice = Clock::now();
        portPushButtonChange.send("sigPushButtonChange");
    }
}
