// The TCP debug console's server: line splitting, connection life, limits and the listen address.
#include "consoleclient.h"
#include "debugserver.h"
#include "recordertestsupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <unistd.h>

using namespace std::chrono_literals;
using recordertest::LogCapture;
using recordertest::waitUntil;

namespace {

using Client = recordertest::ConsoleClient;

// Runs a DebugServer in the test's own event loop and talks to it over real TCP sockets, to check
// how bytes become lines and when connections end. The fixture starts a server on a free port;
// clients send bytes, and a QSignalSpy on lineReceived collects a descriptor and a line for each
// signal. The server makes progress only while waitUntil or pump runs, so a test waits for the
// effect of one step before it takes the next or reads the spy.
class DebugServerTest : public testing::Test
{
protected:
    // A failed assertion here keeps the test body from running against a server that does not
    // listen.
    void SetUp() override { ASSERT_TRUE(server.start(0)); }

    QStringList linesOf(QSignalSpy& spy)
    {
        QStringList lines;
        for (const QList<QVariant>& arguments : spy)
            lines << arguments.at(1).toString();
        return lines;
    }

    DebugServer server;
};

struct SplitRow
{
    const char* name;
    // Sent one by one with a pause between. In BackspaceEdits the "\b" removes the "x" of "stx",
    // and "at" and "us" then complete "status" across two chunks.
    std::vector<QByteArray> chunks;
    // The lines expected from the chunks, without the "end" that the test adds itself.
    QStringList lines;
};

void PrintTo(const SplitRow& row, std::ostream* out)
{
    *out << row.name;
}

// DebugServerTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LineSplitting : public DebugServerTest, public testing::WithParamInterface<SplitRow>
{
};

TEST_P(LineSplitting, DeliversCompleteLinesInOrder)
{
    QSignalSpy spy(&server, &DebugServer::lineReceived);
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    for (const QByteArray& chunk : GetParam().chunks) {
        client.send(chunk);
        // The condition is never true, so the full 30 ms pass with the server running. Without the
        // pause "sta", "tu" and "s\n" could arrive as one read and the row would not test joining.
        waitUntil([] { return false; }, 30ms);
    }
    // A marker to wait for, since a row such as EmptyLinesGiveNothing delivers no line of its own.
    // Lines come in order, so once "end" is there, everything before it is too.
    client.send("end\n");
    ASSERT_TRUE(
        waitUntil([&] { return !spy.isEmpty() && spy.last().at(1).toString() == QLatin1String("end"); }));
    QStringList expected = GetParam().lines;
    expected << QStringLiteral("end");
    EXPECT_EQ(linesOf(spy), expected);
    // Descriptors 0 to 2 are normally the standard streams.
    EXPECT_GT(spy.first().at(0).toInt(), 2); // the connection's descriptor
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, LineSplitting, testing::Values(
    SplitRow{"TwoLinesInOneRead", {"status\nplay\n"}, {"status", "play"}},
    SplitRow{"LineInPieces", {"sta", "tu", "s\n"}, {"status"}},
    SplitRow{"CarriageReturnsDropped", {"status\r\nplay\r\n"}, {"status", "play"}},
    SplitRow{"EmptyLinesGiveNothing", {"\n", "\r\n\n"}, {}},
    SplitRow{"BackspaceEdits", {"stx\bat", "us\n"}, {"status"}},
    SplitRow{"BackspaceOnEmptyBuffer", {"\b\bplay\n"}, {"play"}},
    SplitRow{"LongestLine", {QByteArray(DebugServer::MaxLineLength, 'x') + "\n"},
             {QString(DebugServer::MaxLineLength, QLatin1Char('x'))}}),
    [](const testing::TestParamInfo<SplitRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(DebugServerTest, RepliesGoOnlyToOpenConnectionsAndCloseLeavesOthersAlone)
{
    QSignalSpy spy(&server, &DebugServer::lineReceived);
    Client a(server.port());
    Client b(server.port());
    a.send("hello\n");
    // Waiting for a's line before b speaks ties the first signal to a and the second to b. The
    // descriptors are the server's ends, which the clients cannot know themselves.
    ASSERT_TRUE(waitUntil([&] { return spy.size() == 1; }));
    const int fdA = spy.at(0).at(0).toInt();
    b.send("hello\n");
    ASSERT_TRUE(waitUntil([&] { return spy.size() == 2; }));
    const int fdB = spy.at(1).at(0).toInt();
    EXPECT_NE(fdA, fdB);

    EXPECT_TRUE(server.send(fdA, "to a\n"));
    EXPECT_TRUE(a.waitForText("to a\n"));
    server.closeConnection(fdA);
    EXPECT_TRUE(a.pump());
    // A reply after close writes nothing, even though the number may belong to a new file soon.
    EXPECT_FALSE(server.send(fdA, "late\n"));
    EXPECT_FALSE(server.send(12345, "never\n"));
    EXPECT_EQ(server.connectionCount(), 1);

    EXPECT_TRUE(server.send(fdB, "to b\n"));
    EXPECT_TRUE(b.waitForText("to b\n"));
    server.closeConnection(9999); // unknown: ignored
}

TEST_F(DebugServerTest, PeerCloseIsClosedAtOnceAndReapedWithinASecond)
{
    Client client(server.port());
    // Without this wait the count could still be 0 because nothing was accepted yet, and the check
    // below would pass for the wrong reason.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 1; }));
    client.close();
    // Well before the one-second reap: the end of the stream closes the connection itself.
    EXPECT_TRUE(waitUntil([&] { return server.connectionCount() == 0; }, 500ms));
}

TEST_F(DebugServerTest, OverlongLineClosesTheConnectionWithoutALine)
{
    LogCapture log;
    QSignalSpy spy(&server, &DebugServer::lineReceived);
    Client client(server.port());
    // One byte over the limit and no line end: the server has to give up without waiting for one.
    // The LongestLine row covers the limit itself, which is accepted.
    client.send(QByteArray(DebugServer::MaxLineLength + 1, 'x'));
    EXPECT_TRUE(client.pump());
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_TRUE(log.waitFor(QStringLiteral("Line longer than 4096 bytes")));
}

TEST_F(DebugServerTest, ConnectionsBeyondTheLimitAreRefused)
{
    // The clients are kept alive here because their destructor closes the connection and would
    // free its place.
    std::vector<std::unique_ptr<Client>> clients;
    // One at a time: connects beyond the listen backlog would wait for the server's accepts.
    for (int i = 0; i < DebugServer::MaxConnections; ++i) {
        clients.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == i + 1; }));
    }

    Client extra(server.port());
    EXPECT_TRUE(extra.pump()); // accepted and closed at once
    EXPECT_EQ(server.connectionCount(), DebugServer::MaxConnections);

    clients.front()->close();
    // The freed place must be seen before the next client connects, or that one could be refused
    // as well.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == DebugServer::MaxConnections - 1; }));
    QSignalSpy spy(&server, &DebugServer::lineReceived);
    Client next(server.port());
    next.send("status\n");
    EXPECT_TRUE(waitUntil([&] { return spy.size() == 1; }));
}

// Idle clients cannot hold the console's places: one silent for the idle time is closed, one that
// spoke within it stays.
TEST_F(DebugServerTest, IdleConnectionsAreClosed)
{
    auto now = std::chrono::steady_clock::now();
    // The server reads the test's variable through the reference, so moving it forward replaces
    // five minutes of waiting. It is set before the clients connect, so that their times come from
    // the same clock.
    server.setClock([&] { return now; });
    LogCapture log;
    QSignalSpy spy(&server, &DebugServer::lineReceived);
    Client silent(server.port());
    Client talking(server.port());
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2; }));
    now += DebugServer::IdleTimeout - 1s;
    talking.send("status\n");
    // The line must be handled while the clock stands at 4:59; only then does it count as spoken
    // within the idle time.
    ASSERT_TRUE(waitUntil([&] { return spy.size() == 1; }));
    // Now at 5:01, the silent client has been idle for longer than the limit and the talking one
    // for 2 seconds.
    now += 2s;
    EXPECT_TRUE(silent.pump()); // closed by the server at its next check
    EXPECT_TRUE(log.waitFor(QStringLiteral("idle for 5 minutes, closing it")));
    EXPECT_EQ(server.connectionCount(), 1);
    talking.send("status\n");
    EXPECT_TRUE(waitUntil([&] { return spy.size() == 2; }));
}

TEST_F(DebugServerTest, StartWhileListeningFailsAndStopAllowsAnotherStart)
{
    LogCapture log;
    EXPECT_FALSE(server.start(0));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Server already running")));

    DebugServer other;
    // A second server on the same port gets as far as binding, unlike the repeated start above,
    // which is refused by the server itself.
    EXPECT_FALSE(other.start(server.port()));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Failed to bind: Address already in use")));
    EXPECT_FALSE(other.isListening());

    server.stop();
    EXPECT_FALSE(server.isListening());
    EXPECT_TRUE(server.start(0));
    // The port is asked for again, since start(0) may have chosen another one.
    Client client(server.port());
    EXPECT_TRUE(client.connected());
}

TEST(DebugServerAddress, LoopbackByDefaultAndAWarningForAnyOther)
{
    LogCapture log;
    // A value inherited from the environment would otherwise decide the default.
    qunsetenv("MOX_DEBUG_CONSOLE_ADDRESS");
    DebugServer server;
    EXPECT_EQ(server.listenAddress(), QStringLiteral("127.0.0.1"));

    qputenv("MOX_DEBUG_CONSOLE_ADDRESS", "0.0.0.0");
    DebugServer everywhere;
    // The variable is set only while the second server is constructed; the address it took then
    // must survive the removal.
    qunsetenv("MOX_DEBUG_CONSOLE_ADDRESS");
    EXPECT_EQ(everywhere.listenAddress(), QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(everywhere.start(0));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Debug console listens on 0.0.0.0")));

    DebugServer bad;
    // The setter takes the text as it is; the bad address shows up only when the server starts.
    bad.setListenAddress(QStringLiteral("localhost:1"));
    EXPECT_FALSE(bad.start(0));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Invalid listen address: localhost:1")));
    EXPECT_TRUE(server.start(0));
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Debug console listens on")), 1);
}

} // namespace
