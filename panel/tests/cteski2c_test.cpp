// The I2C devices of the panel: bring-up, transfers, message shapes and failing devices.
#include "caudioleds.h"
#include "cbuttonleds.h"
#include "cteski2c.h"
#include "paneltesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace paneltesting;
using zel::hw::I2cFault;
using zel::hw::I2cTransfer;

namespace {

// ---- first use in a process

struct InitRow
{
    const char* name;
    const char* variant;
    bool lm80Started;
};

// gtest finds this by the argument's type; without it a failing row is printed as raw bytes.
void PrintTo(const InitRow& row, std::ostream* os)
{
    *os << row.name;
}

class InitSequenceDeathTest : public FirstUseDeathTest, public testing::WithParamInterface<InitRow>
{
};

TEST_P(InitSequenceDeathTest, BothExpandersAreSetUpAndTheLm80StartsOnlyOnPellam)
{
    const InitRow row = GetParam();
    // The block runs in a child process, so set-up done once a process is seen from its first
    // write and the variable reaches no other test. The variant must be set before the drivers are
    // built. Order counts in the comparison: the button expander at 0x21 is set up before the
    // audio expander at 0x20, and the audio lamps are darkened last.
    EXPECT_EXIT(
        {
            setenv("ZEL_PRODUCT_VARIANT", row.variant, 1);
            CButtonLEDs buttons;
            CAudioLEDs audio;
            Transfers expected;
            if (row.lm80Started)
                expected.push_back(write(0x28, {0x00, 0x01}));
            for (auto [reg, value] : {std::pair {0x0F, 0x00}, {0x02, 0xFF}, {0x03, 0xFF}, {0x0A, 0xFF},
                     {0x0B, 0xFF}, {0x06, 0x00}, {0x07, 0x00}, {0x0E, 0xFF}})
                expected.push_back(write(0x21, {uint8_t(reg), uint8_t(value)}));
            for (auto [dev, reg, value] :
                {std::tuple {0x20, 0x0F, 0x00}, {0x20, 0x0A, 0xFF}, {0x20, 0x0B, 0xFF}, {0x21, 0x0A, 0xFF},
                    {0x21, 0x0B, 0xFF}, {0x20, 0x06, 0x00}, {0x20, 0x07, 0x00}, {0x20, 0x0E, 0xFF}})
                expected.push_back(write(uint16_t(dev), {uint8_t(reg), uint8_t(value)}));
            // Every audio lamp off; the red-lamp registers are written as the AND of two images.
            for (auto [reg, value] : {std::pair {0x10, 0xFF}, {0x11, 0xFF}, {0x12, 0xFF}, {0x13, 0x00},
                     {0x13, 0xFF}, {0x14, 0xFF}, {0x15, 0xFF}, {0x16, 0xFF}, {0x17, 0x00}, {0x17, 0xFF}})
                expected.push_back(write(0x20, {uint8_t(reg), uint8_t(value)}));
            const Transfers got = bus().transfers();
            finish(got == expected, "got " + describe(got) + "\nexpected " + describe(expected));
        },
        testing::ExitedWithCode(0), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Variants, InitSequenceDeathTest, testing::Values(
    InitRow{"Tavin",  "tavin",  false},
    InitRow{"Pellam", "pellam", true}),
    [](const testing::TestParamInfo<InitRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(FirstUseDeathTest, ADeviceThatDoesNotBindIsReportedOnceAndLeftAlone)
{
    // The fault is in place before the first CTeskI2C, so binding 0x0C fails. The refused fan
    // write returns -1 and adds no second line, while the write to 0x21 gets through as the single
    // transfer: CTeskI2C alone does not run the expanders' set-up. The message gives the address
    // in decimal, 12 for 0x0C.
    EXPECT_EXIT(
        {
            bus().setFault(0x0C, I2cFault::Busy);
            testing::internal::CaptureStderr();
            CTeskI2C i2c;
            const int fan = i2c.writeAD5301(CTeskI2C::FAN_ADDR, 0x1234);
            const int lamp = i2c.writeMAX7313(CTeskI2C::PANEL_ADDR, 0x10, 0xEE);
            const std::string text = testing::internal::GetCapturedStderr();
            const bool ok = fan == -1 && lamp == 0 && !CTeskI2C::usable(0x0C) && CTeskI2C::usable(0x21)
                && text
                    == "i2c_fan_file /dev/i2c-0 set slave i2c address 12 ioctl error Device or "
                       "resource busy\n"
                && bus().transfers() == Transfers {write(0x21, {0x10, 0xEE})};
            finish(ok, text + describe(bus().transfers()));
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FirstUseDeathTest, WithoutTheBusEachDeviceIsReportedOnceAndNothingIsSent)
{
    // The inner scope ends before the text is taken, so lines from the destructors count too.
    // Three meter scans and a lamp write come after the failed set-up and must add nothing. Seven
    // pattern matches and seven line ends together mean that no other line was printed.
    EXPECT_EXIT(
        {
            bus().setPresent(false);
            testing::internal::CaptureStderr();
            {
                CButtonLEDs buttons;
                CAudioLEDs audio;
                for (int i = 0; i < 3; ++i)
                    audio.IlluminateAudioLevel(5000, 5000);
                buttons.lightLED(eButtonLED_PLAY, 0xEE);
            }
            const std::string text = testing::internal::GetCapturedStderr();
            const std::regex line("Error opening [_a-z0-9]+ /dev/i2c-0 : error No such file or directory\n");
            const auto lines
                = std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
            finish(lines == 7 && std::count(text.begin(), text.end(), '\n') == 7 && bus().transfers().empty(),
                text);
        },
        testing::ExitedWithCode(0), "");
}

// ---- running

class TeskI2CTest : public testing::Test
{
protected:
    // Faults are cleared first, since the lamp calls write to the expanders. Dark lamps give known
    // register images, and the log is cleared last so that a test sees its own transfers and not
    // those of the set-up.
    void SetUp() override
    {
        for (uint16_t address : {0x20, 0x21, 0x0C, 0x68, 0x48, 0x28, 0x36})
            bus().setFault(address, I2cFault::None);
        _buttons.ButtonLEDsSetAll(0xFF);
        _audio.AudioLEDsSetAll(0xFF);
        bus().clearTransfers();
    }
    // The members are destroyed after TearDown, so the audio expander answers again before that.
    void TearDown() override { bus().setFault(0x20, I2cFault::None); }
    CButtonLEDs _buttons;
    CAudioLEDs _audio;
    CTeskI2C _i2c;
};

TEST_F(TeskI2CTest, RegisterReadsAreOneCombinedWriteThenRead)
{
    uint8_t clock[4] = {};
    ASSERT_EQ(_i2c.readDS1338(0x05, clock, 3), 3);
    const Transfers got = bus().transfers();
    ASSERT_EQ(got.size(), 2u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(got[0], (I2cTransfer {0x68, false, {0x05}, true, 0}));
    EXPECT_TRUE(got[1].read && got[1].combined && got[1].address == 0x68);
    EXPECT_EQ(got[1].bytes.size(), 3u);
    EXPECT_GE(clock[0], 0x01); // month 1 to 12, in BCD
    EXPECT_LE(clock[0], 0x12);

    // The register number reaches the chip: the byte read back is that register's.
    _buttons.lightLED(eButtonLED_REWIND, 0xEE);
    uint8_t value = 0;
    EXPECT_EQ(_i2c.readMAX7313(CTeskI2C::PANEL_ADDR, 0x11, &value), 0);
    // Two lamps share a register, four bits each: the lit one takes 0xE in the upper half, its
    // dark neighbour keeps 0xF.
    EXPECT_EQ(value, 0xEF);
    EXPECT_EQ(_i2c.readMAX7313(CTeskI2C::AUDIO_ADDR, 0x11, &value), -1);
}

TEST_F(TeskI2CTest, OtherChipsAnswer)
{
    EXPECT_EQ(_i2c.writeAD5301(CTeskI2C::FAN_ADDR, 0x1A40), 0);
    EXPECT_EQ(bus().transfers().back(), write(0x0C, {0x1A, 0x40}));
    uint16_t adc = 0;
    // The MAX11647 calls return the number of bytes moved, unlike writeAD5301, which returns 0 on
    // success.
    EXPECT_EQ(_i2c.writeMAX11647(0x01), 1);
    EXPECT_EQ(_i2c.readMAX11647(&adc), 2);
    EXPECT_EQ(adc, 0x2A3);
    uint8_t temperature = 0, lm80 = 0;
    EXPECT_EQ(_i2c.readMIC280(0x00, &temperature, 1), 1);
    EXPECT_EQ(_i2c.readLM80(0x27, &lm80, 1), 1);
    EXPECT_EQ(temperature, 38);
    EXPECT_EQ(lm80, 40);
    uint8_t ram[80] = {};
    EXPECT_EQ(_i2c.writeDS1338(0x08, ram, 80), 64); // register and 63 data bytes at most
}

TEST_F(TeskI2CTest, AFailingDeviceIsReportedOnceWhileTheOthersGoOn)
{
    bus().setFault(0x20, I2cFault::NoAck);
    testing::internal::CaptureStderr();
    // Twenty scans of eight writes are 160 failures for a single line.
    for (int i = 0; i < 20; ++i)
        _audio.IlluminateAudioLevel(2000, 2000); // eight writes a scan, as the meter scan makes them
    _buttons.lightLED(eButtonLED_PLAY, 0xEE);
    std::string text = testing::internal::GetCapturedStderr();
    // The message names the file descriptor in hex, not the device address, and the descriptor is
    // known only at run time.
    EXPECT_EQ(
        text, "ERROR: i2c transaction failed 0x" + [&] {
            char fd[16];
            std::snprintf(fd, sizeof fd, "%x", unsigned(CTeskI2C::descriptor(0x20)));
            return std::string(fd);
        }() + ",  0x13,  0xff\n");
    // The button expander works on: the lamp's half of the register becomes 0xE and the other half
    // stays dark.
    EXPECT_EQ(bus().transfers().back(), write(0x21, {0x12, 0xFE}));

    // Answering again re-arms the report for the next outage.
    bus().setFault(0x20, I2cFault::None);
    _audio.LeftAudioLevel(eAudioLED_t(1));
    bus().setFault(0x20, I2cFault::NoAck);
    testing::internal::CaptureStderr();
    // Two failures after a success give one new line, so it is the write that worked that arms the
    // report, not each failure.
    _audio.LeftAudioLevel(eAudioLED_t(1));
    _audio.LeftAudioLevel(eAudioLED_t(1));
    text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(TeskI2CTest, UnknownExpanderIsRefused)
{
    // The address is checked before the bus is touched, so the call leaves a message but no
    // transfer.
    testing::internal::CaptureStderr();
    EXPECT_EQ(_i2c.writeMAX7313(0x22, 0x10, 0xEE), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ERROR in CTeskI2C::writeMAX7313: no dev defined (dev == 0x22\n");
    EXPECT_TRUE(bus().transfers().empty());
}

} // namespace
