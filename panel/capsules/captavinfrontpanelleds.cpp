// The LED capsule.
#include "captavinfrontpanelleds.h"

#include "caudioleds.h"
#include "cbuttonleds.h"
#include "cparamdisplaymessage.h"
#include "panelexit.h"

#include "grv4device.h"
#include "grv4widgets.h"

#include <string>

// Drives the lamps from two timers and the messages of portDisplayUpdate. The TOP initial action
// opens the board and creates the lamp objects, which the nested flasher's initial action already
// uses, so that order must hold. The flasher swaps between its on and off states for as long as
// its timer is armed again, while _s1Mode and _s2Mode decide whether a lamp follows it: 0 is off,
// 1 is on, 2 flashes. Meter scans run beside it from TOP without changing state. Shutdown cancels
// both timers and sets _shutDown, after which media lamp messages are dropped.
const RTActorClass& CapTavinFrontPanelLEDs::rtClass()
{
    using C = CapTavinFrontPanelLEDs;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapTavinFrontPanelLEDs")
        .states({{"MediaLEDsFlasher", {"LED_On_S", "LED_Off_S"}}})
        .initial("TOP", &C::initialize, "MediaLEDsFlasher")
        .initial("MediaLEDsFlasher", &C::initFlasher, "MediaLEDsFlasher/LED_Off_S")
        .transitions({
            {"TOP", "scanAudioLevelTimer", "timeout", &C::scanAudioLevelT, rtStay},
            {"TOP", "portDisplayUpdate", "sigUpdateDisplayIntensity", &C::updateDisplayIntensityT, rtStay},
            {"TOP", "portDisplayUpdate", "sigShutdownLEDs", &C::shutdownLEDsT, rtStay},
            {"TOP", "portDisplayUpdate", "sigUpdateMediaLED", &C::updateMediaLEDT, rtStay},
            {"MediaLEDsFlasher/LED_On_S", "ledBlinkTimer", "timeout", &C::blinkOffT, "MediaLEDsFlasher/LED_Off_S"},
            {"MediaLEDsFlasher/LED_Off_S", "ledBlinkTimer", "timeout", &C::blinkOnT, "MediaLEDsFlasher/LED_On_S"},
        })
        .build();
    // clang-format on
    return cls;
}

CapTavinFrontPanelLEDs::~CapTavinFrontPanelLEDs()
{
    // The pointer is still null if no device was created, and then nothing is released.
    if (_pGRV4Device) {
        GRV4DeviceFactory factory;
        factory.ReleaseDevice(_pGRV4Device);
    }
}

std::pair<int, int> CapTavinFrontPanelLEDs::meterChannels(uint32_t selector)
{
    // Selector 2 gives indices 2 and 3, selector 8 gives 14 and 15; 0, 1 and 9 fall back to 0 and
    // 1. The result thus stays inside the 18 levels.
    if (selector >= 2 && selector <= 8)
        return {int(2 * (selector - 1)), int(2 * (selector - 1) + 1)};
    return {0, 1};
}

unsigned short CapTavinFrontPanelLEDs::lcdIntensity(int32_t level)
{
    // The unsigned subtraction wraps by design of the mask: level 1 gives 14, level 3 gives 10,
    // and level 8 is back at 0.
    return static_cast<unsigned short>((0u - 2u * uint16_t(level)) & 0xFu);
}

void CapTavinFrontPanelLEDs::initialize()
{
    GRV4DeviceFactory factory;
    _pFrontPanelAudioLEDs = std::make_unique<CAudioLEDs>();
    _pButtonLEDs = std::make_unique<CButtonLEDs>();
    factory.FindLocalDevices();
    if (factory.CreateLocalDevice(0, _pGRV4Device) <= 0) {
        uiError("GRV4Factory CreateLocalDevice failed\n");
        panelExit(1);
    }
    if (_pGRV4Device->Open() <= 0) {
        uiError(std::string("GRV4Device->Open() FAILED") + " board = " + std::to_string(0));
        panelExit(1);
    }
    // The cast yields null for a missing widget or one of another type, which the checks below and
    // in the handlers rely on.
    _pAudioBufferWidget
        = dynamic_cast<GRV4AudioBufferWidget*>(_pGRV4Device->GetWidget(GRV4_WidgetType_AudioBuffer, 0));
    _pBoot
        = dynamic_cast<GRV4MirexNovaBootWidget*>(_pGRV4Device->GetWidget(GRV4_WidgetType_MirexNovaBoot, 0));
    // Each missing widget is reported once; what it serves is left out.
    if (_pAudioBufferWidget)
        _audioScanTimerID = scanAudioLevelTimer.informIn(_scanPeriod);
    else
        uiWarning("no audio buffer widget: the level meters stay dark");
    if (!_pBoot)
        uiWarning("no boot widget: the LCD intensity is not set");
}

void CapTavinFrontPanelLEDs::initFlasher()
{
    // Both lamps start dark, in step with mode 0 and the initial LED_Off_S.
    _pFrontPanelAudioLEDs->S1LEDOff();
    _pFrontPanelAudioLEDs->S2LEDOff();
    _blinkTimerID = ledBlinkTimer.informIn(_blinkOnTime);
}

void CapTavinFrontPanelLEDs::scanAudioLevelT()
{
    // The timer fires once per request, so each scan asks for the next. The first request is made
    // only with an audio widget present, which is why the pointer is used here unchecked.
    _audioScanTimerID = scanAudioLevelTimer.informIn(_scanPeriod);
    _pAudioBufferWidget->GetAudioInputLevels(_audioInputLevel.data());
    // Preset to 0, which meterChannels() maps to the first pair.
    uint32_t selector = 0;
    _pAudioBufferWidget->GetMeterChannelPair(&selector);
    const auto [left, right] = meterChannels(selector);
    _pFrontPanelAudioLEDs->IlluminateAudioLevel(
        uint16_t(_audioInputLevel[size_t(left)]), uint16_t(_audioInputLevel[size_t(right)]));
}

void CapTavinFrontPanelLEDs::updateDisplayIntensityT()
{
    const auto* level = getMsg()->dataAs<int32_t>();
    if (!level)
        return;
    if (_pButtonLEDs) {
        // The key-scan thread lights lamps too: the new brightness and the rewrite are one step.
        const CFrontPanelLEDs::LampLock lock = CFrontPanelLEDs::lockLamps();
        _pButtonLEDs->SetBrightness(uint8_t(*level));
        _pButtonLEDs->ButtonLEDsUpdateAll();
    }
    if (_pBoot)
        _pBoot->SetLCDIntensity(lcdIntensity(*level));
}

void CapTavinFrontPanelLEDs::shutdownLEDsT()
{
    // A further scan would light the meters again after they were cleared.
    if (_audioScanTimerID.isValid())
        scanAudioLevelTimer.cancelTimer(_audioScanTimerID);
    // The flashing stops too, or a flashing media lamp would light again after the shutdown.
    if (_blinkTimerID.isValid())
        ledBlinkTimer.cancelTimer(_blinkTimerID);
    // With both modes at 0, a blink timeout that is already queued finds no lamp to light.
    _s1Mode = 0;
    _s2Mode = 0;
    _shutDown = true;
    _pFrontPanelAudioLEDs->D1LEDOff();
    _pFrontPanelAudioLEDs->AudioLEDsSetAll(0xFF);
    _pButtonLEDs->ButtonLEDsSetAll(0xFF);
}

void CapTavinFrontPanelLEDs::updateMediaLEDT()
{
    const auto* message = getMsg()->dataAs<CParamDisplayMessage>();
    if (!message || _shutDown)
        return;
    // Mode 2 switches nothing here; the flasher's next timeout takes the lamp over, at most 250 ms
    // later. The return keeps an S1 message from touching S2.
    if (message->_param == eParamID_S1LED) {
        _s1Mode = uint32_t(message->_value);
        if (_s1Mode == 1)
            _pFrontPanelAudioLEDs->S1LEDOn();
        else if (_s1Mode == 0)
            _pFrontPanelAudioLEDs->S1LEDOff();
        return;
    }
    if (message->_param == eParamID_S2LED)
        _s2Mode = uint32_t(message->_value);
    // Another id re-applies the current S2 mode, as the lamp choice always did.
    if (_s2Mode == 1)
        _pFrontPanelAudioLEDs->S2LEDOn();
    else if (_s2Mode == 0)
        _pFrontPanelAudioLEDs->S2LEDOff();
}

void CapTavinFrontPanelLEDs::blinkOffT()
{
    // Only a lamp in mode 2 follows the flasher; steady lamps keep their state.
    if (_s1Mode == 2)
        _pFrontPanelAudioLEDs->S1LEDOff();
    if (_s2Mode == 2)
        _pFrontPanelAudioLEDs->S2LEDOff();
    // Armed again even when no lamp flashes, so a lamp set to mode 2 later joins the running
    // rhythm and both flash in phase.
    _blinkTimerID = ledBlinkTimer.informIn(_blinkOffTime);
}

void CapTavinFrontPanelLEDs::blinkOnT()
{
    if (_s1Mode == 2)
        _pFrontPanelAudioLEDs->S1LEDOn();
    if (_s2Mode == 2)
        _pFrontPanelAudioLEDs->S2LEDOn();
    _blinkTimerID = ledBlinkTimer.informIn(_blinkOnTime);
}
