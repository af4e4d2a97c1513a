// panelapp as a program against a configuration service of the test's own, headless: the LCD it draws
// (written as PNG and viewport list through RAMTEX_SCREEN_PNG) and the lamps it drives, as another process
// sees them in the simulated I2C bus's state file.
#include "liveservice.h"

#include "zel/hw/simi2cbus.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using panelharness::LiveService;
using zel::hw::SimI2cBus;

const std::string kPanelapp = ZEL_BUILD_DIR "/bin/panelapp";

// panelapp with RAMTEX_SCREEN_PNG set, its standard error in a file; killed at the end.
class Panelapp
{
public:
    Panelapp(const std::string& png, const std::string& errFile)
    {
        ::setenv("RAMTEX_SCREEN_PNG", png.c_str(), 1);
        char* argv[] = {const_cast<char*>(kPanelapp.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&_pid, kPanelapp.c_str(), &actions, nullptr, argv, environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::unsetenv("RAMTEX_SCREEN_PNG");
    }
    ~Panelapp()
    {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            int status = 0;
            ::waitpid(_pid, &status, 0);
        }
    }
    bool running() const { return _pid > 0; }

private:
    pid_t _pid = -1;
};

// Another process's output is polled: there is no event to wait on across the process boundary.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A pixel of a PNG the program wrote, 0xRRGGBB; all ones when it cannot be read (yet).
uint32_t pixel(const std::string& path, int x, int y)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return 0xFFFFFFFF;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || x >= int(image.width)
        || y >= int(image.height))
        return 0xFFFFFFFF;
    const uint8_t* p = &rgb[(size_t(y) * image.width + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

struct StartRow
{
    const char* name;
    bool safeBoot;
    uint32_t background; // the screen's background colour, 0xRRGGBB
};

void PrintTo(const StartRow& row, std::ostream* os)
{
    *os << row.name;
}

class DisplayProgram : public testing::TestWithParam<StartRow>
{
};

TEST_P(DisplayProgram, DrawsTheStartUpScreenAndDrivesTheMediaLampsFromTheConfiguration)
{
    LiveService service;
    ASSERT_TRUE(service.ok());
    if (GetParam().safeBoot) {
        ASSERT_TRUE(service.touch("/usr/local/bin/safeboot"));
    }
    const std::string png = service.path("/lcd.png");
    const std::string list = service.path("/lcd.txt");
    Panelapp panel(png, service.path("/stderr"));
    ASSERT_TRUE(panel.running());

    // The start-up look has written the progress file once the LCD is set up.
    ASSERT_TRUE(eventually([&] { return fileText(service.path("/tmp/progress")) == "It's dead, Zub.\n"; }))
        << fileText(service.path("/stderr"));
    EXPECT_NE(fileText(list).find("vp 1 0,0 319,179 font ariel18 mode 0x280"), std::string::npos)
        << fileText(list);
    // The band under the picture, left of every text window, is black, or white in inverse video: on the
    // start-up screen and on the transport page that follows it once the panel has the service's first
    // answers (which a loaded machine can bring before this test reads the screen).
    EXPECT_TRUE(eventually([&] { return pixel(png, 2, 235) == GetParam().background; }))
        << std::hex << pixel(png, 2, 235) << "\n"
        << fileText(list);

    const std::string state = service.path(SimI2cBus::kStatePath);
    auto s1Nibble = [&] {
        std::array<uint8_t, 32> audio {};
        return SimI2cBus::readPublished(state, 0x20, audio) ? audio[0x13] >> 4 : -1;
    };
    // The handler may still be subscribing to the service's events: the request is made again until the
    // lamp answers.
    bool lit = false;
    for (int attempt = 0; attempt < 5 && !lit; ++attempt) {
        ASSERT_TRUE(service.client().SetUInt32(eParamID_S1LED, 0));
        ASSERT_TRUE(service.client().SetUInt32(eParamID_DisplayIntensity, 4));
        ASSERT_TRUE(service.client().SetUInt32(eParamID_S1LED, 2));
        // Flashing at the intensity of level 4: lit (0xB) and dark (0xF) in turn.
        lit = eventually([&] { return s1Nibble() == 0xB; }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(lit) << s1Nibble();
    EXPECT_TRUE(eventually([&] { return s1Nibble() == 0xF; })) << s1Nibble();
    EXPECT_TRUE(eventually([&] { return s1Nibble() == 0xB; })) << s1Nibble();
    ASSERT_TRUE(service.client().SetUInt32(eParamID_S1LED, 0));
    EXPECT_TRUE(eventually([&] { return s1Nibble() == 0xF; })) << s1Nibble();
}

INSTANTIATE_TEST_SUITE_P(Start, DisplayProgram,
    testing::Values(StartRow {"Normal", false, 0x000000}, StartRow {"SafeBoot", true, 0xFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
