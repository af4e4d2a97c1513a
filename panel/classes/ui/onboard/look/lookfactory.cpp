// The look factory.
#include "lookfactory.h"

#include "look_octets_tavin.h"
#include "look_signed_tavin.h"
#include "look_status_io_tavin.h"
#include "look_status_play_tavin.h"
#include "look_string_tavin.h"
#include "look_transport_tavin.h"
#include "statusmodeparam.h"
#include "transportmodeparam.h"

namespace zel::ui::look {

// Picks the page for a parameter model by testing the model's class with dynamic_cast, where the
// first match wins, and splits status models further by their mode. The model pointer is handed on
// to the new look, and the caller has to delete the look.
Look* CLookFactory::CreateInstance(CParam* param)
{
    if (!param)
        return nullptr;
    if (auto* status = dynamic_cast<CStatusModeParam*>(param)) {
        switch (status->GetStatusMode()) {
        case 1:
        case 2:
            return new tavin::CLook_Status_IO(status);
        case 0:
            return new tavin::CLook_Status_Play(status);
        default:
            // Any other mode does not return here but goes on to the class tests below.
            break;
        }
    }
    if (auto* transport = dynamic_cast<CTransportModeParam*>(param))
        return new tavin::CLook_Transport(transport);
    if (auto* octets = dynamic_cast<CParam_Octets*>(param))
        return new tavin::CLook_Octets(octets);
    if (auto* value = dynamic_cast<CParam_Signed*>(param))
        return new tavin::CLook_Signed(value);
    if (auto* text = dynamic_cast<CParam_String*>(param))
        return new tavin::CLook_String(text);
    return nullptr;
}

} // namespace zel::ui::look
