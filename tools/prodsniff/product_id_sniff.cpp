// prodsniff: prints the product id of board 0 from its boot widget on standard error. Exit status: 0 success,
// 255 discovery failed, 254 no board, 253 create failed, 252 open failed, 251 product id not read.
#include "grv4.h"
#include "zel/usage.h"

#include <cstdint>
#include <cstdio>

namespace {

int tesk_product_id_get()
{
    GRV4DeviceFactory factory;
    const int found = factory.FindLocalDevices();
    if (found != GRV4_Status_Success2) {
        std::printf("Error: Could not discover local devices (status:%d)\n", found);
        return -1;
    }
    const long count = factory.GetNumberOfLocalDevices();
    if (static_cast<unsigned short>(count) == 0) {
        std::printf("Error: There are only %ld devices to choose from\n", count);
        return -2;
    }
    GRV4Device* device = nullptr;
    if (factory.CreateLocalDevice(0, device) != GRV4_Status_Success2) {
        std::fprintf(stderr, "%s: device %d create failed\n", __func__, 0);
        return -3;
    }
    int result = 0;
    if (device->Open() < 1) {
        std::fprintf(stderr, "%s: device %d open failed\n", __func__, 0);
        result = -4;
    } else {
        // A board without the boot widget, or with another class under its type, has no id to give.
        auto* boot = dynamic_cast<GRV4MirexBootWidget*>(device->GetWidget(GRV4_WidgetType_MirexNovaBoot, 0));
        uint32_t id = 0;
        if (!boot || boot->GetProductID(id) < 1) {
            std::fprintf(stderr, "%s: GetProductID() failed\n", __func__);
            result = -5;
        } else {
            std::fprintf(stderr, "%s: GetProductID(): 0x%08X\n", __func__, id);
        }
    }
    factory.ReleaseDevice(device);
    return result;
}

} // namespace

// Other arguments are ignored, as the platform's scripts expect.
int main(int argc, char** argv)
{
    if (argc > 1 && zel::isHelpArgument(argv[1]))
        return zel::printUsage(
            "usage: prodsniff\n"
            "  Prints the product id of board 0 on standard error. Exit status: 0 success,\n"
            "  255 discovery failed, 254 no board, 253 create failed, 252 open failed,\n"
            "  251 product id not read.\n");
    return tesk_product_id_get();
}
