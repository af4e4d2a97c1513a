// Commands of the TCP debug console, run on a fake transport.
#include "consoleclient.h"
#include "debugcommands.h"
#include "debugcommandtarget.h"
#include "debugserver.h"
#include "recordertestsupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using recordertest::ConsoleClient;
using recordertest::waitUntil;

namespace {

// Records every call as text.
class FakeTarget : public DebugCommandTarget
{
public:
    FakeTarget()
    {
        // The state is set only here and no command changes it, so a reply after "play -2" still
        // shows Play at 1.000.
        _state.setMode(VtrMode::Play);
        _state.setSpeed(1.0);
    }
    // The default number format drops trailing zeros: 1.0 is noted as "play 1" and 0.5 as "play
    // 0.5", which is how the rows below spell them.
    void play(double speed) override { calls << QStringLiteral("play %1").arg(speed); }
    void record() override { calls << QStringLiteral("record"); }
    void standbyOff() override { calls << QStringLiteral("standbyOff"); }
    void still() override { calls << QStringLiteral("still"); }
    void cue(int frame) override { calls << QStringLiteral("cue %1").arg(frame); }
    void cueToTimecode(const DaxTimecode& tc) override
    {
        calls << QStringLiteral("cuetc %1").arg(tc.toString());
    }
    void step(int count) override { calls << QStringLiteral("step %1").arg(count); }
    // The bool is formatted as a number, so the rows expect "loop 1" and "loop 0".
    void setLooping(bool looping) override { calls << QStringLiteral("loop %1").arg(looping); }
    void gotoClipByIndex(int index) override { calls << QStringLiteral("clip %1").arg(index); }
    QStringList playListClipNames() const override { return clips; }
    DaxTimecode lastGeneratorTimecode() const override
    {
        return DaxTimecode(1, 2, 3, 4, 25, DaxTimecode::Valid);
    }
    VtrState state() const override { return _state; }
    QString stateText() const override { return QStringLiteral("B0 F3"); }

    // Calls in the order made; queries such as state() and playListClipNames() leave no entry.
    QStringList calls;
    // Empty unless a test fills it, and then "clips" answers with the status line.
    QStringList clips;

private:
    VtrState _state;
};

// Built from the fixed answers of FakeTarget: generator timecode 01:02:03:04, speed 1.000, mode
// Play, then stateText(). A change to any of them must be made here too.
const QString statusLine = QStringLiteral("01:02:03:04 1.000 Play  B0 F3\n");

struct CommandRow
{
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* name;
    // The command as execute() takes it, without a line end.
    const char* line;
    const char* call; // "" for none
    const char* reply; // nullptr: the status line
};

// googletest finds this by argument type; without it a failing row would be printed as the raw
// bytes of its pointers.
void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name;
}

class ConsoleCommand : public testing::TestWithParam<CommandRow>
{
};

TEST_P(ConsoleCommand, CallsTheTransportAndReplies)
{
    FakeTarget target;
    // No server is needed, since execute() hands its reply back in the result instead of sending
    // it.
    DebugCommands commands(&target, nullptr);
    const CommandRow& row = GetParam();
    const DebugCommands::Result result = commands.execute(QString::fromLatin1(row.line));
    EXPECT_FALSE(result.closeConnection);
    // An empty call string means an empty list, not a list holding one empty string. The whole
    // list is compared, so a second, unwanted call fails the row as well.
    EXPECT_EQ(target.calls, *row.call ? QStringList {QString::fromLatin1(row.call)} : QStringList());
    EXPECT_EQ(result.reply, row.reply ? QString::fromLatin1(row.reply) : statusLine);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ConsoleCommand, testing::Values(
    CommandRow{"Status",            "status",              "",                      nullptr},
    CommandRow{"StatusWithBlanks",  "  status \t ",        "",                      nullptr},
    CommandRow{"PlayAlone",         "play",                "play 1",                nullptr},
    CommandRow{"PlayReverse",       "play -2",             "play -2",               nullptr},
    CommandRow{"PlayFraction",      "play  0.5  extra",    "play 0.5",              nullptr},
    CommandRow{"PlayNotANumber",    "play fast",           "play 1",                nullptr},
    CommandRow{"PlayNaN",           "play nan",            "play 1",                nullptr},
    CommandRow{"Record",            "record",              "record",                nullptr},
    CommandRow{"Stop",              "stop",                "standbyOff",            nullptr},
    CommandRow{"Still",             "still",               "still",                 nullptr},
    CommandRow{"Cue",               "cue 250",             "cue 250",               nullptr},
    CommandRow{"CueInvalid",        "cue x",               "cue 0",                 nullptr},
    CommandRow{"CueTimecode",       "cuetc 01:00:10:05",   "cuetc 01:00:10:05",     nullptr},
    CommandRow{"StepAlone",         "step",                "step 1",                nullptr},
    CommandRow{"StepBack",          "step -3",             "step -3",               nullptr},
    CommandRow{"StepInvalid",       "step many",           "step 1",                nullptr},
    CommandRow{"LoopOn",            "loop 1",              "loop 1",                nullptr},
    CommandRow{"LoopAlone",         "loop",                "loop 0",                nullptr},
    CommandRow{"LoopOff",           "loop 0",              "loop 0",                nullptr},
    CommandRow{"Clip",              "clip 2",              "clip 2",                nullptr},
    CommandRow{"ClipInvalid",       "clip last",           "clip 0",                nullptr},
    CommandRow{"CapitalIsUnknown",  "Status",              "",                      "unknown command: Status\n"},
    CommandRow{"Unknown",           "rewind 3",            "",                      "unknown command: rewind\n"}),
    [](const testing::TestParamInfo<CommandRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(ConsoleCommands, ClipsListsThePlaylistOrAnswersTheStatusLine)
{
    FakeTarget target;
    DebugCommands commands(&target, nullptr);
    EXPECT_EQ(commands.execute(QStringLiteral("clips")).reply, statusLine);
    // The third name holds "%1" on purpose: a reply put together with chained arg() calls could
    // take it for a placeholder and replace it. It has to come out unchanged.
    target.clips = {QStringLiteral("A001.mov"), QStringLiteral("A002.mov"), QStringLiteral("B%1.mov")};
    EXPECT_EQ(commands.execute(QStringLiteral("clips")).reply,
        QStringLiteral("0: A001.mov\n1: A002.mov\n2: B%1.mov\n"));
}

TEST(ConsoleCommands, MemReportHasTenLinesEndingInOneLineEnd)
{
    FakeTarget target;
    DebugCommands commands(&target, nullptr);
    const QString reply = commands.execute(QStringLiteral("mem")).reply;
    const QStringList lines = reply.split(QLatin1Char('\n'));
    // Ten lines that each end in a line end split into eleven parts, the last one empty. A missing
    // final line end would give ten parts, a doubled one twelve. The assertion also guards the
    // indexing below.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines.last().isEmpty());
    // Each label is padded to 13 characters, the offset at which the number is read below.
    const char* labels[] = {"DaxBuffer  : ", "Flags      : ", "PPB        : ", "Block Size : ",
        "Sys Frag   : ", "HTLB Frag  : ", "Sys Size   : ", "HTLB Size  : ", "Total Size : ", "Total Used : "};
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(lines.at(i).startsWith(QLatin1String(labels[i]))) << lines.at(i).toStdString();
        bool number = false;
        // toLongLong() accepts the rest of the line only if all of it is a number, so a unit
        // behind the value would fail here.
        lines.at(i).mid(13).toLongLong(&number);
        EXPECT_TRUE(number) << lines.at(i).toStdString();
    }
}

TEST(ConsoleCommands, QuitClosesWithoutAReply)
{
    FakeTarget target;
    DebugCommands commands(&target, nullptr);
    // The blanks around the word show that "quit" is trimmed like other commands.
    const DebugCommands::Result result = commands.execute(QStringLiteral(" quit "));
    EXPECT_TRUE(result.closeConnection);
    EXPECT_TRUE(result.reply.isEmpty());
    EXPECT_TRUE(target.calls.isEmpty());
}

TEST(ConsoleCommands, ThroughTheServerRepliesPerConnectionAndQuitClosesOnlyThatOne)
{
    // The target and the server are declared before the commands that point to them, so they are
    // destroyed after them.
    FakeTarget target;
    DebugServer server;
    DebugCommands commands(&target, &server);
    QObject::connect(&server, &DebugServer::lineReceived, &commands, &DebugCommands::lineReceived);
    // Port 0 lets the system choose a free port; the clients ask server.port() for it.
    ASSERT_TRUE(server.start(0));

    ConsoleClient quitter(server.port());
    ConsoleClient stayer(server.port());
    // Both connections must be accepted first, so that the quit below happens while the other one
    // is open.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == 2; }));
    // All seven commands go out in one write, so "status" after "quit" may already be in the
    // server's buffer when the connection closes. The five commands before "quit" each answer the
    // status line, "clips" too because the list is empty.
    quitter.send("status\nrecord\nstatus\nstop\nclips\nquit\nstatus\n");
    EXPECT_TRUE(quitter.pump());
    // Nothing after "quit" is run or answered.
    EXPECT_EQ(QString::fromLocal8Bit(quitter.received), statusLine.repeated(5));
    // Only "record" and "stop" reach the transport as calls; "status" and "clips" just query it.
    EXPECT_EQ(target.calls, (QStringList {QStringLiteral("record"), QStringLiteral("standbyOff")}));

    stayer.send("status\n");
    // One line end is enough to wait for, as the status line is a single line. Comparing all that
    // was received then shows that no reply meant for the other client came here.
    EXPECT_TRUE(stayer.waitForText("\n"));
    EXPECT_EQ(QString::fromLocal8Bit(stayer.received), statusLine);
}

} // namespace
