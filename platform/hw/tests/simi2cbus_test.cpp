/*
 * Drives the simulated bus through the same i2c calls a driver would use, then checks the outcome
 * from the other side, through SimI2cBus itself. The bus is one object for the whole process, so
 * the fixture resets it before and after each test and closes the descriptors it collected. The
 * tests cover register access, the chips' answers, error numbers, opening, and the published lamp
 * file.
 */
#include "zel/hw/i2c.h"
#include "zel/hw/simi2cbus.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using zel::hw::I2cFault;
using zel::hw::I2cTransfer;
using zel::hw::SimI2cBus;
namespace i2c = zel::hw::i2c;

namespace {

class SimI2cBusTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without a system root the bus publishes no file; the lamp test sets its own.
        unsetenv("ZEL_SYSROOT");
        bus().reset();
    }
    void TearDown() override
    {
        // reset() doesn't drop open handles, so they have to be closed here.
        for (int fd : _fds)
            i2c::close(fd);
        bus().reset();
        unsetenv("ZEL_SYSROOT");
    }
    static SimI2cBus& bus() { return SimI2cBus::instance(); }
    // Opens bus 0 and binds it to address. The descriptor is kept for TearDown(), so a test must
    // not close it.
    int bound(long address)
    {
        const int fd = i2c::open("/dev/i2c-0", O_RDWR);
        EXPECT_GT(fd, 0);
        EXPECT_EQ(i2c::ioctl(fd, I2C_SLAVE, address), 0);
        _fds.push_back(fd);
        return fd;
    }
    std::vector<int> _fds;
};

TEST_F(SimI2cBusTest, ExpanderRegistersAreWrittenAndReadBackInOneCombinedTransfer)
{
    const int fd = bound(0x21);
    const uint8_t command[] = {0x11, 0xEF};
    ASSERT_EQ(i2c::write(fd, command, 2), 2);

    uint8_t buffer[2] = {0x10, 0};
    // Both messages use one buffer: the first sends its 0x10 as the register number before the
    // second overwrites it with the answer.
    i2c_msg messages[2] = {{0x21, 0, 1, buffer}, {0x21, I2C_M_RD, 2, buffer}};
    i2c_rdwr_ioctl_data data {messages, 2};
    ASSERT_EQ(i2c::ioctl(fd, I2C_RDWR, &data), 2);
    EXPECT_EQ(buffer[0], 0xFF); // 0x10 untouched
    EXPECT_EQ(buffer[1], 0xEF); // 0x11, auto-increment

    // The plain write is marked as not combined, the two messages of the I2C_RDWR call as
    // combined. The read's record holds the bytes that came back.
    const std::vector<I2cTransfer> expected = {
        {0x21, false, {0x11, 0xEF}, false, 0},
        {0x21, false, {0x10}, true, 0},
        {0x21, true, {0xFF, 0xEF}, true, 0},
    };
    EXPECT_EQ(bus().transfers(), expected);
}

TEST_F(SimI2cBusTest, ChipsAnswerPlausibly)
{
    // The clock's 64-byte space wraps; the ADC gives 10 bits in two bytes; the monitors read.
    const int clock = bound(0x68);
    // 0x3F is the last register, so AA goes there and 55 wraps to 0x00.
    const uint8_t ram[] = {0x3F, 0xAA, 0x55};
    ASSERT_EQ(i2c::write(clock, ram, 3), 3);
    SimI2cBus::Registers regs {};
    ASSERT_TRUE(bus().registers(0x68, regs));
    EXPECT_EQ(regs[0x3F], 0xAA);
    EXPECT_EQ(regs[0x00], 0x55);

    const int adc = bound(0x36);
    bus().setAdcValue(1, 0x3A5);
    // The top bit is clear, making it a configuration byte, and bit 1 selects channel 1.
    const uint8_t selectChannel1 = 0x03;
    ASSERT_EQ(i2c::write(adc, &selectChannel1, 1), 1);
    uint8_t sample[2] = {};
    ASSERT_EQ(i2c::read(adc, sample, 2), 2);
    // The upper six bits of the first byte are filler and are masked off: FF A5 gives 3 << 8 | A5
    // = 0x3A5.
    EXPECT_EQ(((sample[0] & 3) << 8) | sample[1], 0x3A5);

    const int monitor = bound(0x48);
    const uint8_t temperature = 0x00;
    uint8_t celsius = 0;
    ASSERT_EQ(i2c::write(monitor, &temperature, 1), 1);
    ASSERT_EQ(i2c::read(monitor, &celsius, 1), 1);
    EXPECT_GT(celsius, 20);
    EXPECT_LT(celsius, 80);

    unsigned long funcs = 0;
    ASSERT_EQ(i2c::ioctl(monitor, I2C_FUNCS, &funcs), 0);
    EXPECT_TRUE(funcs & I2C_FUNC_I2C);
}

// One case: the fault put on chip 0x0C, the bind request and its address, and the errno expected
// at each step.
struct ErrorRow
{
    const char* name;
    I2cFault fault;
    unsigned long request;
    long address;
    int bindErrno; // 0: binding succeeds
    int transferErrno; // after a successful bind
};

// googletest finds this overload by name and prints the row's name in a failure instead of its raw
// bytes.
void PrintTo(const ErrorRow& row, std::ostream* os)
{
    *os << row.name;
}

class SimI2cBusErrorTest : public SimI2cBusTest, public testing::WithParamInterface<ErrorRow>
{
};

TEST_P(SimI2cBusErrorTest, FailsLikeTheKernel)
{
    const ErrorRow& row = GetParam();
    bus().setFault(0x0C, row.fault);
    const int fd = i2c::open("/dev/i2c-0", O_RDWR);
    ASSERT_GT(fd, 0);
    _fds.push_back(fd);
    // Success doesn't clear errno, so it is zeroed before each call; otherwise an older value
    // would spoil the comparison.
    errno = 0;
    EXPECT_EQ(i2c::ioctl(fd, row.request, row.address), row.bindErrno ? -1 : 0);
    EXPECT_EQ(errno, row.bindErrno);
    // A refused bind leaves no address to write to and no transfer to look at.
    if (row.bindErrno)
        return;
    const uint8_t word[] = {0x12, 0x30};
    errno = 0;
    EXPECT_EQ(i2c::write(fd, word, 2), row.transferErrno ? -1 : 2);
    EXPECT_EQ(errno, row.transferErrno);
    // A write nobody answered is recorded too, so there is a last entry in both outcomes.
    EXPECT_EQ(bus().transfers().back().error, row.transferErrno);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, SimI2cBusErrorTest, testing::Values(
    ErrorRow{"Answers",          I2cFault::None,  I2C_SLAVE,       0x0C, 0,      0},
    ErrorRow{"NoAck",            I2cFault::NoAck, I2C_SLAVE,       0x0C, 0,      ENXIO},
    ErrorRow{"Busy",             I2cFault::Busy,  I2C_SLAVE,       0x0C, EBUSY,  0},
    ErrorRow{"BusyForced",       I2cFault::Busy,  I2C_SLAVE_FORCE, 0x0C, 0,      0},
    ErrorRow{"NoChipThere",      I2cFault::None,  I2C_SLAVE,       0x50, 0,      ENXIO},
    ErrorRow{"AddressTooLarge",  I2cFault::None,  I2C_SLAVE,       0x80, EINVAL, 0}),
    [](const testing::TestParamInfo<ErrorRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SimI2cBusTest, OnlyBusZeroOpensAndOnlyWhilePresent)
{
    errno = 0;
    EXPECT_EQ(i2c::open("/dev/i2c-1", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    // The number parses as 0 but is followed by an x, so a check of the number alone would accept
    // it.
    EXPECT_EQ(i2c::open("/dev/i2c-0x", O_RDWR), -1);
    bus().setPresent(false);
    EXPECT_EQ(i2c::open("/dev/i2c-0", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // A number open() never gave out is refused before the buffer is looked at.
    EXPECT_EQ(i2c::write(12345, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(SimI2cBusTest, LampRegistersArePublishedUnderTheSystemRoot)
{
    char pattern[] = "/tmp/simi2cbus-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "var/run");
    // Set before bound() opens the bus, because opening publishes the power-on state under this
    // root.
    setenv("ZEL_SYSROOT", pattern, 1);

    const int fd = bound(0x20);
    const uint8_t lamps[] = {0x13, 0x3F}; // left red lamp lit, D1 off
    ASSERT_EQ(i2c::write(fd, lamps, 2), 2);
    std::array<uint8_t, 32> regs {};
    const std::string path = (root / "var/run/i2c-0.state").string();
    ASSERT_TRUE(SimI2cBus::readPublished(path, 0x20, regs));
    // One register serves two ports: 0x3F in 0x13 has port 6 in the low half, F, and port 7 in the
    // high half, 3.
    EXPECT_EQ(SimI2cBus::portIntensity(regs.data(), 6), 0xF);
    EXPECT_EQ(SimI2cBus::portIntensity(regs.data(), 7), 0x3);
    ASSERT_TRUE(SimI2cBus::readPublished(path, 0x21, regs));
    // The second expander was never written, yet its line is there with the power-on value, since
    // both are published together.
    EXPECT_EQ(regs[0x10], 0xFF);
    EXPECT_EQ(
        fs::directory_iterator(root / "var/run")->path().filename(), "i2c-0.state"); // no temporary left
    fs::remove_all(root);
}

} // namespace
