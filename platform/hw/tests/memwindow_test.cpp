/*
 * Runs MemWindow against an ordinary file standing in for the memory device, in a temporary system
 * root made afresh for each test. The tests create that file at a chosen length, write through a
 * window and then look at the file or at the window's error text. They cover byte order, bounds, a
 * device file that is missing, short or a character device, and a missing lock folder.
 */
#include "zel/hw/memwindow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class MemWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() writes the final name into this array, so it can't be a pointer to a literal.
        char pattern[] = "/tmp/memwindow-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        _root = pattern;
        fs::create_directories(_root / "dev");
        fs::create_directories(_root / "var/lock");
        setenv("ZEL_SYSROOT", _root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZEL_SYSROOT");
        fs::remove_all(_root);
    }
    // ftruncate() gives the file its length without writing data, so the high physical addresses
    // cost no real space.
    void makeMem(uint64_t size)
    {
        const int fd = ::open((_root / "dev/mem").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    fs::path _root;
};

TEST_F(MemWindowTest, WordsReachTheFileAtTheirPhysicalAddress)
{
    makeMem(zel::hw::kFpgaWindowBase + zel::hw::kFpgaWindowSize);
    {
        zel::hw::MemWindow window(zel::hw::kFpgaWindowBase + 8, 16);
        ASSERT_TRUE(window.valid()) << window.error();
        window.write32(0, 0x11223344);
        window.writeBE16(4, 0x0880);
        uint32_t result = 0;
        // Clears the mask's bits and then sets the new ones: 0x11223344 without 0xFF is
        // 0x11223300, and with 1 it is 0x11223301.
        ASSERT_TRUE(window.modify32(0, 0x000000FF, 0x00000001, &result));
        EXPECT_EQ(result, 0x11223301u);
        EXPECT_EQ(window.readBE16(4), 0x0880);
        // Outside the window: nothing read or written.
        window.write32(16, 0xFFFFFFFF);
        // The window is 16 bytes long. A word at 14 would end at 17 and one at 13 at 16, so both
        // start inside and run over the end.
        EXPECT_EQ(window.read32(14), 0u);
        EXPECT_FALSE(window.modify32(13, 0, 1));
    }
    // Read back through a separate descriptor, so the check doesn't depend on the window's own
    // byte order.
    const int fd = ::open((_root / "dev/mem").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t bytes[8] {};
    ASSERT_EQ(::pread(fd, bytes, sizeof bytes, off_t(zel::hw::kFpgaWindowBase + 8)), 8);
    ::close(fd);
    // Puts the word together lowest byte first, which matches processor order on a little-endian
    // machine only.
    const uint32_t word = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
    EXPECT_EQ(word, 0x11223301u);  // processor order
    EXPECT_EQ(bytes[4], 0x08);     // big-endian half-word
    EXPECT_EQ(bytes[5], 0x80);
}

TEST_F(MemWindowTest, MissingOrShortDeviceFileIsRefusedWithAReason)
{
    zel::hw::MemWindow missing(zel::hw::kFpgaWindowBase, 0x8C);
    EXPECT_FALSE(missing.valid());
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
    EXPECT_EQ(missing.read32(0), 0u);

    // 0x40 bytes past the base is less than the 0x8C asked for, so the file opens but can't hold
    // the window.
    makeMem(zel::hw::kFpgaWindowBase + 0x40);
    zel::hw::MemWindow shorter(zel::hw::kFpgaWindowBase, 0x8C);
    EXPECT_FALSE(shorter.valid());
    EXPECT_NE(shorter.error().find("shorter"), std::string::npos);
}

TEST_F(MemWindowTest, ModifyWithoutItsLockFolderIsRefusedAndLeavesTheWord)
{
    makeMem(zel::hw::kFpgaWindowBase + zel::hw::kFpgaWindowSize);
    // The window itself still opens and takes plain writes; only modify32() needs the lock.
    fs::remove_all(_root / "var/lock");
    zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, 4);
    ASSERT_TRUE(window.valid()) << window.error();
    window.write32(0, 0x000000F0);
    EXPECT_FALSE(window.modify32(0, 0x000000F0, 0x00000001));
    EXPECT_EQ(window.read32(0), 0x000000F0u);
    EXPECT_NE(
        window.error().find("cannot take the window lock " + (_root / "var/lock/fpgawindow.lock").string()),
        std::string::npos)
        << window.error();
}

TEST_F(MemWindowTest, CharacterDeviceIsRefusedOnADevelopmentBuild)
{
    // The link leads to a real character device, so the refusal is tested without touching the
    // machine's memory.
    fs::create_symlink("/dev/null", _root / "dev/mem");
    std::string error;
    EXPECT_EQ(zel::hw::openMemDevice(O_RDONLY, &error), -1);
    EXPECT_NE(error.find("character device"), std::string::npos);
    zel::hw::MemWindow window(zel::hw::kFpgaWindowBase, 4);
    EXPECT_FALSE(window.valid());
}

} // namespace
