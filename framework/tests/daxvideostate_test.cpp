/*
 * Checks that the video state, reference state, VBI info and device setup types behave as plain
 * values: they compare by their fields, and a write to one copy leaves the others alone. The
 * payload class counts its live instances, so clones and deletions made inside a state show up as
 * numbers. The fixture registers the built-in ids once for its suite and expects the count to be
 * back at zero after each of its tests. The device setup tests use no payload and run without the
 * fixture.
 */
#include "daxvbiinfo.h"
#include "daxvideodevicesetup.h"
#include "daxvideorefstate.h"
#include "daxvideostate.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

// A payload that counts its live instances.
class Payload : public DaxPrivateData
{
public:
    explicit Payload(int value)
        : DaxPrivateData(0)
        , value(value)
    {
        ++live;
    }
    // Counts like the other constructor, because clone() comes through here. Without the increment
    // the destructor would take live below the true number.
    Payload(const Payload& other)
        : DaxPrivateData(other)
        , value(other.value)
    {
        ++live;
    }
    ~Payload() override { --live; }
    // Returns the derived type through the base pointer, so a payload cloned by a state is still a
    // Payload and the static_cast in the tests stays valid.
    DaxPrivateData* clone() const override { return new Payload(*this); }

    int value;
    // Shared by all tests in the process, so a payload leaked by one test would also upset the
    // counts of the next.
    static inline int live = 0;
};

class VideoState : public testing::Test
{
protected:
    static void SetUpTestSuite() { DaxId::registerBuiltins(); }
    // Runs after the test body has returned, when its local states are destroyed, so anything
    // still counted here was not deleted by its owner.
    void TearDown() override { EXPECT_EQ(Payload::live, 0); }
};

TEST_F(VideoState, Texts)
{
    // The text of a default image description is taken from the class itself, so the checks below
    // pin the layout around it and not its wording.
    const QString empty = DaxImageDesc().toString();
    EXPECT_EQ(DaxVideoState().toString(), empty + " ABSENT INVALID");

    DaxVideoState state;
    DaxImageDesc capture;
    capture.setSize(1920, 1080);
    capture.setDataType(DaxIdProRes422);
    state.setCaptureImageDesc(capture);
    state.setPresent(true);
    state.setValid(true);
    // With just the capture description set, the part before the arrow stays at the default text.
    EXPECT_EQ(state.toString(), empty + " -> " + capture.toString() + " PRESENT VALID");

    EXPECT_EQ(DaxVideoRefState().toString(), empty + " Src: Invalid Unlocked Not Present");
    DaxVideoRefState ref;
    ref.setSource(DaxIdRefIn1);
    ref.setLocked(true);
    ref.setPresent(true);
    EXPECT_EQ(ref.toString(), empty + " Src: RefIn1 Locked Present");
}

// Payloads 1 and 2 differ, yet the states compare equal. Each field change afterwards must break
// that equality by itself.
TEST_F(VideoState, EqualityIgnoresPayload)
{
    DaxVideoState a;
    DaxVideoState b;
    a.attachPrivateData(new Payload(1));
    b.attachPrivateData(new Payload(2));
    EXPECT_EQ(a, b);
    b.setRecInhibit(DaxIdRecordInhibitNoInput);
    EXPECT_NE(a, b);
    // Puts the first field back to its default so that the next check depends on the frame rate
    // alone.
    b.setRecInhibit(DaxId());
    b.setVFRFPS(24);
    EXPECT_NE(a, b);

    DaxVideoRefState r1, r2;
    EXPECT_FALSE(r1 != r2);
    r2.setLocked(true);
    EXPECT_TRUE(r1 != r2);
}

// Follows the live count through sharing, cloning, replacing and deleting: 1 after the first
// attach, 2 once the copy is written, 1 when the copy goes out of scope, 0 after null is attached.
TEST_F(VideoState, PayloadIsClonedOnWriteAndOwned)
{
    DaxVideoState first;
    first.attachPrivateData(new Payload(7));
    EXPECT_EQ(Payload::live, 1);
    {
        DaxVideoState copy = first;
        EXPECT_EQ(copy.privateData(), first.privateData()); // shared until written
        // The write separates the copy from first, which clones the payload: two instances, both
        // holding 7.
        copy.setValid(true);
        EXPECT_EQ(Payload::live, 2);
        ASSERT_NE(copy.privateData(), first.privateData());
        EXPECT_EQ(static_cast<const Payload*>(copy.privateData())->value, 7);
        // The copy takes ownership of payload 8 and deletes its clone of 7, one up and one down,
        // so the count stays at 2.
        copy.attachPrivateData(new Payload(8));
        EXPECT_EQ(Payload::live, 2);
        EXPECT_EQ(static_cast<const Payload*>(first.privateData())->value, 7);
    }
    EXPECT_EQ(Payload::live, 1);
    // Re-attaching the held payload keeps it; null deletes it.
    first.attachPrivateData(const_cast<DaxPrivateData*>(first.privateData()));
    EXPECT_EQ(Payload::live, 1);
    first.attachPrivateData(nullptr);
    EXPECT_EQ(first.privateData(), nullptr);
    EXPECT_EQ(Payload::live, 0);
    // A state shared with another while attaching leaves the other's payload alone.
    DaxVideoState a;
    a.attachPrivateData(new Payload(1));
    DaxVideoState b = a;
    b.attachPrivateData(nullptr);
    EXPECT_NE(a.privateData(), nullptr);
    // A round trip through QVariant must give an equal state. As equality ignores payloads, this
    // compares the other fields only.
    EXPECT_EQ(QVariant::fromValue(a).value<DaxVideoState>(), a);
}

// Writes to a copy must not reach the original. The two timecodes get different frame numbers, 100
// and 200, so a mix-up between the two fields would show.
TEST_F(VideoState, VbiInfo)
{
    DaxVbiInfo info;
    EXPECT_EQ(info.timeStamp(), DaxTimeStamp(0, 0));
    EXPECT_FALSE(info.inputTimecode().isValid());
    DaxVbiInfo copy = info;
    copy.setTimeStamp(DaxTimeStamp(5, 6));
    copy.setInputTimecode(DaxTimecode(100, 25, false));
    copy.setTcgTimecode(DaxTimecode(200, 25, false));
    EXPECT_EQ(info.timeStamp(), DaxTimeStamp(0, 0));
    EXPECT_EQ(copy.tcgTimecode().toFrameNumber(), 200);
    EXPECT_EQ(copy.inputTimecode().toFrameNumber(), 100);
}

TEST(DaxVideoDeviceSetup, DefaultsEqualityAndCopyOnWrite)
{
    DaxVideoDeviceSetup a;
    EXPECT_EQ(a.mode(), DaxVideoDeviceSetup::Idle);
    EXPECT_FALSE(a.isInPlayback());
    EXPECT_FALSE(a.isInCapture());
    EXPECT_EQ(a.maxBuffers(), 40);
    EXPECT_FALSE(a.hasAudio());
    EXPECT_EQ(a, DaxVideoDeviceSetup());

    DaxVideoDeviceSetup b;
    b.setBlackingEnabled(true);
    EXPECT_NE(a, b);

    // Shares its values with a until the first setter call; a must still be idle and without an
    // input source afterwards.
    DaxVideoDeviceSetup c = a;
    c.setMode(DaxVideoDeviceSetup::Capture);
    c.setVideoInputSource(DaxIdSDI1);
    c.setMaxBuffers(144);
    EXPECT_TRUE(c.isInCapture());
    EXPECT_EQ(a.mode(), DaxVideoDeviceSetup::Idle);
    EXPECT_FALSE(a.videoInputSource().isValid());
    EXPECT_EQ(c.videoInputSource(), DaxId(DaxIdSDI1));
    EXPECT_NE(a, c);
}

// Each field counts in the comparison.
TEST(DaxVideoDeviceSetup, EveryFieldCounts)
{
    using Setter = void (*)(DaxVideoDeviceSetup&);
    DaxImageDesc image;
    image.setSize(1280, 720);
    DaxAudioDesc audio;
    audio.setChans(2);
    // The lambdas capture nothing, which is what lets them convert to plain function pointers, so
    // descriptions are built inside them. Each entry must set a value that differs from the
    // default, such as 41 buffers against 40. A new field in the class needs an entry here to be
    // covered.
    const Setter setters[] = {
        [](DaxVideoDeviceSetup& s) { s.setMode(DaxVideoDeviceSetup::Playback); },
        [](DaxVideoDeviceSetup& s) { s.setImageCount(1); },
        [](DaxVideoDeviceSetup& s) { s.setMaxBuffers(41); },
        [](DaxVideoDeviceSetup& s) {
            DaxImageDesc d;
            d.setSize(1280, 720);
            s.setImageDesc(d);
        },
        [](DaxVideoDeviceSetup& s) {
            DaxAudioDesc d;
            d.setChans(2);
            s.setAudioDesc(d);
        },
        [](DaxVideoDeviceSetup& s) { s.setInputLut(DaxImageLut(DaxIdLut2D_RGB16, 4)); },
        [](DaxVideoDeviceSetup& s) { s.setOutputLut(DaxImageLut(DaxIdLut2D_RGB16, 4)); },
        [](DaxVideoDeviceSetup& s) { s.setInputRefSource(DaxIdFreeRun); },
        [](DaxVideoDeviceSetup& s) { s.setVideoOutputType(DaxIdSDI1); },
        [](DaxVideoDeviceSetup& s) { s.setVideoInputSource(DaxIdSDI2); },
        [](DaxVideoDeviceSetup& s) { s.setAudioInputSource(DaxIdAnalog1); },
        [](DaxVideoDeviceSetup& s) { s.setAudioInputLevel(DaxIdAudioLevel24dBu); },
        [](DaxVideoDeviceSetup& s) { s.setVideoSignalGenMode(DaxIdColorBars75); },
        [](DaxVideoDeviceSetup& s) { s.setVideoSignalGenColorSpace(DaxIdYCbCr10); },
        [](DaxVideoDeviceSetup& s) { s.setAudioSignalGenMode(DaxIdSine1KHz); },
        [](DaxVideoDeviceSetup& s) { s.setCameraInput(DaxIdArriAlexa); },
        [](DaxVideoDeviceSetup& s) { s.setVideoInConvert(DaxIdConvert4KCropQHD); },
        [](DaxVideoDeviceSetup& s) { s.setVideoOutConvert(DaxIdConvert2KCropHD); },
        [](DaxVideoDeviceSetup& s) { s.setSuperOut(DaxIdSuperOutHDMI); },
        [](DaxVideoDeviceSetup& s) { s.setVideoOutRoute(DaxIdInputVideo); },
        [](DaxVideoDeviceSetup& s) { s.setTimecodeInputSource(DaxIdLTC1); },
        [](DaxVideoDeviceSetup& s) { s.setHdmiOutputMode(DaxIdScaled); },
        [](DaxVideoDeviceSetup& s) { s.setForcePSFOutput(true); },
        [](DaxVideoDeviceSetup& s) { s.setForcePSFEncode(true); },
        [](DaxVideoDeviceSetup& s) { s.setForceVFRRecord(true); },
        [](DaxVideoDeviceSetup& s) { s.setBlackingEnabled(true); },
        [](DaxVideoDeviceSetup& s) { s.setVideoOutputSDILevelA(true); },
        [](DaxVideoDeviceSetup& s) { s.setVideoInputIgnoreANC(true); },
    };
    // Each round starts from fresh setups, so one setter's change cannot hide that another has no
    // effect.
    for (size_t i = 0; i < std::size(setters); ++i) {
        DaxVideoDeviceSetup changed;
        setters[i](changed);
        EXPECT_NE(changed, DaxVideoDeviceSetup()) << "setter " << i;
        DaxVideoDeviceSetup again;
        setters[i](again);
        // Applying the setter to a second setup must give an equal one. This shows that fields
        // such as the lookup tables, built separately each time, compare by content and not by
        // identity.
        EXPECT_EQ(changed, again) << "setter " << i;
    }
}

} // namespace
