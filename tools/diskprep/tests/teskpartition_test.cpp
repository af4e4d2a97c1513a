// The partitioning unit called in-process: refusals that need no drive, and listings of a blank image.
// (Linked with libparted, whose start-up trips AddressSanitizer, so these stay out of the sanitizer pass.)
#include "imagefiles.h"
#include "tesk_partition.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace diskprep {
namespace {

using test::TempDir;

// ---- Refusals that need no drive -----------------------------------------------------------------

struct RefusalCase
{
    const char* name;
    const char* device; // "<dir>" is the test's directory, "<missing>" a path under it that does not exist
    const char* message;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

const RefusalCase kTeskRefusals[] = {
    {"NullName", nullptr, "No device name passed to PartitionTableInstall()"},
    {"EmptyName", "", "No device name passed to PartitionTableInstall()"},
    {"CharacterDevice", "/dev/null", "Device \"/dev/null\" is not a whole drive."},
    {"Directory", "<dir>", "Device \"<dir>\" is not a whole drive."},
    {"Missing", "<missing>", "Device \"<missing>\" not present."},
};

class InstallRefusal : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(InstallRefusal, ReturnsFalseWithItsMessage)
{
    const RefusalCase& c = GetParam();
    TempDir dir;
    std::string device = c.device ? c.device : "";
    std::string message = c.message;
    for (const auto& [key, value] : {std::pair<std::string, std::string> {"<dir>", dir.path()},
             std::pair<std::string, std::string> {"<missing>", dir.file("absent.img")}}) {
        if (device == key)
            device = value;
        if (const auto at = message.find(key); at != std::string::npos)
            message.replace(at, key.size(), value);
    }
    std::ostringstream out;
    EXPECT_FALSE(PartitionTableInstall(c.device ? device.c_str() : nullptr, out));
    // The last line is the refusal; a library line may come before it.
    std::string text = out.str();
    ASSERT_FALSE(text.empty());
    text.pop_back();
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), message) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Install, InstallRefusal, testing::ValuesIn(kTeskRefusals),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PartitionList, EmptyForABlankImageAndForNoName)
{
    TempDir dir;
    const std::string path = dir.file("blank.img");
    test::makeSparse(path, 64 << 20);
    EXPECT_TRUE(PartitionListGet(path.c_str()).empty());
    EXPECT_TRUE(PartitionListGet(nullptr).empty());
    EXPECT_FALSE(AnyPartitionWriteProtected(path.c_str()));
    EXPECT_TRUE(PartitionTableInstallAbort());
    EXPECT_EQ(PartitionTableInstallProgressGet(nullptr, nullptr), 0);
}

} // namespace
} // namespace diskprep
