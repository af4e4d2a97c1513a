// The status browser's page ring.
#include "capstatusbrowserv2.h"

#include "cparamchanged.h"

// Builds the state machine that turns select keys into status pages. Each page is a state, and the
// choice points between them query the configuration again at every step, so a gang or interval
// page switched off meanwhile is skipped. The action on the way into a page sends its display
// request. Entry waits for the display port: bound() reads the alarm list first, because BoundC
// tests it, and rtUnbound leads back to waiting. The alarm page shares _alarmVector, _currentAlarm
// and _rememberedAlarmValue with the choices, so these must be settled before AlarmsC runs.
// Guarded rows stand before the unguarded row for the same key.
const RTActorClass& CapStatusBrowserV2::rtClass()
{
    using C = CapStatusBrowserV2;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapStatusBrowserV2", &CapParamListEditorBase::rtClass)
        .states({"waitForDisplayPortBoundS", "NoAlarmsS", "TraverseAlarmListS", {"displayIOStatusS", {"gotAllAlarmsS"}},
                 "GangStatusS", "displayTimecodeInStatusS", "displayIntervalRecordStatusS"})
        .initial("TOP", nullptr, "waitForDisplayPortBoundS")
        .entryExit({
            {"TraverseAlarmListS", nullptr, &C::forgetAlarm},
        })
        .choices({
            // Entry to the ring once the display is there: the first alarm, else the I/O page.
            {"BoundC", "TOP", {{&C::hasAlarms, &C::firstAlarm, "TraverseAlarmListS"}, {nullptr, "ShowIOC"}}},
            {"ShowIOC", "TOP", {{&C::showIO, "displayIOStatusS/gotAllAlarmsS"}}},
            {"ShowGangC", "TOP", {{&C::showGang, "GangStatusS"}}},
            {"GangOrIOC", "TOP", {{&C::gangEnabled, nullptr, "ShowGangC"}, {nullptr, "ShowIOC"}}},
            {"IntervalOrTimecodeC", "TOP",
                {{&C::intervalEnabled, &C::intervalPage, "displayIntervalRecordStatusS"},
                 {&C::timecodePage, "displayTimecodeInStatusS"}}},
            {"AlarmsC", "TOP",
                {{&C::hasAlarms, &C::showAlarm, "TraverseAlarmListS"}, {&C::systemNormal, "NoAlarmsS"}}},
            {"AfterIOC", "TOP", {{&C::gangEnabled, nullptr, "ShowGangC"},
                {&C::timecodePage, "displayTimecodeInStatusS"}}},
            {"AfterTimecodeC", "TOP",
                {{&C::intervalEnabled, &C::intervalPage, "displayIntervalRecordStatusS"},
                 {&C::fromStart, "AlarmsC"}}},
            {"IntervalChangedC", "TOP",
                {{&C::intervalEnabled, &C::intervalPage, "displayIntervalRecordStatusS"},
                 {&C::fromStart, "AlarmsC"}}},
        })
        .transitions({
            {"waitForDisplayPortBoundS", "portDisplayUpdateOut", "rtBound", &C::bound, "BoundC"},
            {"TraverseAlarmListS", "portKeyPressEvent", "sigSelectNextButton", &C::pastLastAlarm, nullptr, "ShowIOC"},
            {"TraverseAlarmListS", "portKeyPressEvent", "sigSelectNextButton", &C::nextAlarm, rtStay},
            {"TraverseAlarmListS", "portKeyPressEvent", "sigSelectPreviousButton", &C::atFirstAlarm, nullptr,
                "IntervalOrTimecodeC"},
            {"TraverseAlarmListS", "portKeyPressEvent", "sigSelectPreviousButton", &C::previousAlarm, rtStay},
            {"TraverseAlarmListS", "portConfigMessages", "sigAlarm", &C::alarmChanged, "AlarmsC"},
            {"NoAlarmsS", "portKeyPressEvent", "sigSelectNextButton", nullptr, "ShowIOC"},
            {"NoAlarmsS", "portKeyPressEvent", "sigSelectPreviousButton", nullptr, "IntervalOrTimecodeC"},
            {"displayIOStatusS", "portKeyPressEvent", "sigSelectNextButton", nullptr, "AfterIOC"},
            {"displayIOStatusS", "portKeyPressEvent", "sigSelectPreviousButton", &C::fromEnd, "AlarmsC"},
            {"displayIOStatusS", "portConfigMessages", "sigParamChanged", &C::isDecodeTypeChange, &C::ioPage, rtStay},
            {"displayIOStatusS/gotAllAlarmsS", "portConfigMessages", "sigAlarm", &C::ioAlarm, rtStay},
            {"GangStatusS", "portKeyPressEvent", "sigSelectNextButton", &C::timecodePage, "displayTimecodeInStatusS"},
            {"GangStatusS", "portKeyPressEvent", "sigSelectPreviousButton", nullptr, "ShowIOC"},
            {"GangStatusS", "portConfigMessages", "sigParamChanged", &C::isGangChange, nullptr, "GangOrIOC"},
            {"displayTimecodeInStatusS", "portKeyPressEvent", "sigSelectNextButton", nullptr, "AfterTimecodeC"},
            {"displayTimecodeInStatusS", "portKeyPressEvent", "sigSelectPreviousButton", nullptr, "GangOrIOC"},
            {"displayIntervalRecordStatusS", "portKeyPressEvent", "sigSelectNextButton", &C::fromStart, "AlarmsC"},
            {"displayIntervalRecordStatusS", "portKeyPressEvent", {"sigSelectPreviousButton", "sigConfigButton"},
                &C::timecodePage, "displayTimecodeInStatusS"},
            {"displayIntervalRecordStatusS", "portConfigMessages", "sigParamChanged", &C::isIntervalChange, nullptr,
                "IntervalChangedC"},
            {"TOP", "portKeyPressEvent", "sigStatusButton", &C::statusButton, rtStay},
            {"TOP", "portKeyPressEvent", {"sigStatusButtonRelease", "rtBound", "rtUnbound"}, &C::consume, rtStay},
            {"TOP", "portConfigMessages", "sigParamChanged", &C::consume, rtStay},
            {"TOP", "portDisplayUpdateOut", "rtUnbound", nullptr, "waitForDisplayPortBoundS"},
        })
        .connectors({
            {"portDisplayUpdateOut", "portDisplayUpdate"},
            {"portConfigMessages", "portConfigServer"},
        })
        .build();
    // clang-format on
    return cls;
}

// A failed read returns 0, so gangEnabled() and intervalEnabled() count it as switched off and the
// ring passes that page by.
uint32_t CapStatusBrowserV2::Get(eParam_t id)
{
    RTMessage answer = portConfigMessages.invoke("sigGet", id);
    // The pointer refers into answer, which must therefore live until the value has been copied
    // out.
    const uint32_t* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    return value ? *value : 0;
}

void CapStatusBrowserV2::getAllAlarms()
{
    // Without a valid answer the previous list stays in place.
    RTMessage answer = portConfigMessages.invoke("sigGetAlarmVector");
    if (const AlarmVector* alarms = answer.isValid() ? answer.dataAs<AlarmVector>() : nullptr)
        _alarmVector = *alarms;
    // A shorter list can leave the index beyond its end: index 3 with two alarms left becomes 1,
    // and an empty list gives 0.
    if (_currentAlarm >= _alarmVector.size())
        _currentAlarm = _alarmVector.empty() ? 0 : _alarmVector.size() - 1;
}

void CapStatusBrowserV2::selectAlarmToDisplay()
{
    // Zero means that no alarm is remembered; the index then stays where fromStart() or fromEnd()
    // put it.
    if (_rememberedAlarmValue == 0)
        return;
    // The search goes by value because positions shift when the list is read again. An alarm shown
    // at index 2 may now be at 1; one that is gone leaves the first alarm selected.
    _currentAlarm = 0;
    for (std::size_t i = 0; i < _alarmVector.size(); ++i)
        if (_alarmVector[i]._value == _rememberedAlarmValue) {
            _currentAlarm = i;
            return;
        }
}

void CapStatusBrowserV2::displaySelectedAlarmMessage()
{
    // Covers the empty list, where index 0 is already out of range.
    if (_currentAlarm >= _alarmVector.size())
        return;
    const std::string& text = _alarmVector[_currentAlarm]._displayMessage;
    if (!text.empty())
        portDisplayUpdateOut.send("sigDisplayWarningMessage", text);
}

// A message without a payload yields false, so the change falls to the TOP row that consumes it.
bool CapStatusBrowserV2::isDecodeTypeChange() const
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    return change && change->_param == eParamID_MediaDecodeType;
}

// Either parameter leads to GangOrIOC, which shows the gang page afresh or, with gang operation
// off, the I/O page.
bool CapStatusBrowserV2::isGangChange() const
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    return change && (change->_param == eParamID_GangEnable || change->_param == eParamID_GangMaster);
}

bool CapStatusBrowserV2::isIntervalChange() const
{
    const auto* change = getMsg()->dataAs<CParamChanged>();
    // A missing payload becomes id 0, which matches none of the three ids below.
    const uint32_t id = change ? static_cast<uint32_t>(change->_param) : 0;
    return id == 0x0900000au || id == 0x0901000au || id == 0x0902000au;
}

void CapStatusBrowserV2::firstAlarm()
{
    _currentAlarm = 0;
    displaySelectedAlarmMessage();
}

// Relies on the pastLastAlarm row being tried first. With three alarms and index 2, 2 + 1 >= 3
// leads on to the I/O page, so the increment stays inside the list.
void CapStatusBrowserV2::nextAlarm()
{
    ++_currentAlarm;
    displaySelectedAlarmMessage();
}

// The index is unsigned and would wrap at 0; the atFirstAlarm row ahead of this one takes that
// case.
void CapStatusBrowserV2::previousAlarm()
{
    --_currentAlarm;
    displaySelectedAlarmMessage();
}

// Selection comes before display, so that after a changed list the same alarm stays on the screen
// if it still exists.
void CapStatusBrowserV2::showAlarm()
{
    selectAlarmToDisplay();
    displaySelectedAlarmMessage();
}

void CapStatusBrowserV2::showIO()
{
    ioPage();
    // Reading the list here gives fromEnd() and AlarmsC current alarms when the user steps back
    // from the I/O page.
    getAllAlarms();
}

void CapStatusBrowserV2::showGang()
{
    // A failed read of the gang master gives 0 and so selects message 20.
    userMessage(Get(eParamID_GangMaster) == 1 ? 19 : 20);
}

void CapStatusBrowserV2::alarmChanged()
{
    // The exit of the alarm page has just forgotten the alarm; remember the one shown, then read again.
    if (_currentAlarm < _alarmVector.size())
        _rememberedAlarmValue = _alarmVector[_currentAlarm]._value;
    getAllAlarms();
}

// The state does not change on this row, so the page has to be requested again here; the list is
// refreshed for the next step to the alarms.
void CapStatusBrowserV2::ioAlarm()
{
    ioPage();
    getAllAlarms();
}

void CapStatusBrowserV2::userMessage(int32_t number)
{
    portDisplayUpdateOut.send("sigInitUserStringMessage", static_cast<eUserMessageType>(number));
}
