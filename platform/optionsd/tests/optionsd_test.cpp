// optionsd as a program: form posts set parameters of its unit's configuration service by name.
#include "rawhttp.h"

#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

// Starts a configuration service and the real optionsd program against it, posts forms over
// loopback and reads the parameters back through the test's own connection, so the checks show
// what reached the service. The fixture brings up the service first, then spawns the program with
// port 0 and learns the chosen port from its output. The tests then post and compare the status
// and the stored value. Tear-down stops the program with SIGTERM and expects exit status 0, which
// covers its orderly shutdown too.
extern char** environ;

namespace {

class Optionsd : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        config.reset(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
        ASSERT_TRUE(config);
        log = service.directory() + "/requests.log";
        const std::string out = service.directory() + "/optionsd.out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the child's standard output to a file, the only place where its chosen port
        // appears.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = {OPTIONSD_PATH, "--listen", "127.0.0.1:0", "--log", log};
        // The pointers refer to the strings in args, so args must stay alive and unchanged until
        // the spawn is done.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, OPTIONSD_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // "optionsd: listening on 127.0.0.1:<port>" once it serves.
        for (int i = 0; i < 1000 && port == 0; ++i) {
            // The file is reopened for each try, since it may not exist yet or still be empty.
            // 1000 tries of 10 ms wait about 10 s at most.
            std::ifstream in(out);
            std::string line;
            if (std::getline(in, line) && line.rfind("optionsd: listening on 127.0.0.1:", 0) == 0)
                port = uint16_t(std::stoul(line.substr(line.rfind(':') + 1)));
            else
                usleep(10000);
        }
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed. pid is then still -1 if nothing was spawned, and
        // kill(-1, ...) would signal every process the user may signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    int post(const std::string& body)
    {
        const std::string answer = rawhttp::exchange("127.0.0.1", port, rawhttp::post(body));
        // "HTTP/1.0 " is 9 characters long, so the status is the three characters from offset 9.
        // -1 stands for no usable answer and equals no expected status.
        return answer.rfind("HTTP/1.0 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : -1;
    }

    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<Config> config;
    std::string log;
    pid_t pid = -1;
    uint16_t port = 0;
};

TEST_F(Optionsd, SetsIntegersAndTextsByDescriptorName)
{
    EXPECT_EQ(post("paramName=GangInhibit&newValue=1"), 200);
    EXPECT_EQ(config->GetUInt32(eParamID_GangInhibit), 1u);
    const std::string name = "Take & go = 100% +1 caf\xC3\xA9";
    EXPECT_EQ(post("paramName=MasterClipName&newValue=Take+%26+go+%3D+100%25+%2B1+caf%C3%A9"), 200);
    std::string stored;
    ASSERT_TRUE(config->GetString(eParamID_MasterClipName, stored));
    EXPECT_EQ(stored, name);
    // The minus is accepted because the descriptor is signed; reading back as unsigned gives
    // 4294967284.
    EXPECT_EQ(post("paramName=AudioOutputLevel8&newValue=-12"), 200); // a signed parameter
    EXPECT_EQ(config->GetUInt32(eParamID_AudioOutputLevel8), uint32_t(-12));

    // The raw request is in the log as it arrived.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // Finding the escapes undecoded right after the blank line shows that the log holds the bytes
    // received, not the decoded form.
    EXPECT_NE(text.str().find("\r\n\r\nparamName=MasterClipName&newValue=Take+%26+go"), std::string::npos);
}

struct RefusedRow
{
    const char* name;
    std::string body;
    int status;
};

// Found by GoogleTest through argument lookup; a failure then shows the row's name instead of its
// raw contents.
void PrintTo(const RefusedRow& row, std::ostream* os)
{
    *os << row.name;
}

class OptionsdRefuses : public Optionsd, public testing::WithParamInterface<RefusedRow>
{
};

TEST_P(OptionsdRefuses, AndChangesNothing)
{
    // Starting from 0 makes a wrongly accepted 1 visible. 4294967297 is 2^32 + 1 and would become
    // 1 if cut to 32 bits; its ten digits pass the length test, so the range check must stop it.
    // The value 2 parses and is refused by the service, while the injected second pair is refused
    // before any parameter is looked up.
    ASSERT_TRUE(config->SetUInt32(eParamID_GangInhibit, 0));
    EXPECT_EQ(post(GetParam().body), GetParam().status);
    EXPECT_EQ(config->GetUInt32(eParamID_GangInhibit), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Posts, OptionsdRefuses, testing::Values(
    RefusedRow{"UnknownName",    "paramName=NoSuchThing&newValue=1", 404},
    RefusedRow{"NotANumber",     "paramName=GangInhibit&newValue=1x", 400},
    RefusedRow{"Negative",       "paramName=GangInhibit&newValue=-1", 400},
    RefusedRow{"OutOfRange",     "paramName=GangInhibit&newValue=2", 400},
    RefusedRow{"Beyond32Bits",   "paramName=GangInhibit&newValue=4294967297", 400},
    RefusedRow{"Empty",          "paramName=GangInhibit&newValue=", 400},
    RefusedRow{"InjectedSecond", "paramName=GangInhibit&newValue=0&paramName=GangInhibit&newValue=1", 400}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
