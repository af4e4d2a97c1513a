/*
 * Checks ConfigUpdater, which publishes recorder state in two ways: timecodes as shared-memory
 * strings, the rest as parameters of a service. The strings are read back by a separate program,
 * as another process would see them. Parameter writes are observed as paramChanged events,
 * collected in order by the fixture, so a missing or repeated write shows in the list. Building an
 * updater replays three parameters, and those events are part of the expected lists unless the
 * test clears them.
 */
#include "configinterface.h"
#include "configupdater.h"

#include "recordertestsupport.h"

#include "mirex/shmstring.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <memory>
#include <vector>

namespace {

using recordertest::waitUntil;

// The text of a shared string as read by another process; "<none>" when it cannot be read.
QString readFromAnotherProcess(const QString& name)
{
    QProcess reader;
    reader.start(QStringLiteral(MOX_SHMREAD_PATH), {name});
    // A reader that cannot start, takes longer than ten seconds or exits with an error counts as
    // no string at all.
    if (!reader.waitForFinished(10000) || reader.exitCode() != 0)
        return QStringLiteral("<none>");
    return QString::fromLocal8Bit(reader.readAllStandardOutput());
}

class ConfigUpdaterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        config = std::make_unique<ConfigInterface>();
        QObject::connect(config.get(), &ConfigInterface::paramChanged, &receiver,
            [this](
                quint32 id, const QVariant& value, const DaxTimeStamp&) { events.emplace_back(id, value); });
    }

    std::unique_ptr<ConfigUpdater> makeUpdater()
    {
        // Built by each test rather than in SetUp(), because the replay at construction takes over
        // what the service holds at that moment.
        return std::make_unique<ConfigUpdater>(
            config.get(), nullptr, qPrintable(currentName), qPrintable(inputName));
    }

    // Values announced for one id, in order.
    std::vector<QVariant> eventsFor(quint32 id) const
    {
        std::vector<QVariant> values;
        for (const auto& [eventId, value] : events) {
            if (eventId == id)
                values.push_back(value);
        }
        return values;
    }

    bool waitForEvent(quint32 id, const QVariant& value)
    {
        // Looks through the whole history, so a value that arrived before the call is found at
        // once; it need not be the latest.
        return waitUntil([&] {
            for (const QVariant& v : eventsFor(id)) {
                if (v == value)
                    return true;
            }
            return false;
        });
    }

    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<ConfigInterface> config;
    QObject receiver;
    std::vector<std::pair<quint32, QVariant>> events;
    // Unique names keep test runs from sharing a segment.
    const QString currentName = recordertest::uniqueName("mox_currentTimecode");
    const QString inputName = recordertest::uniqueName("mox_inputTimecode");
};

TEST_F(ConfigUpdaterTest, TimecodeStringsStartInvalidAndChangeOnlyOnChange)
{
    auto updater = makeUpdater();
    EXPECT_EQ(readFromAnotherProcess(currentName), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(readFromAnotherProcess(inputName), QStringLiteral("--:--:--:--"));

    const DaxTimecode tc(1, 2, 3, 4, 30, 0);
    updater->setCurrentTimecode(tc);
    updater->setInputTimecode(DaxTimecode(10, 0, 0, 0, 25, 0));
    EXPECT_EQ(readFromAnotherProcess(currentName), QStringLiteral("01:02:03:04"));
    EXPECT_EQ(readFromAnotherProcess(inputName), QStringLiteral("10:00:00:00"));

    // Scribble over the segment from a second handle: an equal timecode must not rewrite it.
    ShmString other(qPrintable(currentName));
    // A rewrite by the updater would replace this text, so its survival shows that nothing was
    // written.
    ASSERT_TRUE(other.set("scribbled"));
    updater->setCurrentTimecode(DaxTimecode(1, 2, 3, 4, 30, 0));
    EXPECT_EQ(readFromAnotherProcess(currentName), QStringLiteral("scribbled"));

    // The drop-frame flag alone is a change.
    updater->setCurrentTimecode(DaxTimecode(1, 2, 3, 4, 30, DaxTimecode::DropFrame));
    // Same numbers, but a drop-frame timecode has a semicolon before the frames.
    EXPECT_EQ(readFromAnotherProcess(currentName), QStringLiteral("01:02:03;04"));

    // The string goes away with its updater, even though the second handle still exists.
    updater.reset();
    EXPECT_EQ(readFromAnotherProcess(currentName), QStringLiteral("<none>"));
}

TEST_F(ConfigUpdaterTest, ClipNameSetElsewhereIsNotWrittenAgain)
{
    auto updater = makeUpdater();
    std::unique_ptr<Config> other(ConfigFactoryImpl::GetInstance().Connect(service.configURI()));
    ASSERT_TRUE(other->SetString(eParamID_ClipName, "A001"));
    // The updater must have seen the other client's value before the next call, or it could not
    // know that the name is already stored.
    ASSERT_TRUE(waitForEvent(eParamID_ClipName, QStringLiteral("A001")));

    updater->setCurrentClip(QStringLiteral("A001")); // already in the service: nothing
    updater->setCurrentClip(QStringLiteral("A002"));
    ASSERT_TRUE(waitForEvent(eParamID_ClipName, QStringLiteral("A002")));
    // The empty name comes from the replay at construction, A001 from the other client and A002
    // from the updater. A repeated write would show as a second A001.
    EXPECT_EQ(eventsFor(eParamID_ClipName),
        (std::vector<QVariant> {QStringLiteral(""), QStringLiteral("A001"), QStringLiteral("A002")}));
}

TEST_F(ConfigUpdaterTest, PlaylistIndexFollowsTheService)
{
    ASSERT_TRUE(config->setUInt32(eParamID_PlaylistIndex, 4));
    ASSERT_TRUE(waitForEvent(eParamID_PlaylistIndex, QVariant(4u)));
    // Drops the announcement of the write above, so that the 4 expected below can only be the
    // replayed one.
    events.clear();
    auto updater = makeUpdater(); // the replay stores 4
    updater->setCurrentPlayListIndex(4);
    // No current entry: -1 is stored as the unsigned value 4294967295.
    updater->setCurrentPlayListIndex(-1);
    ASSERT_TRUE(waitForEvent(eParamID_PlaylistIndex, QVariant(4294967295u)));
    EXPECT_EQ(
        eventsFor(eParamID_PlaylistIndex), (std::vector<QVariant> {QVariant(4u), QVariant(4294967295u)}));
}

TEST_F(ConfigUpdaterTest, StorageInUseWritesOnlyChanges)
{
    recordertest::LogCapture log;
    auto updater = makeUpdater();
    updater->setStorageInUse(false); // the stored flag starts false
    updater->setStorageInUse(true);
    updater->setStorageInUse(true);
    updater->setStorageInUse(false);
    ASSERT_TRUE(waitForEvent(eParamID_StorageInUse, QVariant(2u)));
    // The parameter holds 1 for in use and 2 for released. Four calls give two writes: the first
    // false matches the initial flag, and the second true repeats the first.
    EXPECT_EQ(eventsFor(eParamID_StorageInUse), (std::vector<QVariant> {QVariant(1u), QVariant(2u)}));
    EXPECT_EQ(log.countAfterSync(QStringLiteral("*** Storage media is now in use")), 1);
    EXPECT_EQ(log.countAfterSync(QStringLiteral("*** Storage media has been released")), 1);
}

TEST_F(ConfigUpdaterTest, ConstructionReplaysItsThreeParameters)
{
    events.clear();
    auto updater = makeUpdater();
    // No waiting here: the replay has to be finished when the constructor returns. More events may
    // follow, so only the first three are compared, and the assertion keeps the indexes valid.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].first, quint32(eParamID_ClipName));
    EXPECT_EQ(events[1].first, quint32(eParamID_PlaylistIndex));
    EXPECT_EQ(events[2].first, quint32(eParamID_RecordFormat));
}

} // namespace
