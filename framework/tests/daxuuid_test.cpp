/*
 * Checks DaxUUID's text, QUuid, byte array and data stream conversions, and the random source
 * DaxRandom with and without its device. Python's uuid module supplies the expected text for fixed
 * and random ids, so the byte order is judged from outside. DaxRandomInit() opens the device for
 * the whole process, which is why the test of the fallback runs in a process of its own.
 */
#include "daxrandom.h"
#include "daxuuid.h"

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QProcess>
#include <QUuid>

#include <cmath>
#include <cstdlib>

namespace {

const QByteArray sample = QByteArray::fromHex("00112233445566778899aabbccddeeff");

TEST(DaxUUID, TextEqualsPythonsUuid)
{
    DaxRandomInit();
    // The all-zero and all-0xff ids are not valid ones, yet they must still convert like the
    // others.
    QList<DaxUUID> ids {DaxUUID(sample), DaxUUID(QByteArray(16, '\0')), DaxUUID(QByteArray(16, '\xff'))};
    for (int i = 0; i < 20; ++i) {
        QByteArray bytes(16, '\0');
        DaxRandom::randbuf(bytes.data(), unsigned(bytes.size()));
        ids << DaxUUID(bytes);
    }
    // With -c the arguments after the script start at sys.argv[1]; each is one id in hex, and each
    // gives one printed line.
    QStringList args {
        "-c", "import sys, uuid\nfor h in sys.argv[1:]: print(uuid.UUID(bytes=bytes.fromhex(h)))"};
    for (const DaxUUID& id : ids)
        args << QString::fromLatin1(id.toByteArray().toHex());
    QProcess python;
    python.start("python3", args);
    // Also false when python3 cannot be started, so the test fails rather than compares with
    // nothing.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0);
    const QStringList lines
        = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Must stop the test on a mismatch, since the loop indexes lines by the position of the id.
    ASSERT_EQ(lines.size(), ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].toString(), lines[i]);
        EXPECT_EQ(ids[i].toString(DaxUUID::Braced), "{" + lines[i] + "}");
        // Through QUuid and back.
        const QUuid quuid = ids[i];
        EXPECT_EQ(quuid.toString(QUuid::WithoutBraces), lines[i]);
        DaxUUID back;
        back = quuid;
        EXPECT_EQ(back.toByteArray(), ids[i].toByteArray());
        // And through its own text.
        DaxUUID parsed;
        parsed = ids[i].toString();
        EXPECT_EQ(parsed, ids[i]);
    }
    // The bytes are read highest first whatever the host's order: 00 11 22 33 becomes 0x00112233.
    EXPECT_EQ(QUuid(DaxUUID(sample)).data1, 0x00112233u);
    EXPECT_EQ(QUuid(DaxUUID(sample)).data2, 0x4455u);
    EXPECT_EQ(QUuid(DaxUUID(sample)).data3, 0x6677u);
}

// One text to assign. Reading picks out hex digits and skips the rest, but length counts too: 32
// bare digits are refused, while the same digits padded with four spaces to 36 characters are
// read.
struct TextCase
{
    const char* name;
    const char* text;
    bool read; // false: all zero
};

// clang-format off
const TextCase textCases[] = {
    {"Dashed",              "00112233-4455-6677-8899-aabbccddeeff", true},
    {"Braced",              "{00112233-4455-6677-8899-aabbccddeeff}", true},
    {"UpperCase",           "00112233-4455-6677-8899-AABBCCDDEEFF", true},
    {"NoDashesPadded",      "00112233445566778899aabbccddeeff    ", true},
    {"DigitsSplitByJunk",   "0-0112233445566778899aabbccddeeffxyz", true},
    {"TrailingTextIgnored", "00112233-4455-6677-8899-aabbccddeeff-0123", true},
    {"ThirtyTwoDigitsOnly", "00112233445566778899aabbccddeeff", false},
    {"TooFewDigits",        "00112233-4455-6677-8899-aabbccddeeXX", false},
    {"Empty",               "", false},
};
// clang-format on

class DaxUUIDText : public testing::TestWithParam<TextCase>
{
};

TEST_P(DaxUUIDText, Read)
{
    const TextCase& c = GetParam();
    // Starts from a non-zero value, so a refused text has to clear the id and not merely leave it
    // alone.
    DaxUUID id(QByteArray(16, '\x5a'));
    id = QString::fromLatin1(c.text);
    EXPECT_EQ(id.toByteArray(), c.read ? sample : QByteArray(16, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Cases, DaxUUIDText, testing::ValuesIn(textCases),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(DaxUUID, ValidityAndSizes)
{
    const DaxUUID zero;
    EXPECT_EQ(zero.toString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(zero.isValid());
    EXPECT_FALSE(DaxUUID(QByteArray(16, '\xff')).isValid());
    // Bytes that are all 0x00 or 0xff, even mixed, do not make a valid id; a single byte with
    // another value, here 0x01, is enough.
    QByteArray mixed(16, '\xff');
    mixed[15] = '\0';
    EXPECT_FALSE(DaxUUID(mixed).isValid());
    mixed[3] = '\x01';
    EXPECT_TRUE(DaxUUID(mixed).isValid());
    // A byte array of 15 or 17 bytes is neither padded nor cut; the id becomes all zero.
    EXPECT_EQ(DaxUUID(sample.left(15)).toByteArray(), QByteArray(16, '\0'));
    EXPECT_EQ(DaxUUID(sample + "x").toByteArray(), QByteArray(16, '\0'));
    DaxUUID id(sample);
    id.clear();
    EXPECT_EQ(id, zero);
}

TEST(DaxUUID, DataStreamIsSixteenBytes)
{
    QByteArray buffer;
    {
        QDataStream out(&buffer, QIODevice::WriteOnly);
        out << DaxUUID(sample);
    }
    // The bytes go out bare, without the length that QDataStream writes before a QByteArray.
    EXPECT_EQ(buffer, sample);
    QDataStream in(buffer);
    DaxUUID back;
    in >> back;
    EXPECT_EQ(back, DaxUUID(sample));
}

TEST(DaxRandom, DrawsFromTheDevice)
{
    DaxRandomInit();
    DaxRandomInit(); // a second call changes nothing
    // One draw may be small by chance, so up to 64 are tried. A generator that filled only the low
    // 32 bits would never pass.
    bool wide = false;
    for (int i = 0; i < 64 && !wide; ++i)
        wide = DaxRandom::rand64() > 0xffffffffull;
    EXPECT_TRUE(wide);
    bool high = false;
    for (int i = 0; i < 64 && !high; ++i)
        high = DaxRandom::rand16() > 0xff && DaxRandom::rand32() > 0xffff;
    EXPECT_TRUE(high);
    QByteArray a(64, '\0'), b(64, '\0');
    DaxRandom::randbuf(a.data(), 64);
    DaxRandom::randbuf(b.data(), 64);
    EXPECT_NE(a, b);
    EXPECT_NE(a, QByteArray(64, '\0'));
}

// Draws without the device, compared with the C library's generator from the same seed.
bool fallbackMatchesRand()
{
    srand(7);
    const int r1 = rand();
    const int r2 = rand();
    const int r3 = rand();
    srand(7);
    // rand() / 2^31 lies in [0, 1) and is scaled to the width of the type, so a draw of 2^30 gives
    // 128 for rand8(). Separate variables make all three draws happen, in the order of r1, r2 and
    // r3; one && chain would stop at the first mismatch. The 64-bit value also takes a single
    // draw.
    const bool small = DaxRandom::rand8() == uint8_t(r1 / 2147483648.0 * 256);
    const bool middle = DaxRandom::rand16() == uint16_t(r2 / 2147483648.0 * 65536);
    const bool wide = DaxRandom::rand64() == uint64_t(std::ldexp(r3 / 2147483648.0, 64));
    return small && middle && wide;
}

TEST(DaxRandom, FallsBackToTheCLibraryBeforeInit)
{
    // A fresh process, where the device has not been opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test program again for this statement alone, so a device
    // opened by an earlier test is not inherited. The comparison comes back as the exit code.
    EXPECT_EXIT(std::exit(fallbackMatchesRand() ? 0 : 1), testing::ExitedWithCode(0), "");
}

} // namespace
