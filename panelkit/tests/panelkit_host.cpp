// An outside host of the external panel library: loads libpanelkit at run time, puts a simulated display
// module under the VFD driver, draws a centred text in a one-line window and prints, in hexadecimal, the
// bytes the module received at each step.
//
//   panelkit_host [text]      (default "Hello")
//
// A C++ host that loads the library at run time reaches the constructor and the platform seam by their
// symbol names; everything else is a virtual call through PanelDisplay.
#include "cnoritake.h"
#include "zel/hw/simvfdmodule.h"
#include "zel/usage.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

using zel::hw::SimVfdModule;
using zel::ui::look::CNoritake;
using zel::ui::look::PanelDisplay;

namespace {

constexpr const char* kLibrary = "libpanelkit.so"; // in ../lib beside the host's folder
constexpr const char* kConstructor = "_ZN3zel2ui4look9CNoritakeC1Ev";
constexpr const char* kSetPlatform = "_ZN3zel2ui4look9CNoritake11SetPlatformENS2_8PlatformE";

// The window the text is centred in: one line, the module's full width.
constexpr uint8_t kWindow = 1;
constexpr int kWindowWidth = 140;

void printStep(const char* step, SimVfdModule& module)
{
    std::printf("%s:", step);
    for (const uint8_t byte : module.bytes())
        std::printf(" %02X", byte);
    std::printf("\n");
    module.clearRecord();
}

// By its path from the host's own folder, which holds whoever calls dlopen (a sanitizer intercepts it).
std::string libraryPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "lib" / kLibrary).string();
}

template <typename Function> Function symbol(void* library, const char* name)
{
    void* address = ::dlsym(library, name);
    if (!address)
        std::fprintf(stderr, "panelkit_host: %s has no %s\n", kLibrary, name);
    return reinterpret_cast<Function>(address);
}

} // namespace

int main(int argc, char** argv)
{
    const char* const usage
        = "usage: panelkit_host [<text>]\n"
          "  Loads libpanelkit as an outside host would, draws <text> (default Hello) on the\n"
          "  simulated display module and prints the bytes the module received.\n";
    if (argc > 1 && zel::isHelpArgument(argv[1]))
        return zel::printUsage(usage);
    if (argc > 2)
        return zel::refuseArgument("panelkit_host", std::string("unexpected argument ") + argv[2], usage);
    const char* text = argc > 1 ? argv[1] : "Hello";
    void* library = ::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "panelkit_host: %s\n", ::dlerror());
        return 1;
    }
    const auto construct = symbol<void (*)(void*)>(library, kConstructor);
    const auto setPlatform = symbol<void (*)(CNoritake::Platform)>(library, kSetPlatform);
    if (!construct || !setPlatform)
        return 1;

    const auto module = std::make_shared<SimVfdModule>();
    long waited = 0;
    setPlatform({[module](std::string*) { return module; }, [&waited](int us) { waited += us; }});

    void* memory = ::operator new(sizeof(CNoritake));
    construct(memory);
    CNoritake* driver = static_cast<CNoritake*>(memory);
    PanelDisplay* display = driver;
    int status = 0;
    if (driver->IsInitialized()) {
        printStep("construct", *module);
        display->UserWindowDefine(kWindow, 0, 1, kWindowWidth, 1);
        printStep("define", *module);
        display->CurrentWindowSelect(kWindow);
        display->WriteStrC(text);
        printStep("draw", *module);
        std::printf("waited: %ld us\n", waited);
    } else {
        std::fprintf(stderr, "panelkit_host: the display did not initialise\n");
        status = 1;
    }
    delete display;
    setPlatform({});
    ::dlclose(library);
    return status;
}
