// The asynchronous handler's list of active alarms: built once by a scan of every alarm parameter, then
// kept up to date by each change event of one.
#include "alarmhelper.h"
#include "capasyncmessagehandler.h"

#include "paramstore/paramstore.h"

#include <algorithm>

void CapAsyncMessageHandler::checkAlarms()
{
    _alarmVector.clear();
    for (const eParam_t id : _config->GetParamIDs()) {
        const ParamDescriptor* descriptor = _config->GetParamDescriptor(id);
        if (!descriptor || !descriptor->HasAttribute("alarm"))
            continue;
        std::string bytes;
        _config->GetData(id, bytes);
        const AlarmHelper alarm(_config, id, bytes);
        if (alarm.IsActive())
            _alarmVector.emplace_back(id, 1, alarm.FirstErrorText());
    }
    if (_alarmVector.empty())
        return;
    portStatusUpdate.send("sigSystemAlarm", _alarmVector);
    portStatusUpdate.send("sigAlarmPresent", true);
}

void CapAsyncMessageHandler::doUpdateAlarmParam(ConfigEvent& event)
{
    // The change's own bytes, taken in the order the service made the changes: read back, a clear followed
    // at once by a raise of the same text (a refusal that ends the last one) would read as that raise
    // twice and never be announced. An event without them has the parameter read again.
    const eParam_t id = event.GetParamID();
    std::string bytes = event.GetString();
    if (event.GetKind() != ConfigEvent::Data)
        _config->GetData(id, bytes);
    const AlarmHelper alarm(_config, id, bytes);
    const auto listed = std::find_if(
        _alarmVector.begin(), _alarmVector.end(), [id](const CAlarmStatus& a) { return a._param == id; });
    if (alarm.IsActive()) {
        // A raised alarm whose text changes has a new reason (Record refused for "Media Read Only" after
        // "Media Full"): announced as newly raised. The same text again is the same alarm.
        const std::string text = alarm.DisplayText();
        if (listed != _alarmVector.end()) {
            if (listed->_displayMessage == text)
                return;
            _alarmVector.erase(listed);
        }
        _alarmVector.insert(_alarmVector.begin(), CAlarmStatus(id, 1, text));
        portStatusUpdate.send("sigSystemAlarm", _alarmVector);
        portStatusUpdate.send("sigAlarmPresent", true);
        portConfigMessagesInternal.send("sigAlarm");
        return;
    }
    if (listed == _alarmVector.end())
        return;
    _alarmVector.erase(listed);
    if (_alarmVector.empty())
        portStatusUpdate.send("sigAlarmPresent", false);
    portConfigMessagesInternal.send("sigAlarm");
}
