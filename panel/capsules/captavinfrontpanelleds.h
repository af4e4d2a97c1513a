// CapTavinFrontPanelLEDs, the LED capsule on AudioLEDUpdateThread: the two audio level meters (from the
// board's levels, every 50 ms), the media lamps S1 and S2 (off, on, or flashing 250 ms on and 250 ms
// off), the display intensity of the button lamps and the LCD, and every lamp off at shutdown.
#pragma once

#include "panelprotocols.h"

#include <array>
#include <cstdint>
#include <memory>

class CAudioLEDs;
class CButtonLEDs;
class GRV4Device;
class GRV4AudioBufferWidget;
class GRV4MirexNovaBootWidget;

class CapTavinFrontPanelLEDs : public RTActor
{
public:
    static const RTActorClass& rtClass();
    ~CapTavinFrontPanelLEDs() override;

    RTTiming scanAudioLevelTimer {this, "scanAudioLevelTimer"};
    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.base()};
    RTTiming ledBlinkTimer {this, "ledBlinkTimer"};

    // The meter indices (into the 18 levels) of a channel-pair selector: 2 to 8 select channels 2n-1 and
    // 2n, anything else channels 1 and 2.
    static std::pair<int, int> meterChannels(uint32_t selector);
    // The LCD backlight of a display intensity level: (0 - 2 level) & 0xF.
    static unsigned short lcdIntensity(int32_t level);

private:
    void initialize();
    void initFlasher();
    void scanAudioLevelT();
    void updateDisplayIntensityT();
    void shutdownLEDsT();
    void updateMediaLEDT();
    void blinkOffT();
    void blinkOnT();

    RTTimerId _audioScanTimerID;
    std::unique_ptr<CAudioLEDs> _pFrontPanelAudioLEDs;
    std::unique_ptr<CButtonLEDs> _pButtonLEDs;
    GRV4Device* _pGRV4Device = nullptr;
    GRV4AudioBufferWidget* _pAudioBufferWidget = nullptr;
    std::array<uint32_t, 18> _audioInputLevel {};
    GRV4MirexNovaBootWidget* _pBoot = nullptr;
    RTTimerId _blinkTimerID;
    RTTimespec _scanPeriod {0, 50000000};
    RTTimespec _blinkOnTime {0, 250000000};
    RTTimespec _blinkOffTime {0, 250000000};
    uint32_t _s1Mode = 0;
    uint32_t _s2Mode = 0;
    bool _shutDown = false;
};
