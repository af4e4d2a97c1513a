// Watches the board's SDI inputs and reference on a board handle of its own, every 100 ms, and reports
// stable changes of either to the engine.
#pragma once

#include "daxvideodevicesetup.h"
#include "daxvideorefstate.h"
#include "daxvideostate.h"
#include "grv4.h"

#include <QObject>
#include <QString>

class QTimerEvent;

// True for the 1000/1001 rates.
bool isNonIntegerRate(GRV4VideoRate rate);

class InputDetector : public QObject
{
    Q_OBJECT

public:
    explicit InputDetector(QObject* parent = nullptr);
    ~InputDetector() override;

    void cleanup();
    // One poll: read, debounce, report.
    void checkInput();
    // One reading of the SDI inputs; also stores input 1's status and the matching input count.
    DaxVideoState currentInputState();
    // One reading of the reference.
    DaxVideoRefState currentRefState();
    // False when either rate is unknown; else true when both are integer or both non-integer rates.
    bool compatibleFrameRate(GRV4VideoRate rate1, GRV4VideoRate rate2);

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

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int _timerId = 0;
    int _inputCount = 0;
    int _refCount = 0;
    int _vfrFps = 0;
    int _inputLockState = 0;
    int _refLockState = 0;
    GRV4Device* _device = nullptr;
    GRV4SDIInputV2Widget* _sdiIn[4] = {nullptr, nullptr, nullptr, nullptr};
    GRV4SyncGeneratorWidget* syncgen = nullptr;
    GRV4SDIInputStatus _inputStatus;
    int _activeInputs = 0;
    DaxVideoState _inputState;
    DaxVideoRefState _refState;
    DaxVideoDeviceSetup _setup;
    bool _setupPending = false;
    bool _firmwareLoading = false;
};
