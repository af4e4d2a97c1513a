/*
 * Runs AlarmHandler against a parameter service in a process of its own and checks what ends up
 * there. An alarm passed to the handler becomes a parameter write, which the service announces
 * back through ConfigInterface::paramChanged, where the fixture counts it by id. Announcements
 * arrive asynchronously, so tests call sync() before they compare counts; read() then fetches the
 * stored alarm itself. The last test works without service or client.
 */
#include "alarmhandler.h"
#include "configinterface.h"

#include "recordertestsupport.h"

#include "msgschema/alarms.pb.h"
#include "paramstore/paramstore.h"
#include "paramstore/testing/paramstoreprocess.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using recordertest::waitUntil;

// The parts of a stored alarm that the tests compare, taken out of its protobuf message by read().
struct ServiceAlarm
{
    bool set;
    zel::alarms::Alarm::Severity severity;
    std::string text;
};

class AlarmHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        config = std::make_unique<ConfigInterface>();
        ASSERT_TRUE(config->configObject());
        // Counts announcements, not calls of the handler: a write that AlarmHandler leaves out
        // shows up as a count that does not grow.
        QObject::connect(config.get(), &ConfigInterface::paramChanged, &receiver,
            [this](quint32 id, const QVariant&, const DaxTimeStamp&) { ++writes[id]; });
        handler.setConfigInterface(config.get());
    }

    // Every change made so far has been announced: the service announces in order.
    void sync()
    {
        // A new number each time makes every marker a different value. The wait needs the count to
        // equal syncCount exactly, so a test must not write CustomClipName itself. A failed ASSERT
        // here leaves only sync(), not the test.
        const QString marker = QStringLiteral("sync %1").arg(++syncCount);
        ASSERT_TRUE(config->setString(eParamID_CustomClipName, marker));
        ASSERT_TRUE(waitUntil([&] { return writes[eParamID_CustomClipName] == syncCount; }));
    }

    ServiceAlarm read(eParam_t param)
    {
        zel::alarms::Alarm alarm;
        const QByteArray bytes = config->getData(param);
        alarm.ParseFromArray(bytes.constData(), int(bytes.size()));
        // Only the first error text is taken; an alarm without errors yields an empty text.
        return {alarm.state() == zel::alarms::Alarm::SET, alarm.severity(),
            alarm.errors_size() ? alarm.errors(0).text() : std::string()};
    }

    static DaxAlarm alarm(DaxIdValue id, DaxAlarm::AlarmLevel level, const char* text)
    {
        // The source and the 42 reappear in the expected log line as "vtrobject:42".
        return DaxAlarm(id, level, QString::fromLatin1(text), QStringLiteral("vtrobject"), 42);
    }

    static VtrState inMode(VtrMode::Value mode, double speed = 0.0)
    {
        VtrState state;
        state.setMode(mode);
        state.setSpeed(speed);
        return state;
    }

    paramstore::testing::ParamStoreProcess service;
    std::unique_ptr<ConfigInterface> config;
    QObject receiver;
    AlarmHandler handler;
    std::map<quint32, int> writes;
    int syncCount = 0;
};

TEST_F(AlarmHandlerTest, RaisedOnceAndAgainOnANewText)
{
    recordertest::LogCapture log;
    handler.handleAlarm(alarm(DaxIdAlarmInputError, DaxAlarm::Warning, "no lock"));
    handler.handleAlarm(alarm(DaxIdAlarmInputError, DaxAlarm::Warning, "no lock"));
    sync();
    // Two equal alarms, one write: the repeat is dropped.
    EXPECT_EQ(writes[eParamID_AlarmInputError], 1);
    ServiceAlarm stored = read(eParamID_AlarmInputError);
    EXPECT_TRUE(stored.set);
    EXPECT_EQ(stored.severity, zel::alarms::Alarm::WARNING);
    EXPECT_EQ(stored.text, "no lock");
    EXPECT_TRUE(
        log.waitFor(QStringLiteral("Raising ALARM: Warn:AlarmInputError (Raised) no lock vtrobject:42")));

    handler.handleAlarm(alarm(DaxIdAlarmInputError, DaxAlarm::Error, "no lock"));
    handler.handleAlarm(alarm(DaxIdAlarmInputError, DaxAlarm::Error, "bad CRC"));
    sync();
    // One write from before plus two: the change from Warning to Error counts even with the same
    // text, and so does the new text.
    EXPECT_EQ(writes[eParamID_AlarmInputError], 3);
    stored = read(eParamID_AlarmInputError);
    EXPECT_EQ(stored.severity, zel::alarms::Alarm::ERROR);
    EXPECT_EQ(stored.text, "bad CRC");

    handler.handleAlarm(alarm(DaxIdAlarmInputError, DaxAlarm::Clear, ""));
    sync();
    EXPECT_FALSE(read(eParamID_AlarmInputError).set);
    // The expected line carries Err, the level last raised, although the alarm passed in has the
    // level Clear.
    EXPECT_TRUE(log.waitFor(QStringLiteral("Clearing ALARM: Err:AlarmInputError (Clear)")));
}

TEST_F(AlarmHandlerTest, HeldBackUntilRecordThenRaisedWithItsText)
{
    recordertest::LogCapture log;
    handler.handleAlarm(alarm(DaxIdAlarmHQNotSupported, DaxAlarm::Error, "HQ at 4K"));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Delayed ALARM: Err:AlarmHQNotSupported")));
    handler.stateChanged(inMode(VtrMode::StandbyOff), inMode(VtrMode::StandbyOff, 1.0)); // same mode
    handler.stateChanged(inMode(VtrMode::StandbyOff), inMode(VtrMode::Play, 1.0)); // not its event
    handler.onRecordPressed();
    sync();
    // Neither a change of speed alone, nor Play, nor the record button releases this alarm. A
    // count of 0 proves something only after sync(), since a late announcement would otherwise be
    // missed.
    EXPECT_EQ(writes[eParamID_AlarmHQNotSupported], 0);

    // Entering Record mode is the event it waits for; level and text are still those given when it
    // was held back.
    handler.stateChanged(inMode(VtrMode::StandbyOff), inMode(VtrMode::Record));
    sync();
    EXPECT_EQ(writes[eParamID_AlarmHQNotSupported], 1);
    const ServiceAlarm stored = read(eParamID_AlarmHQNotSupported);
    EXPECT_TRUE(stored.set);
    EXPECT_EQ(stored.severity, zel::alarms::Alarm::ERROR);
    EXPECT_EQ(stored.text, "HQ at 4K");
    EXPECT_TRUE(log.waitFor(QStringLiteral("Raising ALARM (raise_on_record): Err:AlarmHQNotSupported")));
}

TEST_F(AlarmHandlerTest, HeldBackAlarmClearedBeforeItsEventIsNeverRaised)
{
    handler.handleAlarm(alarm(DaxIdAlarmNonVFRFormat, DaxAlarm::Warning, "not VFR"));
    handler.handleAlarm(alarm(DaxIdAlarmNonVFRFormat, DaxAlarm::Clear, "not VFR"));
    handler.onRecordPressed();
    sync();
    // The clear is written although nothing had been raised. A raise by onRecordPressed() would
    // make the count 2 and leave the alarm set.
    EXPECT_EQ(writes[eParamID_AlarmNonVFRFormat], 1); // the clear only
    EXPECT_FALSE(read(eParamID_AlarmNonVFRFormat).set);
}

TEST_F(AlarmHandlerTest, EventWordClearsEveryAlarmThatNamesIt)
{
    handler.handleAlarm(alarm(DaxIdAlarmClipExists, DaxAlarm::Warning, "A001 exists"));
    sync();
    ASSERT_TRUE(read(eParamID_AlarmClipExists).set);
    // Read after sync(), so that the announcement of the raise is already in the count and cannot
    // pass for that of the clear.
    const int clipExistsBefore = writes[eParamID_AlarmClipExists];
    const int recordFormatBefore = writes[eParamID_AlarmRecordFormat];

    handler.onStopPressed();
    sync();
    EXPECT_FALSE(read(eParamID_AlarmClipExists).set);
    // The handler's own copy has to follow as well, not just the parameter in the service.
    EXPECT_EQ(handler.storedAlarm(eParamID_AlarmClipExists).level(), DaxAlarm::Clear);
    EXPECT_EQ(writes[eParamID_AlarmClipExists], clipExistsBefore + 1);
    // Already clear, named by the same word: cleared again.
    EXPECT_EQ(writes[eParamID_AlarmRecordFormat], recordFormatBefore + 1);
    // No word of that event: untouched.
    EXPECT_EQ(writes[eParamID_AlarmInputError], 0);
}

TEST_F(AlarmHandlerTest, UnknownAlarmIdIsLoggedAndDropped)
{
    recordertest::LogCapture log;
    // The id has no parameter to look at, so the log line is the only trace to check.
    handler.handleAlarm(alarm(DaxIdAlarmGeneral, DaxAlarm::Error, "general"));
    EXPECT_TRUE(log.waitFor(QStringLiteral("Unable to find alarm for id Err:AlarmGeneral (Raised) general")));
}

TEST(AlarmHandlerOffline, WithoutAClientActiveAlarmsAreUnhandled)
{
    recordertest::LogCapture log;
    // No setConfigInterface() call, so the handler has nowhere to write.
    AlarmHandler handler;
    handler.handleAlarm(DaxAlarm(DaxIdAlarmLUT, DaxAlarm::Error, QStringLiteral("bad LUT"), QString(), 0));
    handler.handleAlarm(DaxAlarm(DaxIdAlarmLUT, DaxAlarm::Clear, QString(), QString(), 0));
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Unhandled alarm: Err:AlarmLUT (Raised) bad LUT")), 1);
    // The shorter text would match a line for the clear too; a count of 1 shows that only the
    // raised alarm was reported.
    EXPECT_EQ(log.countAfterSync(QStringLiteral("Unhandled alarm")), 1);
    EXPECT_EQ(handler.storedAlarm(eParamID_AlarmLUT).level(), DaxAlarm::Clear);
}

} // namespace
