// peerlinkd as a process: its board is fed and read through the simulated board's control socket
// (GRV4SIM_CONTROL), its configuration service is the test's own; start-up failures and the pid file.
#include "daemonprocess.h"

#include "grv4sim.h"
#include "msgschema/grv4tandemrecord.pb.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"
#include "systeminforequest.h"
#include "zelstuff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace tr = zel::grv4tandemrecord;
using daemontest::DaemonProcess;
using daemontest::waitUntil;

namespace {

// Runs the real peerlinkd program in a temporary root and talks to it from outside: parameters go
// through the service, and link messages travel as hex text over the board's control socket.
// startDaemon() only spawns the process, so the first test polls "status" until the board answers
// before it sends anything. That test is one conversation with a running sequence number, so its
// steps depend on their order; the other covers a start that fails.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes)
        text += {digits[c >> 4], digits[c & 15]};
    return text;
}

// Takes two digits at a time, so "2a" becomes the byte 42. A single digit left at the end is
// ignored, and std::stoi throws on a pair that does not begin with a number.
std::string unhex(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += char(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

class Peerlinkd : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/peerlinkd-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        root = dir;
        std::filesystem::create_directories(root + "/var/run");
        socket = root + "/board.sock";
        pidFile = root + "/var/run/peerlinkd.pid";
    }
    void TearDown() override
    {
        // The destructor kills and reaps a daemon that is still running, so it cannot write into
        // the directory while that is being removed.
        daemon.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    bool startDaemon(const std::vector<std::string>& environment)
    {
        daemon = std::make_unique<DaemonProcess>();
        std::vector<std::string> env = {"ZEL_SYSROOT=" + root, "GRV4SIM_CONTROL=" + socket};
        env.insert(env.end(), environment.begin(), environment.end());
        // With -d the daemon does not detach, so the spawned process is the daemon itself and
        // signal() and wait() reach it.
        return daemon->start(PEERLINKD_PATH, {"-d"}, env, root + "/peerlinkd.out");
    }
    std::string control(const std::string& command)
    {
        // Callers look for "ok" at the start of the answer, which begins empty, so polling can
        // start before the daemon has created its socket.
        std::string answer;
        grv4sim::sendControlCommand(socket, command, answer, 1000);
        return answer;
    }
    // The next response on channel 2, waiting for it.
    std::optional<tr::SystemInfoResponseMessage> nextResponse()
    {
        std::string answer;
        // The answer is kept from inside the condition because a successful take consumes the
        // message; asking again would fetch the one after it.
        if (!waitUntil([&] { return (answer = control("p2p take 2")).rfind("ok ", 0) == 0; }))
            return std::nullopt;
        // "ok <kind> <hex>"
        const size_t space = answer.find(' ', 3);
        // In "ok 2 0a1b" the second space is at 4, so the kind is the one character at 3 and the
        // hex starts at 5.
        EXPECT_EQ(answer.substr(3, space - 3), "2") << "kind";
        tr::BaseMessage message;
        if (!message.ParseFromString(unhex(answer.substr(space + 1)))
            || !message.HasExtension(tr::system_info_response))
            return std::nullopt;
        return message.GetExtension(tr::system_info_response);
    }

    std::string root, socket, pidFile;
    std::unique_ptr<DaemonProcess> daemon;
};

// The daemon sees the machine's real interfaces, so the expected address is looked up and not
// fixed. Without an eth0 it is empty, and the daemon must then report an empty one.
std::string eth0Address()
{
    std::map<std::string, std::string> byAddress, byInterface;
    ZelIPSocket::GetHostIPAddresses(byAddress, byInterface);
    return byInterface.count("eth0") ? byInterface["eth0"] : "";
}

TEST_F(Peerlinkd, AnswersRequestsAndChangesOnTheLink)
{
    paramstore::testing::ParamStoreProcess service;
    ASSERT_TRUE(service.start());
    std::unique_ptr<Config> config(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
    // Set before the daemon starts, so it is a starting value and not a change that could put an
    // unrequested response ahead of the first answer.
    ASSERT_TRUE(config && config->SetString(eParamID_SystemName, "Unit A"));
    ASSERT_TRUE(startDaemon({}));
    ASSERT_TRUE(waitUntil([&] { return control("status").rfind("ok", 0) == 0; })) << daemon->output();
    EXPECT_TRUE(std::filesystem::exists(pidFile));

    // Through the command-line tool, as a person would.
    const std::string put = std::string("env -u GRV4SIM_CONTROL ") + GRV4SIMCTL_PATH + " -s " + socket
        + " p2p put 3 2 " + hex(systemInfoRequest(41)) + " >/dev/null";
    ASSERT_EQ(std::system(put.c_str()), 0);
    auto response = nextResponse();
    ASSERT_TRUE(response) << daemon->output();
    EXPECT_EQ(response->sequence_number(), 42u);
    EXPECT_EQ(response->system_name(), "Unit A");
    EXPECT_EQ(response->ip_address(), eth0Address());

    // A name change is sent without being asked, once.
    ASSERT_TRUE(config->SetString(eParamID_SystemName, "Unit B"));
    response = nextResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->sequence_number(), 43u);
    EXPECT_EQ(response->system_name(), "Unit B");

    // What is not a request is taken and dropped: the next answer is the one to the next request.
    tr::BaseMessage other;
    other.MutableExtension(tr::end_clip)->set_sequence_number(5);
    EXPECT_EQ(control("p2p put 3 2 " + hex(other.SerializeAsString())).rfind("ok", 0), 0u);
    EXPECT_EQ(control("p2p put 3 2 0badc0ffee").rfind("ok", 0), 0u);
    EXPECT_EQ(control("p2p put 3 2 " + hex(systemInfoRequest(100))).rfind("ok", 0), 0u);
    response = nextResponse();
    ASSERT_TRUE(response);
    // The answer follows the request's number, 100, and not the running count, which stood at 43.
    EXPECT_EQ(response->sequence_number(), 101u);
    // Nothing else is waiting, so neither the dropped messages nor the name change produced an
    // extra response.
    EXPECT_EQ(control("p2p take 2").rfind("error: nothing sent", 0), 0u);

    daemon->signal(SIGTERM);
    // wait() gives -1 for a process ended by a signal, so 0 shows that SIGTERM led to an orderly
    // return from main().
    EXPECT_EQ(daemon->wait(std::chrono::seconds(10)), 0);
    const std::string output = daemon->output();
    // The name already ends in a colon and a space, and main()'s format adds another space, hence
    // two here and "peerlinkd: : " in the test below.
    EXPECT_NE(output.find("peerlinkd:  Cleaning up...\n"), std::string::npos) << output;
    EXPECT_NE(output.find("peerlinkd:  Leaving peerlinkd...\n"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

TEST_F(Peerlinkd, EndsWithAFailureAndNoPidFileWhenTheServiceIsUnreachable)
{
    // A port nothing listens on (the service's own would answer).
    ASSERT_TRUE(startDaemon(
        {"ZEL_PARAMSTORE_PORT=9", "ZEL_PARAMSTORE_EVENTS_PORT=9", "ZEL_PARAMSTORE_TIMEOUT_MS=50"}));
    // This is main()'s -1 cut to eight bits. A timeout or a signal would give -1 from wait() and
    // not 255.
    EXPECT_EQ(daemon->wait(std::chrono::seconds(20)), 255);
    EXPECT_NE(daemon->output().find("peerlinkd: : Unable to connect\n"), std::string::npos)
        << daemon->output();
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

} // namespace
