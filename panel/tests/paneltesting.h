// Helpers of the panel hardware tests: the simulated bus's transfers and a fresh process for first use.
#pragma once

#include "zel/hw/simi2cbus.h"

#include <gtest/gtest.h>

#include <cstdio>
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

} // namespace paneltesting
