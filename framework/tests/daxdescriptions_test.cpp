/*
 * Checks the value types that describe images, audio, lookup tables and encryption: their
 * defaults, text form, equality and copying. The largest part concerns the audio cadence, where
 * frameSampleBlock maps a frame number to its first sample and sample count. Those tests walk
 * through consecutive frames and require each block to begin exactly where the previous one ended.
 */
#include "daxaudiodesc.h"
#include "daxcryptodesc.h"
#include "daxcryptokey.h"
#include "daximagedesc.h"
#include "daximagelut.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class Descriptions : public testing::Test
{
protected:
    // The expected texts contain names such as ProRes422HQ, so the ids are registered once before
    // the first test of this suite.
    static void SetUpTestSuite() { DaxId::registerBuiltins(); }
};

TEST_F(Descriptions, ImageDescDefaultsTextAndEquality)
{
    DaxImageDesc a;
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(a, DaxImageDesc());
    // An unset size is -1 in both directions, while the ratios start as 0 over 0.
    EXPECT_EQ(a.toString(), "Invalid Size: -1x-1p, Aspect 0:0, Frame Rate: 0/0");

    DaxImageDesc b = a;
    b.setSize(1920, 1080);
    b.setAspectRatio(16, 9);
    b.setFrameRate(30000, 1001);
    b.setDataType(DaxIdProRes422HQ);
    b.setScanMode(DaxImageDesc::Interlaced);
    b.setFieldDominance(DaxImageDesc::FieldOrder1);
    EXPECT_FALSE(a.isValid()); // copy on write
    EXPECT_TRUE(b.isValid());
    EXPECT_TRUE(b.isInterlaced());
    EXPECT_EQ(b.toString(), "ProRes422HQ Size: 1920x1080i, Aspect 16:9, Frame Rate: 30000/1001");
    // Segmented frames count as progressive here, so only the text suffix tells them from plain
    // progressive.
    b.setScanMode(DaxImageDesc::ProgressiveSegmented);
    EXPECT_FALSE(b.isInterlaced());
    EXPECT_TRUE(b.toString().contains("1920x1080psf"));

    DaxImageDesc c = b;
    c.setFrameRate(60000, 2002); // the same rate, reduced
    // 32:18 reduces to 16:9, so aspect ratios also compare by value and not by their stored terms.
    c.setAspectRatio(32, 18);
    EXPECT_EQ(b, c);
    c.setFieldDominance(DaxImageDesc::FieldOrder2);
    EXPECT_NE(b, c);
    DaxImageDesc zero;
    // Only the negative default counts as unset, so a size of zero is still valid. Code that
    // divides by the size must check for zero itself.
    zero.setSize(0, 0);
    EXPECT_TRUE(zero.isValid());
}

struct PcmCase
{
    const char* name;
    int id;
    // 0 for ids outside 400 to 415, which keeps the neighbours 399 and 416 from passing as PCM.
    int bytes;
    // From 402 to 415 even ids are little endian and odd ids big endian. The one-byte formats 400
    // and 401 both report little endian.
    bool littleEndian;
};

void PrintTo(const PcmCase& c, std::ostream* os)
{
    *os << c.name;
}

// Uses numeric ids only, so it does not need the registered names.
class PcmFormats : public testing::TestWithParam<PcmCase>
{
};

TEST_P(PcmFormats, BytesAndOrder)
{
    const PcmCase& c = GetParam();
    DaxAudioDesc desc;
    desc.setDataType(c.id);
    desc.setChans(16);
    EXPECT_EQ(desc.bytesPerChannel(), c.bytes);
    // A sample here spans all channels: 16 channels of S24LE take 16 * 3 = 48 bytes.
    EXPECT_EQ(desc.bytesPerSample(), 16 * c.bytes);
    EXPECT_EQ(desc.isLittleEndian(), c.littleEndian);
}

// clang-format off
const PcmCase pcmCases[] = {
    {"U8",  400, 1, true},  {"S8",  401, 1, true},
    {"U16LE", 402, 2, true}, {"U16BE", 403, 2, false}, {"S16LE", 404, 2, true}, {"S16BE", 405, 2, false},
    {"U24LE", 406, 3, true}, {"U24BE", 407, 3, false}, {"S24LE", 408, 3, true}, {"S24BE", 409, 3, false},
    {"U32LE", 410, 4, true}, {"U32BE", 411, 4, false}, {"S32LE", 412, 4, true}, {"S32BE", 413, 4, false},
    {"F32LE", 414, 4, true}, {"F32BE", 415, 4, false},
    {"Below", 399, 0, false}, {"Above", 416, 0, false}, {"None", 0, 0, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Ids, PcmFormats, testing::ValuesIn(pcmCases),
    [](const auto& info) { return std::string(info.param.name); });

// Takes both rates as fractions, so that tests can pass unreduced terms or zero denominators.
DaxAudioDesc audio(int sampleNum, int sampleDen, int frameNum, int frameDen)
{
    DaxAudioDesc desc;
    desc.setDataType(DaxIdPCM_S24LE);
    desc.setChans(2);
    desc.setSampleRate(DaxRational(sampleNum, sampleDen));
    desc.setFrameRate(DaxVideoRate(frameNum, frameDen));
    return desc;
}

TEST_F(Descriptions, AudioDescValidityAndText)
{
    DaxAudioDesc desc = audio(48000, 1, 25, 1);
    EXPECT_TRUE(desc.isValid());
    EXPECT_EQ(desc.toString(), "PCM_S24LE Chan: 2, Rate: 48000/1, FPS: 25/1");
    DaxAudioDesc none = desc;
    none.setChans(0);
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(desc.isValid());
    EXPECT_NE(desc, none);
    // Rates compare by value: 96000/2 equals 48000/1 and 50/2 equals 25/1.
    EXPECT_EQ(desc, audio(96000, 2, 50, 2));
    DaxAudioDesc noRate = desc;
    noRate.setSampleRate(DaxRational());
    EXPECT_FALSE(noRate.isValid());
}

TEST_F(Descriptions, CadenceAt2997)
{
    const DaxAudioDesc desc = audio(48000, 1, 30000, 1001);
    // One frame lasts 48000 * 1001 / 30000 = 1601.6 samples. The frame ends fall at 1601.6,
    // 3203.2, 4804.8, 6406.4 and 8008, which round to 1602, 3203, 4805, 6406 and 8008. Their
    // differences are the five counts, and the pattern then repeats.
    const quint32 expected[] = {1602, 1601, 1602, 1601, 1602};
    quint64 next = 0;
    for (int n = 0; n < 10; ++n) {
        const auto block = desc.frameSampleBlock(n);
        EXPECT_EQ(block.firstSample, next);
        EXPECT_EQ(block.count, expected[n % 5]) << n;
        next += block.count;
    }
    EXPECT_EQ(next, 2u * 8008u);
}

TEST_F(Descriptions, CadenceNeverDriftsOverLongRecordings)
{
    for (const DaxAudioDesc& desc : {audio(48000, 1, 30000, 1001), audio(48000, 1, 24000, 1001),
             audio(48000, 1, 60000, 1001), audio(44100, 1, 30000, 1001)}) {
        // Used only for the tolerance on the total. The check inside the loop compares whole
        // samples and allows no deviation.
        const double spf = desc.sampleRate().toDouble() / desc.frameRate().toDouble();
        quint64 sum = 0;
        // Enough for the shortest frame in the list to pass 32 bits: 800.8 samples at 60000/1001
        // give about 8.0e9, against 2^32 at about 4.3e9.
        constexpr int frames = 10'000'000;
        for (int n = 0; n < frames; ++n) {
            const auto block = desc.frameSampleBlock(n);
            ASSERT_EQ(block.firstSample, sum) << n;
            sum += block.count;
        }
        // Over ten million frames the total stays within one sample of the exact rate...
        EXPECT_LE(std::fabs(double(sum) - frames * spf), 1.0);
        // ...and sample positions beyond 32 bits are kept whole.
        EXPECT_GT(sum, quint64(1) << 32);
    }
}

TEST_F(Descriptions, CadenceEdgeCases)
{
    const DaxAudioDesc pal = audio(48000, 1, 25, 1);
    for (int n : {0, 1, 7, 1000000}) {
        const auto block = pal.frameSampleBlock(n);
        EXPECT_EQ(block.firstSample, 1920ull * n);
        EXPECT_EQ(block.count, 1920u);
    }
    // Zero numerators and zero denominators must all give an empty block instead of a division by
    // zero.
    for (const DaxAudioDesc& bad :
        {audio(0, 0, 25, 1), audio(48000, 1, 0, 0), audio(48000, 0, 25, 1), audio(0, 1, 25, 1)}) {
        const auto block = bad.frameSampleBlock(5);
        EXPECT_EQ(block.firstSample, 0u);
        EXPECT_EQ(block.count, 0u);
    }
}

TEST_F(Descriptions, ImageLut)
{
    DaxImageLut lut(DaxIdLut2D_RGB16, 1024);
    EXPECT_TRUE(lut.isValid());
    EXPECT_EQ(lut.channels(), 3);
    EXPECT_EQ(lut.bytesPerValue(), 2);
    // 1024 entries * 3 channels * 2 bytes = 6144, all zero at the start.
    EXPECT_EQ(lut.buffer().size(), 6144);
    EXPECT_EQ(lut.buffer().count('\0'), 6144);

    DaxImageLut copy = lut;
    // Asking for writable data detaches the copy, so the original keeps its zero. constLutData
    // reads without detaching.
    copy.lutData()[5] = 0xABCD;
    EXPECT_EQ(lut.constLutData()[5], 0); // detached
    EXPECT_EQ(copy.constLutData()[5], 0xABCD);
    EXPECT_NE(lut, copy);

    DaxImageLut named = lut;
    named.setFilename("/luts/a.lut");
    // The file name takes part in equality even when the table contents are the same.
    EXPECT_NE(lut, named);
    EXPECT_EQ(lut, DaxImageLut(DaxIdLut2D_RGB16, 1024));

    const DaxImageLut other(DaxId(1101), 1024);
    EXPECT_TRUE(other.isValid());
    // A valid table can still have an empty buffer, so check the buffer before indexing into it.
    EXPECT_TRUE(other.buffer().isEmpty());
    EXPECT_FALSE(DaxImageLut().isValid());
}

TEST(DaxCryptoKey, RawBytes)
{
    const unsigned char bytes[40] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    DaxCryptoKey key(bytes, 16);
    EXPECT_TRUE(key.isValid());
    EXPECT_EQ(key.length(), 16u);
    EXPECT_EQ(key.toString(), "0123456789ABCDEF0000000000000000");
    // Longer than the key field: refused, not copied past its end.
    EXPECT_FALSE(key.set(bytes, 40));
    // A refused set also drops the key that was there before.
    EXPECT_FALSE(key.isValid());
    EXPECT_EQ(key.length(), 0u);
    EXPECT_TRUE(key.set(bytes, 32));
    EXPECT_EQ(key.length(), 32u);
    // A null source returns true yet leaves the key invalid, so the return value alone does not
    // tell whether a key is present.
    EXPECT_TRUE(key.set(nullptr, 16));
    EXPECT_FALSE(key.isValid());
    EXPECT_FALSE(DaxCryptoKey().isValid());
}

TEST(DaxCryptoKey, HexText)
{
    DaxCryptoKey key;
    // A leading 0x and the separators between digits are skipped; the 32 hex digits left make 16
    // bytes.
    key.set(QStringLiteral("0x00112233 44:55:66:77-8899aabbccddeeff"));
    EXPECT_EQ(key.toString(), "00112233445566778899AABBCCDDEEFF");
    EXPECT_FALSE(key.isValid()); // valid and length are left as they were
    // Both prefixes are skipped, and reading ends after 32 digits, so the hex characters in the
    // trailing text have no effect.
    key.set(QStringLiteral("0X0xffeeddccbbaa99887766554433221100 trailing 12"));
    EXPECT_EQ(key.toString(), "FFEEDDCCBBAA99887766554433221100");
    key.set(QStringLiteral("0011223344556677"));
    EXPECT_EQ(key.toString(), QString(32, '0')); // too few digits clear the key
    // Taken while the key is all zero; the next set must change only the original.
    const DaxCryptoKey copy = key;
    key.set(QStringLiteral("ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ(copy.toString(), QString(32, '0'));
}

TEST(DaxCryptoDesc, DefaultText)
{
    const DaxCryptoDesc desc;
    // The separator after the last field belongs to the expected text.
    EXPECT_EQ(desc.toString(), "Encrypted: 0, Plaintext offset: 0, Source Length: 0, Has MIC: 0, ");
    EXPECT_FALSE(desc.key1().isValid());
    EXPECT_FALSE(desc.key2().isValid());
}

} // namespace
