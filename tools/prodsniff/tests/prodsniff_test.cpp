// prodsniff run as a process on simulated boards set up by scenario files: exit status and lines.
#include "toolprocess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tooltest::TempFile;
using tooltest::ToolResult;

// One run of the program: the scenario it is given, and the exit status and full text of both
// streams it must end with.
struct SniffRow
{
    const char* name;
    const char* scenario;
    // The status as the parent process sees it: only the low eight bits of main's return value
    // survive, so -1 arrives as 255 and -5 as 251.
    int status;
    const char* out;
    const char* err;
};

void PrintTo(const SniffRow& row, std::ostream* os)
{
    *os << row.name;
}

// Adds nothing to its base and serves to give the parameterized test its suite name.
class ProdSniff : public testing::TestWithParam<SniffRow>
{
};

TEST_P(ProdSniff, EndsWithItsStatusAndLines)
{
    const SniffRow& row = GetParam();
    // Kept in a local variable so that it lasts through the run; the row's name in the file name
    // keeps the cases apart.
    TempFile scenario(std::string("prodsniff_") + row.name + ".json", row.scenario);
    const ToolResult result = tooltest::runTool(
        PRODSNIFF_PATH, {"ignored"}, {"GRV4SIM_SCENARIO=" + scenario.path(), "GRV4SIM_CONTROL"});
    EXPECT_EQ(result.status, row.status);
    // Whole streams are compared, so an extra line, or a message moved to the other stream, fails
    // the row. Discovery failure and a missing board are reported on standard output, the other
    // outcomes on standard error.
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Boards, ProdSniff, testing::Values(
    SniffRow{"DefaultId",       "{}",                         0,   "", "tesk_product_id_get: GetProductID(): 0x00010001\n"},
    SniffRow{"IdOfTheScenario", R"({"productId": 3735928559})", 0, "", "tesk_product_id_get: GetProductID(): 0xDEADBEEF\n"},
    SniffRow{"SearchFails",     R"({"failures": [{"call": "FindLocalDevices", "status": -2}]})",
             255, "Error: Could not discover local devices (status:-2)\n", ""},
    SniffRow{"NoBoard",         R"({"devices": 0})",
             254, "Error: There are only 0 devices to choose from\n", ""},
    SniffRow{"CreateFails",     R"({"failures": [{"call": "CreateLocalDevice", "status": -4}]})",
             253, "", "tesk_product_id_get: device 0 create failed\n"},
    SniffRow{"OpenFails",       R"({"failures": [{"call": "device.Open", "status": -2}]})",
             252, "", "tesk_product_id_get: device 0 open failed\n"},
    SniffRow{"ReadFails",       R"({"failures": [{"call": "GetProductID", "status": 0}]})",
             251, "", "tesk_product_id_get: GetProductID() failed\n"},
    SniffRow{"NoBootWidget",    R"({"removedWidgets": [[76, 0]]})",
             251, "", "tesk_product_id_get: GetProductID() failed\n"},
    SniffRow{"BootWidgetOfAnotherClass", R"({"otherClassWidgets": [[76, 0]]})",
             251, "", "tesk_product_id_get: GetProductID() failed\n"}),
    [](const testing::TestParamInfo<SniffRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
