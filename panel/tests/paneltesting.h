// Helpers of the panel hardware tests: the simulated bus's transfers and a fresh process for first use.
#pragma once

#include "zel/hw/memwindow.h"
#include "zel/hw/simi2cbus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace paneltesting {

using Transfers = std::vector<zel::hw::I2cTransfer>;

inline zel::hw::SimI2cBus& bus()
{
    return zel::hw::SimI2cBus::instance();
}

// A write of `bytes` to `address`, as the bus records it.
inline zel::hw::I2cTransfer write(uint16_t address, std::vector<uint8_t> bytes)
{
    return {address, false, std::move(bytes), false, 0};
}

inline std::string describe(const Transfers& transfers)
{
    std::string out;
    char text[16];
    for (const zel::hw::I2cTransfer& t : transfers) {
        std::snprintf(text, sizeof text, "(0x%02X %s", t.address, t.read ? "r" : "w");
        out += text;
        for (uint8_t b : t.bytes) {
            std::snprintf(text, sizeof text, " %02X", b);
            out += text;
        }
        out += t.error ? " failed) " : ") ";
    }
    return out;
}

// Process-wide hardware state is made by the first object of a process: these tests run their body in a
// new process of the test program (gtest's thread-safe death-test style re-runs it).
class FirstUseDeathTest : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends a first-use child: status 0 when `ok`, else 1 after printing why.
[[noreturn]] inline void finish(bool ok, const std::string& why = {})
{
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

// An appliance root with the switch window file and the lamps' folder, as ZEL_SYSROOT for the whole test
// program: the window is mapped once per process, so one root serves every test. Register it with
// testing::AddGlobalTestEnvironment(new SwitchWindowRoot("name")).
class SwitchWindowRoot : public testing::Environment
{
public:
    explicit SwitchWindowRoot(std::string name)
        : _name(std::move(name))
    {
    }
    void SetUp() override
    {
        std::string pattern = "/tmp/" + _name + "-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "dev");
        std::filesystem::create_directories(root / "var/lock");
        std::filesystem::create_directories(root / "var/run");
        const int fd = ::open((root / "dev/mem").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(zel::hw::kFpgaWindowBase + zel::hw::kFpgaWindowSize)), 0);
        ::close(fd);
        ::setenv("ZEL_SYSROOT", root.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    static inline std::filesystem::path root;

private:
    std::string _name;
};

// Writes the switch half-word of the window.
inline void setSwitches(uint16_t value)
{
    zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, 8);
    ASSERT_TRUE(window.valid()) << window.error();
    window.writeBE16(4, value);
}

} // namespace paneltesting
