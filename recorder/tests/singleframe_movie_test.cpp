// The single-frame reader loads the real loss-of-video clips the build made, through the movie-file
// stream plug-in.
#include "lossofvideofile.h"
#include "recordertestsupport.h"
#include "singleframe.h"

#include "daxplugininterface.h"
#include "zel/sysroot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using recordertest::waitUntil;

// Loads frame zero of real clips through the movie plug-in and checks picture size, data and
// stream marks. The suite's set-up comes first: it loads the plug-in and points ZEL_SYSROOT at a
// directory that links to the build's clips. Each test then turns its Clip into an image
// description, lets findLossOfVideoFile choose the file name for it, and runs the event loop while
// SingleFrame reads that file.
struct Clip
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int width;
    int height;
    DaxImageDesc::ScanMode scan;
    DaxIdValue dataType;
};

class SingleFrameMovie : public testing::TestWithParam<Clip>
{
protected:
    static void SetUpTestSuite()
    {
        // Only the movie plug-in, so no other factory answers for ".mov".
        static QTemporaryDir plugins;
        ASSERT_TRUE(QFile::link(QStringLiteral(MOX_STM_MOVIE_PLUGIN), plugins.filePath("stm.movie.so")));
        // Static like the directory above, so both last beyond this function; being declared
        // later, the loader is destroyed before the directory with its link.
        static DaxPluginInterface loader(1, plugins.path());
        loader.init();
        // The appliance's media directory is the build's.
        static QTemporaryDir root;
        ASSERT_TRUE(QDir(root.path()).mkpath("usr/local/share"));
        ASSERT_TRUE(QFile::link(QStringLiteral(MOX_LOSS_OF_VIDEO_DIR), root.filePath("usr/local/share/media")));
        qputenv("ZEL_SYSROOT", root.path().toLocal8Bit());
    }
};

TEST_P(SingleFrameMovie, LoadsFrameZero)
{
    const Clip& clip = GetParam();
    DaxImageDesc desc;
    desc.setSize(clip.width, clip.height);
    desc.setScanMode(clip.scan);
    desc.setDataType(clip.dataType);
    const QString name = findLossOfVideoFile(desc);
    ASSERT_FALSE(name.isEmpty());
    const QString path = QString::fromStdString(
        zel::sysPath(QStringLiteral("%1/%2").arg(lossOfVideoMediaDirectory, name).toStdString()));

    SingleFrame reader;
    int ready = 0;
    int failed = 0;
    QObject::connect(&reader, &SingleFrame::ready, [&] { ++ready; });
    QObject::connect(&reader, &SingleFrame::failed, [&] { ++failed; });
    ASSERT_TRUE(reader.load(0, path));
    // Either signal ends the wait, so a failed load shows up at once in the next check and not as
    // a timeout.
    ASSERT_TRUE(waitUntil([&] { return ready + failed > 0; }));
    ASSERT_EQ(ready, 1);
    EXPECT_EQ(reader.info().length(), 1);
    const DaxFrame frame = reader.frame();
    ASSERT_EQ(frame.vids().size(), 1);
    EXPECT_EQ(frame.vids()[0].desc().width(), clip.width);
    EXPECT_EQ(frame.vids()[0].desc().height(), clip.height);
    ASSERT_FALSE(frame.vids()[0].planes().isEmpty());
    EXPECT_GT(frame.vids()[0].planes()[0].size(), 0u);
    // The clip is one frame long, so frame zero carries both the start and the end mark.
    EXPECT_TRUE(frame.meta().valueFor(DaxIdStartOfStream).toBool());
    EXPECT_TRUE(frame.meta().valueFor(DaxIdEndOfStream).toBool());
}

INSTANTIATE_TEST_SUITE_P(Clips, SingleFrameMovie,
    testing::Values(Clip {"hd1080psf_422hq", 1920, 1080, DaxImageDesc::ProgressiveSegmented, DaxIdProRes422HQ},
        Clip {"hd720p_4444", 1280, 720, DaxImageDesc::Progressive, DaxIdProRes4444},
        Clip {"sd525i_422", 720, 486, DaxImageDesc::Interlaced, DaxIdProRes422}),
    [](const testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

} // namespace
