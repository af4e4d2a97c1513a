// The idle push-button lamp capsule.
#include "cappushbutton.h"

// Keeps a button's requested lamp mode as its state, beginning with off. The three control signals
// are handled at TOP, so they apply in whatever state the capsule is, and a repeated
// sigButtonFlash starts again at ButtonHighTalleyS. The initial transition takes the button index
// from the start-up data and builds the CButton from it.
CapPushButton::CapPushButton() = default;
CapPushButton::~CapPushButton() = default;

const RTActorClass& CapPushButton::rtClass()
{
    using C = CapPushButton;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapPushButton")
        .states({
            {"S1", {"ButtonLEDOnS", "ButtonLEDOffS", {"ButtonFlashS", {"ButtonHighTalleyS", "ButtonLowTalleyT"}}}},
        })
        .initials({
            {"TOP", &C::initialize, "S1/ButtonLEDOffS"},
        })
        .transitions({
            {"TOP", "portButtonLEDControl", "sigButtonOff", nullptr, "S1/ButtonLEDOffS"},
            {"TOP", "portButtonLEDControl", "sigButtonOn", nullptr, "S1/ButtonLEDOnS"},
            {"TOP", "portButtonLEDControl", "sigButtonFlash", nullptr, "S1/ButtonFlashS/ButtonHighTalleyS"},
            {"ButtonHighTalleyS", "flashTimer", "timeout", nullptr, "ButtonLowTalleyT"},
            {"ButtonLowTalleyT", "flashTimer", "timeout", nullptr, "ButtonHighTalleyS"},
        })
        .build();
    // clang-format on
    return cls;
}

void CapPushButton::initialize()
{
    // Without start-up data the index keeps its default, eButtonIndex_None, and the CButton is
    // built with that.
    if (const auto* index = getMsg()->dataAs<eButtonIndex_t>())
        _buttonIndex = *index;
    else
        uiError("No initialization data");
    _pButton = std::make_unique<CButton>(static_cast<eButtonID_t>(_buttonIndex));
}
