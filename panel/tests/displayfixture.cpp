// The display tests' tree and helpers.
#include "displayfixture.h"

#include <cstdlib>
#include <filesystem>

namespace displaytest {

TempRoot::TempRoot()
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/panel_display_root_XXXXXX";
    if (const char* dir = ::mkdtemp(pattern))
        _root = dir;
    std::error_code ignored;
    for (const char* folder : {"/var/run", "/tmp", "/usr/local/bin"})
        std::filesystem::create_directories(_root + folder, ignored);
    ::setenv("ZEL_SYSROOT", _root.c_str(), 1);
}

TempRoot::~TempRoot()
{
    ::unsetenv("ZEL_SYSROOT");
    std::error_code ignored;
    // Without a created folder there is nothing of this object's to delete.
    if (!_root.empty())
        std::filesystem::remove_all(_root, ignored);
}

void DisplayTest::SetUp()
{
    looktest::resetLcd();
}

// Needs start() to have run with one of the two tree types, as the sender is taken from whichever
// cast succeeds. Empty data sends the signal without a payload.
void DisplayTest::send(const char* signal, RTTypedValue data)
{
    auto* top = dynamic_cast<DisplayTop*>(_top);
    auto* bare = dynamic_cast<DisplayTopWithoutConfig*>(_top);
    h.onMain([&] {
        RTProtocol& port = top ? top->sender : bare->sender;
        if (data.empty())
            port.send(signal);
        else
            port.send(signal, data);
    });
}

std::string DisplayTest::lookClass() const
{
    // The proxy is null until start() has found it, so call this afterwards.
    return proxy->currentLook().isValid() ? proxy->currentLook().actor()->getClassName() : "";
}

void DisplayTest::saveScreen(const std::string& name) const
{
    const std::filesystem::path folder = PANEL_DISPLAY_PNG_DIR;
    std::error_code ignored;
    // An error here is ignored because the write below then fails and reports its own reason.
    std::filesystem::create_directories(folder, ignored);
    std::string error;
    EXPECT_TRUE(ramtexsim::writeScreen((folder / (name + ".png")).string(), &error)) << error;
}

} // namespace displaytest
