// CapStatusBrowserV2: the status mode's ring of pages, walked with the select keys: the active alarms (one
// text at a time, "SYSTEM NORMAL" without any), the input and output page, the gang page while gang
// operation is on, the timecode-input page and the interval-record page while interval recording is on.
// It asks the display proxy for each page and reads the configuration and the alarm list synchronously.
#pragma once

#include "alarmvector.h"
#include "capparamlisteditorbase.h"

#include <cstddef>

class CapStatusBrowserV2 : public CapParamListEditorBase
{
public:
    static const RTActorClass& rtClass();

    // Its own ends, wired through the border's relays to the display proxy and the configuration proxy.
    RTProtocol portDisplayUpdateOut {
        this, "portDisplayUpdateOut", ProtocolDisplayUpdate.conjugate(), {.isPublic = false, .notify = true}};
    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.conjugate(), {.isPublic = false}};

    std::size_t currentAlarm() const { return _currentAlarm; }
    const AlarmVector& alarms() const { return _alarmVector; }

protected:
    uint32_t Get(eParam_t id);
    void getAllAlarms();
    void selectAlarmToDisplay();
    void displaySelectedAlarmMessage();

    // An index, kept inside the list whenever the list is read again.
    std::size_t _currentAlarm = 0;
    AlarmVector _alarmVector;
    uint32_t _rememberedAlarmValue = 0;

private:
    bool hasAlarms() const { return !_alarmVector.empty(); }
    bool pastLastAlarm() const { return _currentAlarm + 1 >= _alarmVector.size(); }
    bool atFirstAlarm() const { return _currentAlarm == 0; }
    bool gangEnabled() { return Get(eParamID_GangEnable) == 1; }
    bool intervalEnabled() { return Get(eParamID_IntervalRecordEnable) == 1; }
    bool isDecodeTypeChange() const;
    bool isGangChange() const;
    bool isIntervalChange() const;

    void statusButton() { portKeyPressEvent.send("sigStatusBrowserFinished"); }
    void consume() { }
    void forgetAlarm() { _rememberedAlarmValue = 0; }
    void bound() { getAllAlarms(); }
    void firstAlarm();
    void nextAlarm();
    void previousAlarm();
    void showAlarm();
    void systemNormal() { userMessage(11); }
    void showIO();
    void showGang();
    void timecodePage() { portDisplayUpdateOut.send("sigInitStatusDisplayTimecode"); }
    void intervalPage() { portDisplayUpdateOut.send("sigInitStatusDisplayIntervalRecord"); }
    void ioPage() { portDisplayUpdateOut.send("sigInitStatusDisplay"); }
    void fromStart() { _currentAlarm = 0; }
    void fromEnd() { _currentAlarm = _alarmVector.empty() ? 0 : _alarmVector.size() - 1; }
    void alarmChanged();
    void ioAlarm();
    void userMessage(int32_t number);
};
