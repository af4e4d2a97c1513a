// Turns framework alarms into the alarm parameters of the configuration service, holding some back
// until a transport event and clearing others on one, as each parameter's descriptor says.
#pragma once

#include "vtrstate.h"

#include "daxalarm.h"
#include "daxid.h"

#include "paramstore/paramtypes.h"

#include <QObject>
#include <QString>

#include <map>

class Config;
class ConfigInterface;

class AlarmHandler : public QObject
{
    Q_OBJECT

public:
    explicit AlarmHandler(QObject* parent = nullptr);

    // The last alarm kept for an alarm parameter (for inspection).
    DaxAlarm storedAlarm(eParam_t param) const;

public slots:
    void setConfigInterface(ConfigInterface* cfg);
    void onEvent(QString clear_attribute, QString raise_attribute);
    void onPlayPressed();
    void onStopPressed();
    void onRecordPressed();
    void onPlayback();
    void onRecord();
    void onStandbyOff();
    void stateChanged(const VtrState& oldState, const VtrState& newState);
    // Public so that the controller and the transport can connect their alarmTriggered to it.
    void handleAlarm(const DaxAlarm& alarm);

private:
    static QString alarmToString(const DaxAlarm& alarm);
    bool findAlarm(const DaxId& id, eParam_t& param, DaxAlarm& alarm) const;
    bool isDelayed(eParam_t param) const;
    void raise(eParam_t param, const DaxAlarm& alarm);

    Config* _config = nullptr;
    std::map<eParam_t, DaxAlarm> _alarms;
};
