// The engine's open dispatch, refusals outside its mode, flush and close.
#include "engine.h"
#include "stmtestsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace stm_movie;

namespace {

// Every test starts with the library's injected faults reset and a fresh directory, so no failure
// or file carries over from another test.
class EngineCore : public testing::Test
{
protected:
    void SetUp() override
    {
        stmtest::initFramework();
        stmtest::MovfileFaults::reset();
    }
    movtest::TempDir dir;
};

// 22 is the value of DaxError::Invalid, and the mode must still be 0 after the refusal.
TEST_F(EngineCore, DescriptorMustBeAString)
{
    stmtest::LogCapture log;
    Engine engine;
    DaxStreamInfo info;
    EXPECT_EQ(engine.open(QVariant(42), 1, info).value(), 22);
    EXPECT_EQ(engine.mode(), 0);
    EXPECT_EQ(log.count(QStringLiteral("Stream descriptor isn't a string")), 1);
}

// The file must not exist afterwards: an unsupported mode is refused before anything is created on
// disk.
TEST_F(EngineCore, ModesOtherThanReadAndWriteAreNotSupported)
{
    Engine engine;
    DaxStreamInfo info;
    const QString path = QString::fromStdString(dir.file("x.mov"));
    EXPECT_EQ(engine.open(path, 0, info).value(), 95);
    EXPECT_EQ(engine.open(path, 3, info).value(), 95);
    EXPECT_EQ(engine.mode(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.mov")));
}

// Flushing with nothing open succeeds, and close() may be called repeatedly. The refused read must
// also leave the caller's frame empty.
TEST_F(EngineCore, UnopenedEngineRefusesFramesAndFlushesNothing)
{
    Engine engine;
    DaxFrame frame;
    EXPECT_EQ(engine.read(0, frame).value(), 22);
    EXPECT_EQ(engine.write(0, stmtest::pictureFrame(movtest::Bytes(100, 1))).value(), 22);
    EXPECT_EQ(engine.flush().value(), 0);
    engine.close();
    engine.close();
    EXPECT_TRUE(frame.vids().isEmpty());
}

// The later read fails because the mode fell back to 0, so a failed open can't leave a half-open
// engine.
TEST_F(EngineCore, FailedReadOpenLeavesTheEngineClosed)
{
    stmtest::LogCapture log;
    Engine engine;
    DaxStreamInfo info;
    const QString path = QString::fromStdString(dir.file("missing.mov"));
    EXPECT_EQ(engine.open(path, 1, info).value(), 22);
    EXPECT_EQ(engine.mode(), 0);
    DaxFrame frame;
    EXPECT_EQ(engine.read(0, frame).value(), 22);
    EXPECT_EQ(log.count(QStringLiteral("Failed to open %1 for read").arg(path)), 1);
}

} // namespace
