// The codec map both ways, and the factory's claims on stream types and descriptors.
#include "codecmap.h"
#include "engine.h"
#include "factory.h"
#include "stmtestsupport.h"

#include "movfile/qtfourcc.h"

#include <gtest/gtest.h>

#include <QUrl>

using movfile::fourcc;
using namespace stm_movie;

namespace {

// One code and the id it belongs to. The same type serves the table below, read from code to id,
// and the loop in the next test, read from id to code.
struct CodeCase
{
    // Becomes the test's suffix, where gtest accepts only letters, digits and underscores. The
    // loop leaves it empty and reports the id instead.
    const char* name;
    std::uint32_t code;
    int id;
};

class FourCCToId : public testing::TestWithParam<CodeCase>
{
};

// Codes without a row, zero among them, must give id 0.
TEST_P(FourCCToId, FirstRowWithTheCode)
{
    EXPECT_EQ(fourccToId(GetParam().code).value(), GetParam().id);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, FourCCToId, testing::Values(
    CodeCase{"apch", fourcc("apch"), 203},
    CodeCase{"ap4h", fourcc("ap4h"), 206},
    CodeCase{"v210", fourcc("v210"), 231},
    CodeCase{"sowt", fourcc("sowt"), 404},
    CodeCase{"twos", fourcc("twos"), 405},
    CodeCase{"raw", fourcc("raw "), 402},
    CodeCase{"u8", fourcc("u8  "), 400},
    CodeCase{"in24", fourcc("in24"), 409},
    CodeCase{"ReversedIn24", fourcc("42ni"), 408},
    CodeCase{"ReversedFl32", fourcc("23lf"), 414},
    CodeCase{"Unknown", fourcc("avc1"), 0},
    CodeCase{"Zero", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// clang-format on

TEST(IdToFourCC, WrittenCodesAreTheFirstRowOfTheirId)
{
    // Several ids have more than one code: the first in table order is the one written.
    for (const CodeCase& c : {CodeCase {"", fourcc("s16b"), 405}, CodeCase {"", fourcc("s16l"), 404},
             CodeCase {"", fourcc("u16l"), 402}, CodeCase {"", fourcc("in24"), 409},
             CodeCase {"", fourcc("42ni"), 408}, CodeCase {"", fourcc("in32"), 413},
             CodeCase {"", fourcc("23ni"), 412}, CodeCase {"", fourcc("fl32"), 415},
             CodeCase {"", fourcc("23lf"), 414}, CodeCase {"", 0, 100}, CodeCase {"", 0, 240}})
        EXPECT_EQ(idToFourCC(DaxId(c.id)), c.code) << c.id;
}

// Goes from id to first code and back, so rows with a secondary code pass too: "raw " reads as
// 402, 402 is written as "u16l", and that must read as 402 again. It fails if an earlier row
// claims the written code for another id.
TEST(IdToFourCC, EveryRowIsFoundAgainByItsFirstCode)
{
    for (const FourCCMapEntry& row : fimap) {
        EXPECT_EQ(fourccToId(idToFourCC(row.id)), row.id) << row.description;
        EXPECT_STRNE(idToFourCCDescription(row.id), "Unknown Format");
    }
}

TEST(IdToFourCCDescription, KnownAndUnknown)
{
    EXPECT_STREQ(idToFourCCDescription(DaxId(203)), "Apple ProRes 422 (HQ)");
    EXPECT_STREQ(idToFourCCDescription(DaxId(206)), "Apple ProRes 4444");
    EXPECT_STREQ(idToFourCCDescription(DaxId(240)), "Unknown Format");
}

// Bytes 61 00 7F 20 show as "a" and three blanks. In FF 21 24 7E only FF is replaced, which pins
// 7E as still printable and 7F as not.
TEST(FourCCToString, UnprintableBytesBecomeBlanks)
{
    EXPECT_EQ(fourccToString(fourcc("ap4h")), QStringLiteral("%1 [ap4h]").arg(fourcc("ap4h")));
    EXPECT_EQ(fourccToString(0x61007F20u), QStringLiteral("1627422496 [a   ]"));
    EXPECT_EQ(fourccToString(0xFF21247Eu), QStringLiteral("4280362110 [ !$~]"));
}

// The descriptor is a QVariant because its type counts as well as its text: a byte array holding
// "clip.mov" must give id 0.
struct DescCase
{
    const char* name;
    QVariant desc;
    int id;
};

class DescHint : public testing::TestWithParam<DescCase>
{
};

// Only the last four characters are compared, so "clip.mov " fails on its final blank while a bare
// ".mov" passes.
TEST_P(DescHint, OnlyStringsEndingInTheMovieExtension)
{
    EXPECT_EQ(Factory().descHint(GetParam().desc).value(), GetParam().id);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Descriptors, DescHint, testing::Values(
    DescCase{"Lower", QVariant(QStringLiteral("/media/A001C001.mov")), 100},
    DescCase{"Capitals", QVariant(QStringLiteral("/media/A001C001.MOV")), 100},
    DescCase{"Mixed", QVariant(QStringLiteral("clip.MoV")), 100},
    DescCase{"OnlyExtension", QVariant(QStringLiteral(".mov")), 100},
    DescCase{"TrailingBlank", QVariant(QStringLiteral("clip.mov ")), 0},
    DescCase{"OtherExtension", QVariant(QStringLiteral("clip.mxf")), 0},
    DescCase{"NoPoint", QVariant(QStringLiteral("mov")), 0},
    DescCase{"Empty", QVariant(QString()), 0},
    DescCase{"ByteArray", QVariant(QByteArray("clip.mov")), 0},
    DescCase{"Url", QVariant(QUrl(QStringLiteral("file:///clip.mov"))), 0},
    DescCase{"Number", QVariant(100), 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Factory, ProvidesOnlyTheMovieStreamType)
{
    Factory factory;
    EXPECT_TRUE(factory.canProvide(DaxId(100)));
    // Includes 99 and 101, the direct neighbours of the movie type.
    for (int id : {0, 1, 99, 101, 202})
        EXPECT_FALSE(factory.canProvide(DaxId(id))) << id;
}

// create() ignores the type, so id 0 yields an engine as well. The first engine belongs to its
// parent and goes with it; the second has none and is deleted by hand.
TEST(Factory, CreatesAFreshEngineForAnyTypeWithTheGivenParent)
{
    stmtest::initFramework();
    Factory factory;
    QObject parent;
    DaxStreamEngine* a = factory.create(DaxId(0), &parent);
    DaxStreamEngine* b = factory.create(DaxId(100), nullptr);
    ASSERT_NE(dynamic_cast<Engine*>(a), nullptr);
    EXPECT_EQ(a->parent(), &parent);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->parent(), nullptr);
    delete b;
}

} // namespace
