// The kernel driver's side under ZEL_SYSROOT: bitfile tree, the kswap stand-in and the register window.
#include "grv4.h"
#include "grv4sim.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Builds a fresh system root for each test and drives the simulated kernel side through it. SetUp
// points ZEL_SYSROOT at the new tree before installing the designs, because the install call takes
// no path. Tests then run the installed driver_manager as a separate process, read the bitfile
// tree directly, or reach registers through the board simulator and the library's register widget.
// TearDown clears the variable and deletes the tree.
class KernelSide : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's trees.
        root = fs::path(testing::TempDir()) / ("grv4_sysroot_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        ::setenv("ZEL_SYSROOT", root.c_str(), 1);
        std::string error;
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs on a
        // half-built tree.
        ASSERT_TRUE(grv4sim::Board::installKernelSide({"ProResDecoder", "ProResEncoder"}, "ProResDecoder", &error))
            << error;
    }
    void TearDown() override
    {
        ::unsetenv("ZEL_SYSROOT");
        fs::remove_all(root);
    }

    int kswap(const std::string& design)
    {
        const std::string command = (root / "usr/local/bin/driver_manager").string() + " kswap " + design + " >/dev/null";
        // std::system returns a wait status, not the exit code. An exit with 2 has to be unpacked
        // with WEXITSTATUS, and an end by signal becomes -1.
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string current() const
    {
        // Compares just the last part of the link target, so relative and absolute links both
        // pass. A missing link throws.
        return fs::read_symlink(root / "sys/grv4/bitfiles/current").filename().string();
    }

    fs::path root;
};

TEST_F(KernelSide, BitfileTreeHasEightKeyInfoFilesAndACurrentLink)
{
    const fs::path bitfiles = root / "sys/grv4/bitfiles";
    EXPECT_TRUE(fs::is_symlink(bitfiles / "current"));
    EXPECT_EQ(current(), "ProResDecoder");
    for (const char* design : {"ProResDecoder", "ProResEncoder"}) {
        std::ifstream info(bitfiles / design / "info");
        std::map<std::string, std::string> keys;
        std::string line;
        while (std::getline(info, line)) {
            // Splits at the first colon, so a value with colons of its own stays whole.
            const auto colon = line.find(':');
            ASSERT_NE(colon, std::string::npos) << line;
            keys[line.substr(0, colon)] = line.substr(colon + 1);
        }
        // Together with the key checks below, a count of eight rules out extra keys. An info file
        // that cannot be opened gives zero and fails here.
        EXPECT_EQ(keys.size(), 8u) << design;
        for (const char* key : {"Codec", "Design", "Part Name", "Date", "Time", "Version", "Size", "MD5"})
            EXPECT_EQ(keys.count(key), 1u) << design << " " << key;
    }
}

TEST_F(KernelSide, KswapRepointsCurrentFailsOrHangsWhenTold)
{
    EXPECT_EQ(kswap("ProResEncoder"), 0);
    EXPECT_EQ(current(), "ProResEncoder");
    // An unknown design exits with 2 and must leave the link on the design that was current.
    EXPECT_EQ(kswap("NoSuchDesign"), 2);
    EXPECT_EQ(current(), "ProResEncoder");

    // The first argument is the exit code to fail with, the second a delay in seconds.
    ASSERT_TRUE(grv4sim::Board::setKswapFault(3, 0));
    EXPECT_EQ(kswap("ProResDecoder"), 3);
    EXPECT_EQ(current(), "ProResEncoder");

    ASSERT_TRUE(grv4sim::Board::setKswapFault(0, 1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kswap("ProResDecoder"), 0);
    // Allows 100 ms of slack on the one-second delay. The delayed run still succeeds and moves the
    // link.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(current(), "ProResDecoder");
    ASSERT_TRUE(grv4sim::Board::setKswapFault(0, 0));
}

TEST_F(KernelSide, RegisterWindowIsASparseFileAtTheFpgaAddress)
{
    struct stat info {};
    ASSERT_EQ(::stat((root / "dev/mem").c_str(), &info), 0);
    EXPECT_GE(static_cast<uint64_t>(info.st_size), 0xD0000000ull + 0x8C);
    // st_blocks counts 512-byte units, so fewer than 64 means under 32 KiB on disk for a file with
    // a size above 3 GiB.
    EXPECT_LT(info.st_blocks, 64);  // nothing but holes

    uint32_t value = 0;
    ASSERT_TRUE(grv4sim::Board::writeRegister(8, 0x10));
    ASSERT_TRUE(grv4sim::Board::readRegister(8, value));
    EXPECT_EQ(value, 0x10u);

    grv4sim::board().reset();
    GRV4DeviceFactory factory;
    GRV4Device* dev = nullptr;
    factory.FindLocalDevices();
    ASSERT_EQ(factory.CreateLocalDevice(0, dev), 2);
    ASSERT_EQ(dev->Open(), 2);
    auto* regio = dynamic_cast<GRV4RegisterIO*>(dev->GetWidget(GRV4_WidgetType_RegisterIO, 0));
    ASSERT_NE(regio, nullptr);
    // Writes 0x12 because 0x10 is already in both the register and the variable, so a read that
    // did nothing would be noticed.
    ASSERT_EQ(regio->WriteRegister(8, 0x12), 1);
    ASSERT_EQ(regio->ReadRegister(8, value), 1);
    EXPECT_EQ(value, 0x12u);
    factory.ReleaseDevice(dev);
}

} // namespace
