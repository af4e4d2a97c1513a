// Input detector until the real one is in the tree: initialises, never reports a change.
#pragma once

#include "daxvideodevicesetup.h"
#include "daxvideorefstate.h"
#include "daxvideostate.h"

#include <QObject>
#include <QString>

class InputDetector : public QObject
{
    Q_OBJECT

public:
    explicit InputDetector(QObject* parent = nullptr);
    ~InputDetector() override;

signals:
    void inputChanged(int inputNumber, DaxVideoState state);
    void refInputChanged(int inputNumber, DaxVideoRefState state);

public slots:
    bool init(int deviceNumber = 0);
    void setup(DaxVideoDeviceSetup setup);
    void setupIsDone();
    void start();
    void stop();
    void firmwareLoading(QString name, bool done);
    void setVFRFPS(int val);
};
