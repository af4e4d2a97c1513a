// Alarm parameters raised, held back and cleared from framework alarms and transport events.
#include "alarmhandler.h"

#include "configinterface.h"

#include "daxlog.h"

#include "paramstore/alarmproducer.h"
#include "paramstore/config.h"

namespace {

// clang-format off
const struct
{
    DaxIdValue alarm;
    eParam_t param;
} alarmParams[] = {
    {DaxIdAlarmInvalidSelection,     eParamID_AlarmInvalidSelection},
    {DaxIdAlarmClipExists,           eParamID_AlarmClipExists},
    {DaxIdAlarmRecordFormat,         eParamID_AlarmRecordFormat},
    {DaxIdAlarmDroppedFrame,         eParamID_AlarmDroppedFrame},
    {DaxIdAlarmInputError,           eParamID_AlarmInputError},
    {DaxIdAlarmAVMismatch,           eParamID_AlarmAVMismatch},
    {DaxIdAlarmInputFormatChanged,   eParamID_AlarmInputFormatChanged},
    {DaxIdAlarmNoVideoInput,         eParamID_AlarmNoVideoInput},
    {DaxIdAlarmFrameSkipped,         eParamID_AlarmFrameSkipped},
    {DaxIdAlarmGenlockMissing,       eParamID_AlarmGenlockMissing},
    {DaxIdAlarmAudioChanMismatch,    eParamID_AlarmAudioChanMismatch},
    {DaxIdAlarmSDIVFRMismatch,       eParamID_AlarmSDIVFRMismatch},
    {DaxIdAlarmGenlockMismatch,      eParamID_AlarmGenlockMismatch},
    {DaxIdAlarmNonVFRFormat,         eParamID_AlarmNonVFRFormat},
    {DaxIdAlarmNoClipName,           eParamID_AlarmNoClipName},
    {DaxIdAlarmTurnOffCameraData,    eParamID_AlarmTurnOffCameraData},
    {DaxIdAlarmHQNotSupported,       eParamID_AlarmHQNotSupported},
    {DaxIdAlarmBitRateNotCompatible, eParamID_AlarmBitRateNotCompatible},
    {DaxIdAlarmChangeEncodeMode,     eParamID_AlarmChangeEncodeMode},
    {DaxIdAlarmLUT,                  eParamID_AlarmLUT},
    {DaxIdAlarmRecordInhibited,      eParamID_AlarmRecordInhibited},
};
// clang-format on

// An active alarm whose descriptor carries one of these is held back until an event raises it.
const char* const delayingAttributes[] = {
    "raise_on_play_pressed",
    "raise_on_record_pressed",
    "raise_on_stop_pressed",
    "raise_on_playback",
    "raise_on_record",
    "raise_on_standby",
    "raise_on_standby_off",
};

zel::alarms::Alarm_Severity severityOf(const DaxAlarm& alarm)
{
    return alarm.isWarning() ? zel::alarms::Alarm::WARNING : zel::alarms::Alarm::ERROR;
}

} // namespace

AlarmHandler::AlarmHandler(QObject* parent)
    : QObject(parent)
{
    for (const auto& row : alarmParams)
        _alarms.emplace(row.param, DaxAlarm(row.alarm, DaxAlarm::Clear, QString(), QString(), 0));
}

DaxAlarm AlarmHandler::storedAlarm(eParam_t param) const
{
    const auto it = _alarms.find(param);
    return it == _alarms.end() ? DaxAlarm() : it->second;
}

void AlarmHandler::setConfigInterface(ConfigInterface* cfg)
{
    _config = cfg ? cfg->configObject() : nullptr;
}

QString AlarmHandler::alarmToString(const DaxAlarm& alarm)
{
    return QStringLiteral("%1:%2 (%3) %4 %5:%6")
        .arg(alarm.isWarning() ? QStringLiteral("Warn") : QStringLiteral("Err"), alarm.id().name(),
            alarm.isActive() ? QStringLiteral("Raised") : QStringLiteral("Clear"), alarm.msg(),
            alarm.sourceFile())
        .arg(alarm.sourceLine());
}

bool AlarmHandler::findAlarm(const DaxId& id, eParam_t& param, DaxAlarm& alarm) const
{
    for (const auto& [rowParam, rowAlarm] : _alarms) {
        if (rowAlarm.id() == id) {
            param = rowParam;
            alarm = rowAlarm;
            return true;
        }
    }
    return false;
}

bool AlarmHandler::isDelayed(eParam_t param) const
{
    const ParamDescriptor* descriptor = _config->GetParamDescriptor(param);
    if (!descriptor)
        return false;
    for (const char* attribute : delayingAttributes) {
        if (descriptor->HasAttribute(attribute))
            return true;
    }
    return false;
}

void AlarmHandler::raise(eParam_t param, const DaxAlarm& alarm)
{
    AlarmProducer::raise(_config, param, severityOf(alarm), alarm.msg().toStdString());
}

void AlarmHandler::handleAlarm(const DaxAlarm& alarm)
{
    eParam_t param;
    DaxAlarm stored;
    if (!findAlarm(alarm.id(), param, stored)) {
        daxLogOutput(DaxLogError, "alarmhandler", __LINE__, "Unable to find alarm for id %s\n",
            qPrintable(alarmToString(alarm)));
        return;
    }
    if (!_config) {
        if (alarm.isActive())
            daxLogOutput(DaxLogWarning, "alarmhandler", __LINE__, "Unhandled alarm: %s\n",
                qPrintable(alarmToString(alarm)));
        return;
    }
    if (stored == alarm)
        return;
    _alarms[param] = alarm;

    if (alarm.isActive()) {
        if (isDelayed(param)) {
            daxLogOutput(DaxLogInfo, "alarmhandler", __LINE__, "Delayed ALARM: %s\n",
                qPrintable(alarmToString(alarm)));
            return;
        }
        daxLogOutput(alarm.isWarning() ? DaxLogWarning : DaxLogError, "alarmhandler", __LINE__,
            "Raising ALARM: %s\n", qPrintable(alarmToString(alarm)));
        raise(param, alarm);
    } else {
        daxLogOutput(
            DaxLogInfo, "alarmhandler", __LINE__, "Clearing ALARM: %s\n", qPrintable(alarmToString(alarm)));
        AlarmProducer::clear(_config, param);
    }
}

void AlarmHandler::onEvent(QString clear_attribute, QString raise_attribute)
{
    if (!_config)
        return;
    const std::string clearWord = clear_attribute.toStdString();
    const std::string raiseWord = raise_attribute.toStdString();
    for (auto& [param, alarm] : _alarms) {
        const ParamDescriptor* descriptor = _config->GetParamDescriptor(param);
        if (!descriptor)
            continue;
        if (descriptor->HasAttribute(clearWord)) {
            daxLogOutput(DaxLogInfo, "alarmhandler", __LINE__, "Clearing ALARM (%s): %s\n", clearWord.c_str(),
                qPrintable(alarmToString(alarm)));
            alarm.setLevel(DaxAlarm::Clear);
            AlarmProducer::clear(_config, param);
        }
        if (descriptor->HasAttribute(raiseWord) && alarm.isActive()) {
            daxLogOutput(DaxLogWarning, "alarmhandler", __LINE__, "Raising ALARM (%s): %s\n",
                raiseWord.c_str(), qPrintable(alarmToString(alarm)));
            raise(param, alarm);
        }
    }
}

void AlarmHandler::onPlayPressed()
{
    onEvent(QStringLiteral("clear_on_play_pressed"), QStringLiteral("raise_on_play_pressed"));
}

void AlarmHandler::onStopPressed()
{
    onEvent(QStringLiteral("clear_on_stop_pressed"), QStringLiteral("raise_on_stop_pressed"));
}

void AlarmHandler::onRecordPressed()
{
    onEvent(QStringLiteral("clear_on_record_pressed"), QStringLiteral("raise_on_record_pressed"));
}

void AlarmHandler::onPlayback()
{
    onEvent(QStringLiteral("clear_on_playback"), QStringLiteral("raise_on_playback"));
}

void AlarmHandler::onRecord()
{
    onEvent(QStringLiteral("clear_on_record"), QStringLiteral("raise_on_record"));
}

void AlarmHandler::onStandbyOff()
{
    onEvent(QStringLiteral("clear_on_standby_off"), QStringLiteral("raise_on_standby_off"));
}

void AlarmHandler::stateChanged(const VtrState& oldState, const VtrState& newState)
{
    if (oldState.mode() == newState.mode())
        return;
    if (newState.mode().isInModePlay())
        onPlayback();
    else if (newState.mode().isInModeRecord())
        onRecord();
}
