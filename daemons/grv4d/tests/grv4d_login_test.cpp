// The login's pieces: the expected answer, the settings file and who may read it, the per-source
// lock-out on an injected clock, the connections waiting for their answer and which goes to make room, and
// the logins served without a thread (on socket pairs, with time given).
#include "grv4d/loginsettings.h"
#include "grv4d/protocol.h"
#include "grv4dperclient.h"
#include "loginguard.h"
#include "loginstage.h"
#include "logsummary.h"
#include "pendinglogins.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kGood = "# grv4d\ntext=Test-Secret.123\nmultiplier=0x9E3779B1\nmodulus=4294967291\n";

struct AnswerRow
{
    uint64_t challenge;
    uint32_t textWord;
    uint64_t answer;
};

TEST(Grv4dLoginAnswer, IsTheXorTimesMultiplierModuloModulus)
{
    // clang-format off
    const AnswerRow rows[] = {
        {0x12345678,            0x54657374, 0x2F7BE1EE},
        {0x7FFFFFFF,            0x2D536563, 0x3D68DAE7},
        {0xFFFFFFFF00000001ull, 0x7265742E, 0x4E943283},  // the product wraps at 64 bits
    };
    // clang-format on
    for (const AnswerRow& row : rows)
        EXPECT_EQ(grv4d::loginAnswer(row.challenge, row.textWord, 0x9E3779B1, 0xFFFFFFFB), row.answer);

    grv4d::LoginSettings settings;
    std::string reason;
    const std::string path = testing::TempDir() + "grv4d-answer.conf";
    std::ofstream(path) << kGood;
    ::chmod(path.c_str(), 0600);
    ASSERT_EQ(grv4d::loadLoginSettings(path, settings, reason), grv4d::SettingsLoad::Loaded) << reason;
    std::remove(path.c_str());
    EXPECT_EQ(settings.secret.textWords,
        (std::array<uint32_t, 4> {0x54657374, 0x2D536563, 0x7265742E, 0x31323300}));
    grv4d::LoginRecord challenge;
    challenge.values = {0x12345678, 0x7FFFFFFF, 5, 6};
    challenge.words[grv4d::LoginRecord::First] = 3;
    const grv4d::LoginRecord answer = grv4d::answerRecord(challenge, settings.secret, 0x10002);
    EXPECT_EQ(answer.values[0], 0x2F7BE1EEu);
    EXPECT_EQ(answer.values[1], 0x3D68DAE7u);
    EXPECT_EQ(answer.words[grv4d::LoginRecord::First], 0u);
    EXPECT_EQ(answer.words[grv4d::LoginRecord::Step], 1u);
    EXPECT_EQ(answer.words[grv4d::LoginRecord::BoardIndex], 0x10002u);
    const auto bytes = answer.encode();
    EXPECT_EQ(bytes[7], 1); // big-endian step
    EXPECT_EQ(bytes[47], 0xEE);
    EXPECT_EQ(grv4d::LoginRecord::decode(bytes.data()).values, answer.values);
}

struct SettingsRow
{
    const char* name;
    std::string content;
    mode_t mode;
    grv4d::SettingsLoad load;
    const char* reason;
};

const char* const kTooFew
    = "multiplier and modulus leave too few answers (the login would check next to nothing)";

void PrintTo(const SettingsRow& row, std::ostream* out)
{
    *out << row.name;
}

class Grv4dLoginSettings : public testing::TestWithParam<SettingsRow>
{
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, Grv4dLoginSettings, testing::Values(
    SettingsRow{"Good",              kGood, 0600, grv4d::SettingsLoad::Loaded, ""},
    SettingsRow{"OwnerReadOnly",     kGood, 0400, grv4d::SettingsLoad::Loaded, ""},
    SettingsRow{"TextWithBlanks",    "text= a b c d e f g \nmultiplier=1\nmodulus=65536\n", 0600, grv4d::SettingsLoad::Loaded, ""},
    SettingsRow{"OthersMayRead",     kGood, 0604, grv4d::SettingsLoad::Refused, "group or others may use it (it must be mode 0600)"},
    SettingsRow{"GroupMayWrite",     kGood, 0620, grv4d::SettingsLoad::Refused, "group or others may use it (it must be mode 0600)"},
    SettingsRow{"TextTooLong",       "text=Test-Secret.1234\nmultiplier=1\nmodulus=3\n", 0600, grv4d::SettingsLoad::Refused, "line 1: the text must be 15 characters"},
    SettingsRow{"TextNotPrintable",  "text=Test-Secret.1\t3\nmultiplier=1\nmodulus=3\n", 0600, grv4d::SettingsLoad::Refused, "line 1: the text must be printable"},
    SettingsRow{"ModulusZero",       "text=Test-Secret.123\nmultiplier=1\nmodulus=0\n", 0600, grv4d::SettingsLoad::Refused, "line 3: modulus is not a number in its range"},
    SettingsRow{"MultiplierTooBig",  "text=Test-Secret.123\nmultiplier=0x100000000\nmodulus=3\n", 0600, grv4d::SettingsLoad::Refused, "line 2: multiplier is not a number in its range"},
    SettingsRow{"UnknownKey",        "text=Test-Secret.123\nsecret=Test-Secret.123\n", 0600, grv4d::SettingsLoad::Refused, "line 2: unknown key"},
    SettingsRow{"NoEqualsSign",      "Test-Secret.123\n", 0600, grv4d::SettingsLoad::Refused, "line 1: not key=value"},
    SettingsRow{"ConstantsMissing",  "text=Test-Secret.123\n", 0600, grv4d::SettingsLoad::Refused, "text, multiplier and modulus are all needed"},
    // Constants that leave the answers (nearly) independent of the challenge: every answer 0, or few.
    SettingsRow{"MultiplierZero",    "text=Test-Secret.123\nmultiplier=0\nmodulus=0xFFFFFFFB\n", 0600, grv4d::SettingsLoad::Refused, kTooFew},
    SettingsRow{"ModulusOne",        "text=Test-Secret.123\nmultiplier=0x9E3779B1\nmodulus=1\n", 0600, grv4d::SettingsLoad::Refused, kTooFew},
    SettingsRow{"MultiplierAMultipleOfTheModulus", "text=Test-Secret.123\nmultiplier=0x30000\nmodulus=0x10000\n", 0600, grv4d::SettingsLoad::Refused, kTooFew},
    SettingsRow{"SharedFactorLeavesTooFew", "text=Test-Secret.123\nmultiplier=0x20000\nmodulus=0x40000000\n", 0600, grv4d::SettingsLoad::Refused, kTooFew},
    SettingsRow{"SmallModulus",      "text=Test-Secret.123\nmultiplier=0x9E3779B1\nmodulus=65521\n", 0600, grv4d::SettingsLoad::Refused, kTooFew}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(Grv4dLoginSettings, LoadsOnlyAPrivateCompleteFileAndNeverQuotesIt)
{
    const std::string path = testing::TempDir() + "grv4d-settings-" + std::to_string(::getpid()) + ".conf";
    std::ofstream(path) << GetParam().content;
    ::chmod(path.c_str(), GetParam().mode);
    grv4d::LoginSettings settings;
    std::string reason;
    EXPECT_EQ(grv4d::loadLoginSettings(path, settings, reason), GetParam().load);
    EXPECT_EQ(reason, GetParam().reason);
    EXPECT_EQ(reason.find("Secret"), std::string::npos);
    std::remove(path.c_str());
}

TEST(Grv4dLoginSettingsFile, MissingFileAndLinkAreToldApart)
{
    const fs::path dir = testing::TempDir() + "grv4d-link-" + std::to_string(::getpid());
    fs::create_directories(dir);
    grv4d::LoginSettings settings;
    std::string reason;
    EXPECT_EQ(grv4d::loadLoginSettings((dir / "none.conf").string(), settings, reason),
        grv4d::SettingsLoad::Missing);
    std::ofstream(dir / "real.conf") << kGood;
    fs::permissions(dir / "real.conf", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "real.conf", dir / "link.conf");
    EXPECT_EQ(grv4d::loadLoginSettings((dir / "link.conf").string(), settings, reason),
        grv4d::SettingsLoad::Refused);
    fs::remove_all(dir);
}

TEST(Grv4dLoginGuard, LocksASourceOutAfterFailuresWithinTheWindowAndLetsItBackLater)
{
    int64_t now = 1000000;
    grv4d::LoginGuard guard({3, 60000, 300000}, [&] { return now; });
    const uint32_t source = 0x7F000001, other = 0x0A000001;

    EXPECT_FALSE(guard.recordFailure(source));
    now += 61000; // the first failure leaves the window
    EXPECT_FALSE(guard.recordFailure(source));
    EXPECT_FALSE(guard.recordFailure(source));
    EXPECT_FALSE(guard.lockedOut(source));
    EXPECT_TRUE(guard.recordFailure(source));
    EXPECT_TRUE(guard.lockedOut(source));
    EXPECT_FALSE(guard.lockedOut(other));

    now += 299999;
    EXPECT_TRUE(guard.lockedOut(source));
    now += 1;
    EXPECT_FALSE(guard.lockedOut(source));
    EXPECT_FALSE(guard.recordFailure(source)); // counting starts again
}

TEST(Grv4dLoginGuard, CountsASourcesFailuresWithinTheWindowAndALockedOutOneAsMost)
{
    int64_t now = 1000000;
    grv4d::LoginGuard guard({3, 60000, 300000}, [&] { return now; });
    const uint32_t source = 0x7F000001;
    EXPECT_EQ(guard.failures(source), 0);
    guard.recordFailure(source);
    now += 30000;
    guard.recordFailure(source);
    EXPECT_EQ(guard.failures(source), 2);
    now += 30000; // the first leaves the window
    EXPECT_EQ(guard.failures(source), 1);
    guard.recordFailure(source);
    guard.recordFailure(source);
    EXPECT_EQ(guard.failures(source), INT_MAX);
    now += 300000;
    EXPECT_EQ(guard.failures(source), 0);
}

// A refused connection goes first, then one of an address that never logged in; one that did goes only
// for a newcomer that did too.
TEST(Grv4dPendingLogins, ClosesARefusedConnectionFirstThenOneOfAnAddressThatNeverLoggedIn)
{
    grv4d::PendingLogins pending(1);
    const uint32_t returning = 0x7F000002, other = 0x7F000003, fresh = 0x7F000004;
    const uint64_t kept = pending.add(10, returning, true);
    const uint64_t second = pending.add(11, other);
    pending.add(12, other);
    const uint64_t refused = pending.add(13, returning, true);
    pending.refuse(refused);
    const auto any = [] { return true; };
    grv4d::PendingLogins::Dropped dropped;
    using Room = grv4d::PendingLogins::Room;
    ASSERT_EQ(pending.makeRoom(fresh, false, any, dropped), Room::Made);
    EXPECT_EQ(dropped.ticket, refused);
    EXPECT_EQ(dropped.socket, 13);
    EXPECT_TRUE(dropped.refused);
    EXPECT_FALSE(pending.remove(refused));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pending.makeRoom(fresh, false, any, dropped), Room::Made);
        EXPECT_EQ(dropped.source, other);
        EXPECT_FALSE(dropped.refused);
    }
    EXPECT_FALSE(pending.remove(second)); // gone
    EXPECT_EQ(pending.makeRoom(fresh, false, any, dropped), Room::None);
    ASSERT_EQ(pending.makeRoom(returning, true, any, dropped), Room::Made);
    EXPECT_EQ(dropped.ticket, kept);
    EXPECT_TRUE(pending.empty());
}

// Room goes first to the network, then /24, then address holding the most waiting connections, so that
// hosts connecting from many addresses of one network displace their own; a new connection from an
// address that would then hold as many as the one it displaces is one of a crowd and needs leave.
TEST(Grv4dPendingLogins, MakesRoomFromTheBusiestNetworkAndAsksLeaveOnlyForOneOfACrowd)
{
    grv4d::PendingLogins pending(1);
    const uint32_t login = 0x7F000002, newcomer = 0x7F000003, holder = 0x7F00000A;
    const uint64_t waitingLogin = pending.add(1, login); // the oldest
    pending.add(2, 0x7F0A0001);
    pending.add(3, 0x7F0A0002);
    const auto any = [] { return true; };
    int asked = 0;
    grv4d::PendingLogins::Dropped dropped;
    using Room = grv4d::PendingLogins::Room;
    // Fresh addresses of 127.10/16 against a fresh one: leave is asked, and without it nothing goes.
    EXPECT_EQ(pending.makeRoom(
                  newcomer, false, [&] { return ++asked, false; }, dropped),
        Room::Denied);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending.makeRoom(
                  newcomer, false, [&] { return ++asked, true; }, dropped),
        Room::Made);
    EXPECT_EQ(dropped.source & 0xFFFF0000, 0x7F0A0000u);
    // An address holding three makes 127.0/16 the busiest: one of its goes, freely for a new address.
    for (int i = 0; i < 3; ++i)
        pending.add(4 + i, holder);
    asked = 0;
    EXPECT_EQ(pending.makeRoom(
                  newcomer, false, [&] { return ++asked, false; }, dropped),
        Room::Made);
    EXPECT_EQ(dropped.source, holder);
    EXPECT_EQ(asked, 0);
    // The holder itself, one of its own crowd, needs leave.
    EXPECT_EQ(pending.makeRoom(
                  holder, false, [] { return false; }, dropped),
        Room::Denied);
    EXPECT_EQ(pending.makeRoom(holder, false, any, dropped), Room::Made);
    EXPECT_TRUE(pending.remove(waitingLogin)) << "the login waiting longest was never displaced";
}

// Among equals the one that goes is drawn at random, so that a login's life does not end with the arrival
// of the next connections.
TEST(Grv4dPendingLogins, ClosesOneAtRandomAmongEquals)
{
    grv4d::PendingLogins pending(7);
    constexpr int kHeld = 10;
    for (int i = 0; i < kHeld; ++i)
        pending.add(i, 0x7F000000u + uint32_t(i) * 0x10000u); // one from each of ten networks
    std::vector<int> dropped(kHeld, 0);
    for (int round = 0; round < 1000; ++round) {
        grv4d::PendingLogins::Dropped d;
        ASSERT_EQ(pending.makeRoom(
                      0x7FFF0001, false, [] { return true; }, d),
            grv4d::PendingLogins::Room::Made);
        ++dropped[size_t(d.socket)];
        pending.add(d.socket, d.source);
    }
    for (int i = 0; i < kHeld; ++i)
        EXPECT_GT(dropped[size_t(i)], 50) << i; // a tenth each, about
}

class Grv4dLoginStage : public testing::Test
{
protected:
    Grv4dLoginStage()
    {
        const char text[16] = "Test-Secret.123";
        for (size_t i = 0; i < 4; ++i)
            for (size_t b = 0; b < 4; ++b)
                _settings.secret.textWords[i] = _settings.secret.textWords[i] << 8 | uint8_t(text[4 * i + b]);
        _settings.secret.multiplier = 0x9E3779B1;
        _settings.secret.modulus = 0xFFFFFFFB;
        _settings.loginDeadlineMs = 1000;
        _settings.failureDelayMs = 500;
    }
    ~Grv4dLoginStage() override
    {
        for (const auto& [source, peer] : _peers)
            ::close(peer);
        for (int fd : _handed)
            ::close(fd);
    }

    // A connection from `source` offered to the stage; the client's end is kept by source.
    grv4d::LoginStage::Admission connect(uint32_t source)
    {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        _peers[source] = pair[1];
        const auto admission = _stage.admit(
            pair[0], source, _now, [] { return true; }, _dropped);
        using Admission = grv4d::LoginStage::Admission;
        if (admission != Admission::Challenged && admission != Admission::MadeRoom)
            ::close(pair[0]);
        return admission;
    }
    // The challenge `source` got.
    grv4d::LoginRecord challenge(uint32_t source)
    {
        uint8_t bytes[grv4d::kLoginRecordSize];
        EXPECT_EQ(::recv(_peers[source], bytes, sizeof bytes, MSG_DONTWAIT), ssize_t(sizeof bytes));
        return grv4d::LoginRecord::decode(bytes);
    }
    void answer(uint32_t source, bool right)
    {
        grv4d::LoginRecord a = grv4d::answerRecord(challenge(source), _settings.secret, 0);
        a.values[1] ^= right ? 0 : 1;
        const auto bytes = a.encode();
        ASSERT_EQ(::send(_peers[source], bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // One turn of the accept loop at `_now`.
    void turn()
    {
        std::vector<pollfd> fds;
        _stage.watch(fds);
        ::poll(fds.data(), nfds_t(fds.size()), 0);
        _stage.serve(fds, 0, _now, [&](int fd, uint32_t source, const grv4d::LoginStage::Answer&) {
            _handed.push_back(fd);
            _loggedIn.push_back(source);
        });
    }
    // What the client of `source` can read now: -1 nothing yet, 0 the end, else the bytes.
    ssize_t readable(uint32_t source, uint8_t* bytes = nullptr)
    {
        uint8_t ignored[grv4d::kLoginRecordSize];
        return ::recv(_peers[source], bytes ? bytes : ignored, grv4d::kLoginRecordSize, MSG_DONTWAIT);
    }

    grv4d::LoginSettings _settings;
    grv4d::LoginGuard _guard {grv4d::LoginGuard::Limits {3, 60000, 300000, 4}};
    const Grv4dServerContext _context {&_settings, &_guard};
    grv4d::LoginStage _stage {_context, 2, 1};
    int64_t _now = 1000000;
    grv4d::PendingLogins::Dropped _dropped;
    std::map<uint32_t, int> _peers;
    std::vector<int> _handed;
    std::vector<uint32_t> _loggedIn;
};

// A right answer is handed over with its socket; a wrong one is counted and gets its failure result after
// the delay; silence past the deadline and a close by the client count too.
TEST_F(Grv4dLoginStage, HandsOverARightAnswerAndCountsOnlyTheClientsFailures)
{
    using Admission = grv4d::LoginStage::Admission;
    const uint32_t right = 0x7F000002, wrong = 0x7F010002, silent = 0x7F020002, closing = 0x7F030002;
    ASSERT_EQ(connect(right), Admission::Challenged);
    ASSERT_EQ(connect(wrong), Admission::Challenged);
    answer(right, true);
    answer(wrong, false);
    turn();
    EXPECT_EQ(_loggedIn, std::vector<uint32_t> {right});
    EXPECT_EQ(_guard.failures(right), 0);
    EXPECT_EQ(_guard.failures(wrong), 1);
    EXPECT_EQ(_stage.size(), 1u);
    ASSERT_EQ(connect(silent), Admission::Challenged);
    challenge(silent);
    _now += 499;
    turn();
    EXPECT_EQ(readable(wrong), -1) << "the result waits out the delay";
    _now += 1;
    turn();
    uint8_t result[grv4d::kLoginRecordSize];
    ASSERT_EQ(readable(wrong, result), ssize_t(sizeof result));
    EXPECT_EQ(int32_t(grv4d::LoginRecord::decode(result).words[grv4d::LoginRecord::Status]), -1);
    EXPECT_EQ(readable(wrong), 0);
    ASSERT_EQ(connect(closing), Admission::Challenged);
    ::shutdown(_peers[closing], SHUT_WR);
    turn();
    EXPECT_EQ(_guard.failures(closing), 1);
    EXPECT_EQ(_guard.failures(silent), 0);
    _now += 500; // the silent one's deadline
    turn();
    EXPECT_EQ(readable(silent), 0);
    EXPECT_EQ(_guard.failures(silent), 1);
    EXPECT_EQ(_stage.size(), 0u);
}

// A connection closed to make room is no refused login, and an address with refused logins below the
// lock-out makes room as a fresh one does.
TEST_F(Grv4dLoginStage, ClosingToMakeRoomCountsNothingAndAMistypedAddressMakesRoomAsAFreshOne)
{
    using Admission = grv4d::LoginStage::Admission;
    const uint32_t first = 0x7F000002, second = 0x7F010002, fresh = 0x7F020002, mistyped = 0x7F030002;
    ASSERT_EQ(connect(first), Admission::Challenged);
    ASSERT_EQ(connect(second), Admission::Challenged);
    ASSERT_EQ(connect(fresh), Admission::MadeRoom);
    const uint32_t gone = _dropped.source;
    ASSERT_TRUE(gone == first || gone == second);
    challenge(gone);
    EXPECT_EQ(readable(gone), 0);
    EXPECT_EQ(_guard.failures(gone), 0);
    EXPECT_EQ(_stage.size(), 2u);
    _guard.recordFailure(mistyped);
    _guard.recordFailure(mistyped);
    ASSERT_EQ(connect(mistyped), Admission::MadeRoom);
    EXPECT_EQ(_guard.failures(_dropped.source), 0);
    EXPECT_EQ(_stage.size(), 2u);
}

TEST(Grv4dLoginGuard, RemembersAnAddressThatLoggedInForADay)
{
    int64_t now = 1000;
    grv4d::LoginGuard guard({}, [&] { return now; });
    guard.recordLogin(0x7F000002);
    EXPECT_TRUE(guard.loggedInBefore(0x7F000002));
    EXPECT_FALSE(guard.loggedInBefore(0x7F000003));
    now += 24 * 3600 * 1000 - 1;
    EXPECT_TRUE(guard.loggedInBefore(0x7F000002));
    now += 1;
    EXPECT_FALSE(guard.loggedInBefore(0x7F000002));
}

TEST(Grv4dLoginGuard, EachSourceHoldsOnlyAFewConnectionsNotLoggedIn)
{
    grv4d::LoginGuard guard({5, 60000, 300000, 3});
    const uint32_t source = 0x7F000002, other = 0x7F000003;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(guard.admitPending(source)) << i;
    EXPECT_FALSE(guard.admitPending(source));
    EXPECT_TRUE(guard.admitPending(other));
    guard.releasePending(source);
    EXPECT_TRUE(guard.admitPending(source));
    EXPECT_FALSE(guard.admitPending(source));
    for (int i = 0; i < 4; ++i)
        guard.releasePending(source); // one more than held: nothing goes below zero
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(guard.admitPending(source)) << i;
    EXPECT_FALSE(guard.admitPending(source));
}

TEST(Grv4dLogSummary, WritesTheFirstOfAPeriodAndCountsTheRest)
{
    grv4d::LogSummary summary(10000);
    EXPECT_EQ(summary.takeUnwritten(0), 0);
    EXPECT_TRUE(summary.note(1000));
    for (int i = 0; i < 1755; ++i)
        EXPECT_FALSE(summary.note(1000 + i));
    EXPECT_EQ(summary.takeUnwritten(10999), 0); // the period is not over
    EXPECT_EQ(summary.takeUnwritten(11000), 1755);
    EXPECT_EQ(summary.takeUnwritten(12000), 0);
    // A quiet spell, then the next one is written in full again; a lone event leaves nothing to tell.
    EXPECT_TRUE(summary.note(30000));
    EXPECT_EQ(summary.takeUnwritten(45000), 0);
    EXPECT_TRUE(summary.note(45001));
}

} // namespace
