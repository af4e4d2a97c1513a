/*
 * Pins down what copying means for the frame types. DaxImage and DaxAudio are handles whose copies
 * refer to the same block, whereas a copied DaxFrame gets its own lists and metadata that still
 * point at the same pictures and bytes. A change to a list therefore stays in one frame, while a
 * change to a picture is seen in both. The remaining tests cover when a picture or sound counts as
 * valid, how metadata is replaced, and how a subtitle's fade is computed.
 */
#include "daxframe.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

DaxImageDesc hd()
{
    DaxImageDesc desc;
    desc.setSize(1920, 1080);
    desc.setDataType(DaxIdProRes422);
    return desc;
}

// Each call makes a new block, so two pictures from here share nothing until one is copied.
DaxImage picture(quint64 bytes)
{
    DaxImage image;
    image.setDesc(hd());
    image.planes().append(DaxBuffer(bytes));
    return image;
}

// A valid picture needs both a description and a plane that holds bytes; the cases take away one
// of these at a time.
TEST(DaxImage, Validity)
{
    DaxImage noPlanes;
    noPlanes.setDesc(hd());
    EXPECT_FALSE(noPlanes.isValid());
    DaxImage emptyPlane = noPlanes;
    emptyPlane.planes().append(DaxBuffer(0));
    EXPECT_FALSE(emptyPlane.isValid());
    EXPECT_FALSE(noPlanes.isValid()); // explicitly shared: the same picture
    EXPECT_TRUE(picture(1000).isValid());
    DaxImage noDesc;
    noDesc.planes().append(DaxBuffer(1000));
    EXPECT_FALSE(noDesc.isValid());
}

TEST(DaxAudio, InitBufferAndValidity)
{
    DaxAudio audio;
    EXPECT_FALSE(audio.isValid());
    EXPECT_FALSE(audio.initBuffer()); // nothing required
    DaxAudioDesc desc;
    desc.setDataType(DaxIdPCM_S32LE);
    desc.setChans(16);
    desc.setSampleRate(DaxRational(48000, 1));
    audio.setDesc(desc);
    audio.setSamples(1602);
    // 16 channels of 4 bytes make 64 bytes per sample, and 1602 samples make 102528 bytes.
    EXPECT_EQ(audio.requiredBufferBytes(), 1602u * 64u);
    ASSERT_TRUE(audio.initBuffer());
    EXPECT_EQ(audio.buffer().size(), 1602u * 64u);
    EXPECT_TRUE(audio.isValid());
    DaxAudio copy = audio;
    copy.setSamples(0);
    EXPECT_FALSE(audio.isValid()); // the same block
    // With 0 samples the required size is 0 again, and initBuffer refuses as it did for the fresh
    // object.
    EXPECT_FALSE(copy.initBuffer());
}

TEST(DaxMetadataHash, InsertAndLookup)
{
    DaxMetadataHash meta;
    EXPECT_FALSE(meta.valueFor(DaxIdFrameNumber).isValid());
    meta.insert(DaxIdFrameNumber, 5);
    meta.insert(DaxMetadata(DaxIdFrameNumber, 6));
    // The second insert replaces the first: an id occurs once, with its latest value.
    EXPECT_EQ(meta.size(), 1);
    EXPECT_EQ(meta.valueFor(DaxIdFrameNumber).toInt(), 6);
    const auto it = meta.insert(DaxIdStartOfStream, true);
    EXPECT_EQ(it->id(), DaxId(DaxIdStartOfStream));
    EXPECT_TRUE(meta.value(DaxIdStartOfStream).isValid());
    EXPECT_FALSE(DaxMetadata().isValid());
    const QVariant v = QVariant::fromValue(meta);
    EXPECT_EQ(v.value<DaxMetadataHash>().valueFor(DaxIdFrameNumber).toInt(), 6);
}

TEST(DaxFrame, CopyDetachesListsButSharesBytes)
{
    DaxFrame first;
    EXPECT_FALSE(first.isKeyFrame());
    EXPECT_FALSE(first.hasValidVideo());
    first.vids().append(picture(4096));
    first.setKeyFrameFlag(true);
    first.meta().insert(DaxIdFrameNumber, 10);

    DaxFrame second = first;
    EXPECT_EQ(second.vids().size(), 1);
    // The append detaches the second frame's list, so the first keeps its one picture.
    second.vids().append(picture(4096));
    second.meta().insert(DaxIdFrameNumber, 11);
    EXPECT_EQ(first.vids().size(), 1);
    EXPECT_EQ(second.vids().size(), 2);
    EXPECT_EQ(first.meta().valueFor(DaxIdFrameNumber).toInt(), 10);
    EXPECT_TRUE(second.isKeyFrame());

    // Both frames hold the same picture: bytes written through one are seen through the other.
    ASSERT_TRUE(second.vids()[0].isSharedWith(first.vids()[0]));
    static_cast<char*>(second.vids()[0].plane(0).buffer())[0] = 'X';
    EXPECT_EQ(static_cast<const char*>(std::as_const(first).vids()[0].planes()[0].buffer())[0], 'X');
    EXPECT_TRUE(first.hasValidVideo());
    second.vids().append(DaxImage());
    // One invalid picture is enough to spoil the frame, although the two before it are valid.
    EXPECT_FALSE(second.hasValidVideo());

    const QVariant v = QVariant::fromValue(first);
    EXPECT_EQ(v.value<DaxFrame>().vids().size(), 1);
}

TEST(DaxFrame, CopyingFramesNeverCopiesBytes)
{
    // The counter covers the whole process, so the test compares differences and not absolute
    // numbers.
    const qint64 before = DaxBuffer::bytesInUse();
    DaxFrame frame;
    frame.vids().append(picture(1 << 20));
    DaxAudio audio;
    audio.buffer() = DaxBuffer(102528);
    frame.auds().append(audio);
    const qint64 held = DaxBuffer::bytesInUse() - before;
    // Had the bytes been copied, ten copies would add ten times the picture's 1048576 bytes and
    // the audio's 102528.
    std::vector<DaxFrame> copies(10, frame);
    for (DaxFrame& copy : copies)
        copy.meta().insert(DaxIdKeyFrame, true); // detached, still no new buffers
    EXPECT_EQ(DaxBuffer::bytesInUse() - before, held);
}

struct FadeCase
{
    const char* name;
    int position;
    int expected;
};

// GoogleTest calls this to print a parameter, so a failure shows the case's name instead of its
// raw bytes.
void PrintTo(const FadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Fade : public testing::TestWithParam<FadeCase>
{
};

// The timing is a duration of 100 with fades of 10 at both ends. Position 5 is halfway in and
// gives 50; position 95 has 5 of 10 left and gives 50; position 99 has 1 of 10 left and gives 10.
// Outside 0 to 99 the result is the from value, here 0.
TEST_P(Fade, Envelope)
{
    DaxSubtitle subtitle;
    subtitle.setTiming(100, 10, 10);
    EXPECT_EQ(subtitle.fadeValue(GetParam().position, 0, 100), GetParam().expected);
}

// clang-format off
const FadeCase fadeCases[] = {
    {"Before", -1, 0}, {"Start", 0, 0}, {"FadingIn", 5, 50}, {"Hold", 50, 100},
    {"FadingOut", 95, 50}, {"Last", 99, 10}, {"End", 100, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Positions, Fade, testing::ValuesIn(fadeCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaxSubtitle, NoDurationGivesFrom)
{
    DaxSubtitle subtitle;
    EXPECT_EQ(subtitle.fadeValue(0, 7, 100), 7);
    DaxSubtitle copy = subtitle;
    copy.setTiming(10, 0, 0);
    // Fades of length 0 must not divide by zero: the full value holds from the start.
    EXPECT_EQ(copy.fadeValue(5, 7, 100), 100);
    // Unlike a picture, a copied subtitle is detached, so setting the copy's timing leaves this
    // one alone.
    EXPECT_EQ(subtitle.duration(), 0);
}

} // namespace
