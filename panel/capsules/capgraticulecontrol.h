// CapGraticuleControl: decides whether the video output shows a graticule: only with a cropped output
// conversion (4K or 2K), HDMI output 1 and a picture of the matching size (the input while recording or in
// E-E, else the current media). It follows the five parameters behind the rule through the configuration
// proxy and tells the display side only when the decision changes.
//
// During the menu controller's screen saver the attributes stay up to date but nothing is sent; when the
// screen saver ends the rule is evaluated afresh and its decision sent.
#pragma once

#include "panelprotocols.h"
#include "paneltypes.h"

#include <cstdint>

class CapGraticuleControl : public RTActor
{
public:
    static const RTActorClass& rtClass();

    RTProtocol portConfigMessages {
        this, "portConfigMessages", ProtocolConfigMessages.conjugate(), {.notify = true}};
    RTProtocol portDisplayUpdate {this, "portDisplayUpdate", ProtocolDisplayUpdate.conjugate()};
    RTProtocol portGraticuleControl {this, "portGraticuleControl", ProtocolGraticuleControl.conjugate()};

    bool CheckGraticuleEnabled() const;
    static bool CheckForGraticuleEnableParam(eParam_t id);

protected:
    uint32_t Get(eParam_t id);

private:
    void GetGraticuleParamValues();
    void UpdateGraticleParamValue();
    bool graticuleParamChanged() const;
    bool changedToOn();
    bool changedToOff();
    bool enabled() const { return CheckGraticuleEnabled(); }
    void graticuleOn();
    void graticuleOff();
    void dropped() { }
    void updateDuringScreensaver();

    bool TransportStateIsRecordOrEE() const;
    bool VideoOutConvertIsCropped4K() const { return _videoOutConvert == 4; }
    bool VideoOutConvertIsCropped2K() const { return _videoOutConvert == 6; }
    bool DetectedInputIs4K() const { return inRange(_detectInputFormat, 55, 70); }
    bool DetectedInputIs2K() const { return inRange(_detectInputFormat, 23, 38); }
    bool MediaIs4K() const { return inRange(_detectMediaFormat, 69, 84); }
    bool MediaIs2K() const { return inRange(_detectMediaFormat, 37, 52); }
    bool HDMIOutputIsEnabled() const { return _HDMIOutput == 1; }
    static bool inRange(int32_t value, uint32_t low, uint32_t high)
    {
        return static_cast<uint32_t>(value) - low <= high - low;
    }

    int32_t _videoOutConvert = -1;
    int32_t _detectInputFormat = -1;
    int32_t _HDMIOutput = -1;
    int32_t _transportState = 0;
    int32_t _detectMediaFormat = 0;
};
