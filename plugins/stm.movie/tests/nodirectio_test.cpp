// Run with DAX_QUICKTIME_NO_DIRECT_IO present but empty when the binary is loaded: direct I/O is off.
#include "codecmap.h"
#include "engine.h"
#include "stmtestsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(NoDirectIO, PresenceAtLoadSwitchesDirectIOOff)
{
    ASSERT_NE(std::getenv("DAX_QUICKTIME_NO_DIRECT_IO"), nullptr);
    EXPECT_TRUE(stm_movie::noDirectIO);
    // Taking the variable away later changes nothing.
    ::unsetenv("DAX_QUICKTIME_NO_DIRECT_IO");
    stmtest::LogCapture log;
    movtest::TempDir dir;
    const QString path = QString::fromStdString(dir.file("a.mov"));
    stm_movie::Engine engine;
    DaxStreamInfo info
        = stmtest::writeInfo(stmtest::imageDesc(DaxIdProRes422, 1920, 1080, 25, 1), DaxAudioDesc());
    ASSERT_EQ(engine.open(path, 2, info).value(), 0);
    engine.close();
    EXPECT_EQ(log.count(QStringLiteral("%1: Direct I/O disabled").arg(path)), 1);
}

} // namespace
