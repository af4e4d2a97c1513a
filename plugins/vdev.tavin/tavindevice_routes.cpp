// The route builder: the set-up stages of each route mode in order.
#include "tavindevice.h"

#include "daxlog.h"

static const char* const kSource = "tavindevice_routes";

bool TavinDevice::initRoute()
{
    static const char* const names[] = {nullptr, "Route ProResCapture\n", "Route ProResPlay\n",
                                        "Route VideoCapture\n", "Route VideoPlay\n", "Route RawPass\n"};
    if (routeMode < ProResCapture || routeMode > RawPass) {
        daxLogOutput(DaxLogError, kSource, __LINE__, "No route set\n");
        return false;
    }
    daxLogOutput(DaxLogInfo, kSource, __LINE__, "%s", names[routeMode]);

    if (setup.mode() == DaxVideoDeviceSetup::Capture)
        state.setCaptureImageDesc(convertConfig(captureConfig, setup.imageDesc().dataType()));
    return true;
}
