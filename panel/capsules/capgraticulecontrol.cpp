// The graticule control.
#include "capgraticulecontrol.h"

#include "cparamchanged.h"

namespace {

// clang-format off
constexpr eParam_t kGraticuleParams[] = {
    eParamID_VideoOutConvert, eParamID_InputFormat, eParamID_MediaFormat, eParamID_HDMIOutput,
    eParamID_TransportState,
};
// Transport states 0 to 17 in which the input decides.
constexpr bool kRecordOrEE[18] = {
    true, true, true, false, false, false, false, false, false,
    false, false, false, false, false, false, false, true, true,
};
// clang-format on

} // namespace

// In both graticule states the guard that can leave the state has to stand before the rtStay row:
// graticuleParamChanged accepts the same notices and would otherwise take them all. The screen
// saver returns to GraticuleEnabledS itself, not to a substate, so that decideCP runs again. The
// last row takes notices about other parameters.
const RTActorClass& CapGraticuleControl::rtClass()
{
    using C = CapGraticuleControl;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapGraticuleControl")
        .states({
            "WaitForConfigPortConnectedS",
            {"GraticuleEnabledS", {
                {"GraticuleOnS", {"WaitForParamChangesS"}},
                {"GraticuleOffS", {"GraticuleOffS"}},
            }},
            "ScreenSaverS",
        })
        .initials({
            {"TOP", nullptr, "WaitForConfigPortConnectedS"},
            {"GraticuleEnabledS", nullptr, "decideCP"},
        })
        .entryExit({
            {"GraticuleEnabledS/GraticuleOnS", &C::graticuleOn, nullptr},
            {"GraticuleEnabledS/GraticuleOffS", &C::graticuleOff, nullptr},
        })
        .choices({
            {"decideCP", "GraticuleEnabledS", {
                {&C::enabled, nullptr, "GraticuleOnS/WaitForParamChangesS"},
                {nullptr, "GraticuleOffS/GraticuleOffS"},
            }},
        })
        .transitions({
            {"WaitForConfigPortConnectedS", "portConfigMessages", "rtBound", &C::GetGraticuleParamValues, "GraticuleEnabledS"},
            {"GraticuleOnS/WaitForParamChangesS", "portConfigMessages", "sigParamChanged", &C::changedToOff, nullptr, "GraticuleOffS/GraticuleOffS"},
            {"GraticuleOnS/WaitForParamChangesS", "portConfigMessages", "sigParamChanged", &C::graticuleParamChanged, &C::UpdateGraticleParamValue, rtStay},
            {"GraticuleOffS/GraticuleOffS", "portConfigMessages", "sigParamChanged", &C::changedToOn, nullptr, "GraticuleOnS/WaitForParamChangesS"},
            {"GraticuleOffS/GraticuleOffS", "portConfigMessages", "sigParamChanged", &C::graticuleParamChanged, &C::UpdateGraticleParamValue, rtStay},
            {"GraticuleEnabledS", "portGraticuleControl", "sigScreensaverInProgress", nullptr, "ScreenSaverS"},
            // Decided afresh: the attributes kept up during the screen saver may have changed the outcome.
            {"ScreenSaverS", "portGraticuleControl", "sigScreensaverComplete", nullptr, "GraticuleEnabledS"},
            {"ScreenSaverS", "portConfigMessages", "sigParamChanged", &C::graticuleParamChanged, &C::updateDuringScreensaver, rtStay},
            {"TOP", "portConfigMessages", "*", &C::dropped, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

// Gates the storing of notices: a parameter missing from kGraticuleParams is neither requested at
// start nor stored later, even if UpdateGraticleParamValue has a case for it.
bool CapGraticuleControl::CheckForGraticuleEnableParam(eParam_t id)
{
    for (eParam_t param : kGraticuleParams)
        if (param == id)
            return true;
    return false;
}

bool CapGraticuleControl::TransportStateIsRecordOrEE() const
{
    // As unsigned, a negative state turns into a huge number, so the one bound check covers both
    // ends before the table is read. States 2 and 16 give true, 3 and 18 false.
    const auto state = static_cast<uint32_t>(_transportState);
    return state < std::size(kRecordOrEE) && kRecordOrEE[state];
}

// Conversion and picture must agree in size. With HDMI output 1, conversion 4 and transport state
// 0, input format 60 gives true; conversion 6 with the same input gives false.
bool CapGraticuleControl::CheckGraticuleEnabled() const
{
    if (!HDMIOutputIsEnabled())
        return false;
    // Returns in either case, so a media format that would match cannot switch the graticule on
    // while the input decides.
    if (TransportStateIsRecordOrEE())
        return (VideoOutConvertIsCropped4K() && DetectedInputIs4K())
            || (VideoOutConvertIsCropped2K() && DetectedInputIs2K());
    return (VideoOutConvertIsCropped4K() && MediaIs4K()) || (VideoOutConvertIsCropped2K() && MediaIs2K());
}

// Asks and waits for the answer, unlike GetGraticuleParamValues. A result of 0 may be a real value
// or a failed call; only the logged error tells them apart.
uint32_t CapGraticuleControl::Get(eParam_t id)
{
    const RTMessage answer = portConfigMessages.invoke("sigGet", id);
    const auto* value = answer.isValid() ? answer.dataAs<uint32_t>() : nullptr;
    if (!value) {
        uiError("Invoke failed!");
        return 0;
    }
    return *value;
}

// Stores nothing itself, so decideCP, which follows at once, still works on the initial values:
// _HDMIOutput is -1 and the first decision is off.
void CapGraticuleControl::GetGraticuleParamValues()
{
    for (eParam_t id : kGraticuleParams)
        portConfigMessages.send("sigGetParamState", CParamChanged(id, 0));
}

bool CapGraticuleControl::graticuleParamChanged() const
{
    const auto* notice = getMsg()->dataAs<CParamChanged>();
    return notice && CheckForGraticuleEnableParam(notice->_param);
}

// May run twice for one notice, first in a changedTo guard and then as the action of the rtStay
// row. That is harmless because it only assigns the same value again.
void CapGraticuleControl::UpdateGraticleParamValue()
{
    const auto* notice = getMsg()->dataAs<CParamChanged>();
    if (!notice)
        return;
    switch (notice->_param) {
    case eParamID_VideoOutConvert: _videoOutConvert = notice->_value; break;
    case eParamID_InputFormat: _detectInputFormat = notice->_value; break;
    case eParamID_HDMIOutput: _HDMIOutput = notice->_value; break;
    case eParamID_TransportState: _transportState = notice->_value; break;
    case eParamID_MediaFormat: _detectMediaFormat = notice->_value; break;
    default: break;
    }
}

// A guard with a side effect: the new value must be stored before the rule is tested, and it stays
// stored when the answer is false. With conversion 4, state 0 and input 60 already held, a notice
// of HDMI output 1 gives true.
bool CapGraticuleControl::changedToOn()
{
    if (!graticuleParamChanged())
        return false;
    UpdateGraticleParamValue();
    return CheckGraticuleEnabled();
}

// The mirror of changedToOn. With conversion 4 while recording, an input going from 60 to 70 keeps
// the graticule on, and 71 switches it off.
bool CapGraticuleControl::changedToOff()
{
    if (!graticuleParamChanged())
        return false;
    UpdateGraticleParamValue();
    return !CheckGraticuleEnabled();
}

void CapGraticuleControl::updateDuringScreensaver()
{
    UpdateGraticleParamValue();
}

// Runs on entry to GraticuleOnS, which serves both changedToOn and decideCP; value updates that
// stay in the state do not send it again.
void CapGraticuleControl::graticuleOn()
{
    portDisplayUpdate.send("sigGraticuleOn");
}

void CapGraticuleControl::graticuleOff()
{
    portDisplayUpdate.send("sigGraticuleOff");
}
