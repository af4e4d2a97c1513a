// Editable parameter models: the show-when-disabled flag and the value-change test.
#include "editableparam.h"

#include "modelconfig_p.h"

CEditableParam::CEditableParam(eParam_t id, eParamType_t type)
    : CParam_ZPX(id, type)
{
}

CEditableParam::~CEditableParam() = default;

bool CEditableParam::ValueHasChanged()
{
    const uint32_t now = zel::ui::look::detail::readUInt32(config(), GetParamEnum());
    const bool changed = now != _lastSeenValue;
    _lastSeenValue = now;
    return changed;
}
