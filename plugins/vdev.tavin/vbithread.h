// Per-frame heartbeat: wakes on every output frame interrupt and reports the time, the input timecode
// (LTC input or RP 188 of SDI input 1) and the timecode generator's value as one DaxVbiInfo.
#pragma once

#include "daxid.h"
#include "daxtimecode.h"
#include "daxvbiinfo.h"

#include <QThread>

#include <atomic>

class GRV4AncExtractorV2Widget;
class GRV4Device;
class GRV4InterruptIO;
class GRV4LTCIOWidget;
class GRV4SDIInputV2Widget;
class GRV4TimeCodeGenWidget;

class VbiThread : public QThread
{
    Q_OBJECT

public:
    explicit VbiThread(int deviceIndex);
    ~VbiThread() override;

    // Starts the thread once; a second call does nothing.
    void enable();
    // Stops the loop and waits up to 5 s for the thread.
    void disable();
    void setTimecodeSource(const DaxId& source) { _timecodeSource = source; }
    DaxId timecodeSource() const { return _timecodeSource; }
    bool isEnabled() const { return _running; }

    // Timecode frames per second of a board video rate code (0 when unknown).
    static int videoRateToTimecodeRate(int rate);

signals:
    void vbi(const DaxVbiInfo& ts);

protected:
    void run() override;

    bool init();
    void cleanup();
    void process();
    void handleInterrupt();
    DaxTimecode readAncTimecode();
    DaxTimecode readLTCTimecode();
    DaxTimecode readTcgTimecode();

private:
    std::atomic<bool> _running {false};
    int _deviceIndex;
    DaxId _timecodeSource;
    GRV4Device* _device = nullptr;
    GRV4InterruptIO* _interrupt = nullptr;
    GRV4LTCIOWidget* _ltc = nullptr;
    GRV4AncExtractorV2Widget* _ancExtractor = nullptr;
    GRV4SDIInputV2Widget* _sdiIn1 = nullptr;
    GRV4TimeCodeGenWidget* _tcg = nullptr;
};
