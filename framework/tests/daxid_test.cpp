/*
 * Covers the ids and error codes that the rest of the framework passes around. An id is a plain
 * number whose name comes from a table shared by the process; the built-in names are filled in by
 * registerBuiltins, further ones by setName, and an unknown number gets a made-up name. Since the
 * table outlives a test, each test that needs the built-in names registers them first. The error
 * tests keep the framework's own codes apart from the errno values of the system.
 */
#include "daxerror.h"
#include "daxid.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QVariant>

#include <cerrno>
#include <thread>
#include <vector>

namespace {

struct NameCase
{
    const char* name;
    int value;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DaxIdName : public testing::TestWithParam<NameCase>
{
protected:
    // Registering again is harmless, so this does not depend on which tests ran before.
    static void SetUpTestSuite() { DaxId::registerBuiltins(); }
};

// A number without an entry reads as "DaxId_" and the number itself, as with 11, which lies in a
// gap between the keys, or -3.
TEST_P(DaxIdName, IsRegisteredOrFallback)
{
    EXPECT_EQ(DaxId(GetParam().value).name().toStdString(), GetParam().expected);
}

// clang-format off
const NameCase nameCases[] = {
    {"Invalid",         0,      "Invalid"},
    {"FirstKey",        1,      "FrameNumber"},
    {"LastKey",         25,     "KeyFrame"},
    {"StreamType",      100,    "ZelQT"},
    {"Pcm",             414,    "PCM_Float32LE"},
    {"QuadInput",       675,    "QuadLink4_RGB"},
    {"Transport",       1606,   "Record"},
    {"Inhibit",         2004,   "RecordInhibitNoMedia"},
    {"User",            100000, "UserId"},
    {"GapInKeys",       11,     "DaxId_11"},
    {"GapInInputs",     694,    "DaxId_694"},
    {"GapInTimecode",   1502,   "DaxId_1502"},
    {"Negative",        -3,     "DaxId_-3"},
    {"AboveUser",       100001, "DaxId_100001"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Builtins, DaxIdName, testing::ValuesIn(nameCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaxId, BuiltinTableHas214EntriesMatchingTheEnumerators)
{
    DaxId::registerBuiltins();
    // Adding or removing a built-in name changes this total, and the test has to follow.
    EXPECT_EQ(DaxId::builtinCount(), 214);
    // The enumerators carry the same values as the names.
    EXPECT_EQ(DaxId(DaxIdRecord).name(), "Record");
    EXPECT_EQ(DaxId(DaxIdPCM_S24BE).value(), 409);
    EXPECT_EQ(DaxId(DaxIdSDI1_Raw).name(), "SDI1_Raw");
}

TEST(DaxId, ValidityEqualityAndHash)
{
    EXPECT_FALSE(DaxId().isValid());
    EXPECT_FALSE(DaxId(0).isValid());
    EXPECT_TRUE(DaxId(100000).isValid());
    // Only 0 is invalid; a negative number is unusual but counts as set.
    EXPECT_TRUE(DaxId(-1).isValid());
    EXPECT_EQ(DaxId(DaxIdAlarmDroppedFrame), DaxId(1904));
    EXPECT_NE(DaxId(1904), DaxId(1905));
    EXPECT_EQ(qHash(DaxId(1904)), 1904u);

    QHash<DaxId, int> byId;
    byId.insert(DaxId(12), 1);
    byId.insert(DaxId(1534), 2);
    EXPECT_EQ(byId.value(DaxId(DaxIdCameraTimecode)), 2);
}

TEST(DaxId, SetNameSurvivesSecondRegisterBuiltins)
{
    DaxId::registerBuiltins();
    DaxId::setName(1607, "Paused");
    DaxId::registerBuiltins();
    EXPECT_EQ(DaxId(1607).name(), "Paused");
    // The table is shared with later tests, so "Paused" must not stay behind.
    DaxId::setName(1607, "Still");
}

TEST(DaxId, RegistersAndReadsFromSeveralThreads)
{
    DaxId::registerBuiltins();
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            DaxId::registerBuiltins();
            for (int i = 0; i < perThread; ++i) {
                // The ranges do not overlap: thread 0 names 200000 to 201999, thread 1 starts at
                // 202000. Each thread can thus check its own entries while the others make the
                // table grow.
                const int value = 200000 + t * perThread + i;
                DaxId::setName(value, QStringLiteral("User%1").arg(value));
                // Reads an entry that was there before the threads started, to show that lookups
                // hold up during inserts.
                EXPECT_EQ(DaxId(1606).name(), "Record");
                EXPECT_EQ(DaxId(value).name(), QStringLiteral("User%1").arg(value));
            }
        });
    }
    for (auto& w : workers)
        w.join();
    // After the joins the whole range of 8000 names is checked, so an insert lost to another
    // thread would show.
    for (int value = 200000; value < 200000 + threads * perThread; ++value)
        ASSERT_EQ(DaxId(value).name(), QStringLiteral("User%1").arg(value));
}

TEST(DaxError, CodesAndAssignment)
{
    EXPECT_TRUE(DaxError(0).isOk());
    EXPECT_FALSE(DaxError(0).isError());
    EXPECT_FALSE(DaxError(95).isOk());
    EXPECT_TRUE(DaxError(DaxError::NotSupported).isError());
    DaxError e;
    EXPECT_TRUE(e.isOk());
    // A plain int can be assigned, and 16 is then equal to the named code Busy.
    e = 16;
    EXPECT_EQ(e.value(), 16);
    EXPECT_EQ(e, DaxError(DaxError::Busy));
}

// An errno of the system never reads as one of the framework's own codes, and keeps its number.
TEST(DaxError, SystemErrnosAreNeverTheFrameworksOwnCodes)
{
    for (int error : {EPERM, EAGAIN, EBUSY, EINVAL, EOPNOTSUPP, EIO, ENOSPC, EEXIST}) {
        // Busy equals DaxError(16), and EBUSY is 16 on Linux as well. The code made from it must
        // still differ from Busy, while errnoValue gives 16 back.
        const DaxError code = DaxError::fromErrno(error);
        EXPECT_TRUE(code.isError());
        EXPECT_EQ(code.errnoValue(), error);
        for (DaxError own : {DaxError::NotOpen, DaxError::TryAgain, DaxError::Busy, DaxError::Invalid,
                 DaxError::NotSupported})
            EXPECT_NE(code, own) << error;
    }
    // An errno that clashes with no own code keeps its number as the value too.
    EXPECT_EQ(DaxError::fromErrno(EIO).value(), EIO);
    EXPECT_EQ(DaxError(DaxError::Invalid).errnoValue(), EINVAL);
}

TEST(DaxId, TravelsThroughQVariant)
{
    const QVariant v = QVariant::fromValue(DaxId(1906));
    EXPECT_EQ(v.value<DaxId>(), DaxId(DaxIdAlarmAVMismatch));
    EXPECT_EQ(QVariant::fromValue(DaxError(22)).value<DaxError>().value(), 22);
}

} // namespace
