// The keyboard console: key table, raw terminal mode and its restoration, status line redraws.
#include "keyboardtransport.h"
#include "recordertestsupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdio>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;
using recordertest::waitUntil;

namespace {

// A terminal of the test's own: the console reads the slave, the test types into the master.
class Terminal
{
public:
    // The settings are read before a console touches the slave, which gives the later comparison
    // its baseline.
    Terminal()
    {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        tcgetattr(slave, &original);
    }
    ~Terminal()
    {
        ::close(master);
        ::close(slave);
    }
    // Reads the slave afresh on each call, so the same helper shows raw mode while a console lives
    // and the restored mode after it. The slave descriptor must still be open at both times.
    termios current() const
    {
        termios settings {};
        tcgetattr(slave, &settings);
        return settings;
    }
    int master = -1;
    int slave = -1;
    termios original {};
};

// Compares the four flag words, where raw mode shows. Control characters and line speeds take no
// part.
bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag;
}

// What one key does: the signal's name and its arguments as text ("" for none).
struct KeyRow
{
    const char* name;
    char key;
    double speed; // of the transport when the key arrives
    // An empty string means the key must emit nothing.
    const char* signal;
    const char* argument;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of its bytes.
void PrintTo(const KeyRow& row, std::ostream* out)
{
    *out << row.name;
}

class KeyTable : public testing::TestWithParam<KeyRow>
{
};

// Records every connected signal as text and compares the whole list, so an extra signal fails the
// row just as a missing one does.
TEST_P(KeyTable, EmitsItsSignal)
{
    FILE* out = tmpfile();
    auto console = std::make_unique<KeyboardTransport>(nullptr, -1, out);
    VtrState state;
    // The speed has to be set before the key arrives, because the outcome depends on it: space at
    // 0.0 plays at 1, while at 1.0 or -4.0 it gives still.
    state.setSpeed(GetParam().speed);
    console->setVtrState(state);

    QStringList emitted;
    // Builds a slot that keeps its own copy of the name pointer, since the parameter is gone once
    // the outer lambda returns. The pointers are to string literals, which outlive the
    // connections.
    const auto note
        = [&](const char* name) { return [&emitted, name] { emitted << QString::fromLatin1(name); }; };
    QObject::connect(console.get(), &KeyboardTransport::quit, note("quit"));
    QObject::connect(console.get(), &KeyboardTransport::still, note("still"));
    QObject::connect(console.get(), &KeyboardTransport::fastfwd, note("fastfwd"));
    QObject::connect(console.get(), &KeyboardTransport::rewind, note("rewind"));
    QObject::connect(console.get(), &KeyboardTransport::record, note("record"));
    QObject::connect(console.get(), &KeyboardTransport::toggleMeta, note("toggleMeta"));
    QObject::connect(console.get(), &KeyboardTransport::cameraRecord, note("cameraRecord"));
    QObject::connect(console.get(), &KeyboardTransport::standbyOff, note("standbyOff"));
    // These two signals carry a value, so it is added to the text. The default number format
    // writes 1.0 as "1", which is why the rows say "play" with "1".
    QObject::connect(console.get(), &KeyboardTransport::play,
        [&](double speed) { emitted << QStringLiteral("play %1").arg(speed); });
    QObject::connect(console.get(), &KeyboardTransport::step,
        [&](int ct) { emitted << QStringLiteral("step %1").arg(ct); });

    console->handleKey(GetParam().key);
    // Signal "play" with argument "1.1" becomes "play 1.1"; an empty argument leaves the bare
    // name, without a trailing space.
    const QString expected = QString::fromLatin1(GetParam().signal)
        + (*GetParam().argument ? QStringLiteral(" ") + QString::fromLatin1(GetParam().argument) : QString());
    EXPECT_EQ(emitted, *GetParam().signal ? QStringList {expected} : QStringList());
    // The console holds the stream, so it must be destroyed before the stream is closed.
    console.reset();
    std::fclose(out);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, KeyTable, testing::Values(
    KeyRow{"SpaceAtRestPlays",   ' ', 0.0,  "play", "1"},
    KeyRow{"SpaceWhilePlaying",  ' ', 1.0,  "still", ""},
    KeyRow{"SpaceInShuttle",     ' ', -4.0, "still", ""},
    KeyRow{"PlusAddsATenth",     '+', 1.0,  "play", "1.1"},
    KeyRow{"MinusTakesATenth",   '-', 0.0,  "play", "-0.1"},
    KeyRow{"Record",             'c', 0.0,  "record", ""},
    KeyRow{"RecordCapital",      'C', 0.0,  "record", ""},
    KeyRow{"FastForward",        'F', 0.0,  "fastfwd", ""},
    KeyRow{"Rewind",             'r', 0.0,  "rewind", ""},
    KeyRow{"Meta",               'm', 0.0,  "toggleMeta", ""},
    KeyRow{"Next",               'N', 0.0,  "step", "1"},
    KeyRow{"Previous",           'p', 0.0,  "step", "-1"},
    KeyRow{"StandbyOff",         'o', 0.0,  "standbyOff", ""},
    KeyRow{"StopIsStandbyOff",   's', 1.0,  "standbyOff", ""},
    KeyRow{"Camera",             'V', 0.0,  "cameraRecord", ""},
    KeyRow{"Quit",               'q', 0.0,  "quit", ""},
    KeyRow{"EscapeIgnored",      '\x1b', 0.0, "", ""},
    KeyRow{"OtherIgnored",       'x', 0.0,  "", ""}),
    [](const testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });
// clang-format on

TEST(KeyboardTransport, TypedKeysArriveInRawModeAndTheTerminalIsRestored)
{
    // Declared outside the inner scope so that the terminal outlives the console, whose end must
    // put the settings back.
    Terminal terminal;
    FILE* out = tmpfile();
    {
        KeyboardTransport console(nullptr, terminal.slave, out);
        const termios raw = terminal.current();
        // Without ICANON bytes arrive before Enter is pressed, without ECHO they are not shown,
        // and without ISIG Ctrl-C raises no signal.
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With these off, Enter stays a carriage return, and Ctrl-S and Ctrl-Q are plain bytes
        // instead of flow control.
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(raw.c_cflag & CSIZE, tcflag_t(CS8));

        // The spies are connected before anything is typed, so no signal can be missed.
        QSignalSpy records(&console, &KeyboardTransport::record);
        QSignalSpy steps(&console, &KeyboardTransport::step);
        QSignalSpy quits(&console, &KeyboardTransport::quit);
        QSignalSpy refreshes(&console, &KeyboardTransport::refreshed);
        // An arrow key's escape sequence, then keys that act; Ctrl-C is just a byte in raw mode.
        (void)!write(terminal.master, "\x1b[Ac\x03nq", 7);
        // Quit is the last of the seven bytes, so once it arrives the earlier ones have been
        // handled. One record and one step then show that neither the arrow sequence nor byte 3
        // acted as such a key.
        ASSERT_TRUE(waitUntil([&] { return quits.size() == 1; }));
        EXPECT_EQ(records.size(), 1);
        ASSERT_EQ(steps.size(), 1);
        EXPECT_EQ(steps.at(0).at(0).toInt(), 1);
        // How many passes the bytes take depends on timing, so only a lower bound holds.
        EXPECT_GE(refreshes.size(), 1);
    }
    EXPECT_TRUE(sameSettings(terminal.current(), terminal.original));
    std::fclose(out);
}

// With the write end closed, a read on the pipe returns zero at once. Three refreshes show that
// passes go on after the end of input and that none hangs on it.
TEST(KeyboardTransport, EndOfInputLeavesEachPassAtOnce)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ::close(ends[1]);
    FILE* out = tmpfile();
    {
        KeyboardTransport console(nullptr, ends[0], out);
        QSignalSpy refreshes(&console, &KeyboardTransport::refreshed);
        EXPECT_TRUE(waitUntil([&] { return refreshes.size() >= 3; }));
    }
    ::close(ends[0]);
    std::fclose(out);
}

// Input that keeps coming (yes x | mox -D) is read a bounded amount per pass, so the event loop runs on.
TEST(KeyboardTransport, EachPassReadsABoundedAmount)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string keys(16384, 'x'); // fits a pipe's buffer; not a key
    // Written in one call before a console reads, which works only while the keys fit the pipe; a
    // larger amount could block here for good.
    ASSERT_EQ(::write(ends[1], keys.data(), keys.size()), ssize_t(keys.size()));
    FILE* out = tmpfile();
    {
        KeyboardTransport console(nullptr, ends[0], out);
        QSignalSpy refreshes(&console, &KeyboardTransport::refreshed);
        // More than two passes may have run by the time the wait returns, so the bound below uses
        // the actual count.
        ASSERT_TRUE(waitUntil([&] { return refreshes.size() >= 2; }));
        int unread = 0;
        ASSERT_EQ(::ioctl(ends[0], FIONREAD, &unread), 0);
        // After two refreshes, for example, at least 16384 minus twice MaxKeysPerPass bytes must
        // still be in the pipe.
        EXPECT_GE(unread, int(keys.size()) - refreshes.size() * KeyboardTransport::MaxKeysPerPass);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    std::fclose(out);
}

// Covers both reasons to print: 41 redraws of an unchanged line print it three times, then a new
// status and a new timecode each print at the next redraw without waiting for the count.
TEST(KeyboardTransport, StatusLineIsRewrittenOnChangeAndEveryTwentyRedraws)
{
    FILE* out = tmpfile();
    {
        KeyboardTransport console(nullptr, -1, out);
        console.setStatus(QStringLiteral("idle"));
        for (int i = 0; i < 41; ++i) // redraws 0, 20 and 40 print the unchanged line
            console.redraw();
        console.setStatus(QStringLiteral("busy"));
        console.redraw();
        console.setCurrentTimecode(DaxTimecode(10, 0, 0, 0, 25, DaxTimecode::Valid));
        console.redraw();
    }
    // Switching a stdio stream from writing to reading needs a reposition or flush in between;
    // this does it and returns to the start.
    std::rewind(out);
    char buffer[4096] = {};
    const size_t size = std::fread(buffer, 1, sizeof buffer - 1, out);
    const QString text = QString::fromLocal8Bit(buffer, int(size));
    // A carriage return moves to the line start without erasing, so trailing blanks cover what a
    // longer earlier line left behind.
    const QString blanks(20, QLatin1Char(' '));
    const QString idle = QStringLiteral("[--:--:--:--] 0.000 Invalid  idle") + blanks + QLatin1Char('\r');
    EXPECT_EQ(text,
        idle.repeated(3) + QStringLiteral("[--:--:--:--] 0.000 Invalid  busy") + blanks + QLatin1Char('\r')
            + QStringLiteral("[10:00:00:00] 0.000 Invalid  busy") + blanks + QStringLiteral("\r\n"));
    std::fclose(out);
}

} // namespace
