// The transport state value.
#include "vtrstate.h"
#include "vtrstate_p.h"

// Implements the transport state as a handle on a shared record. Getters read through the pointer;
// setters write through it, which first detaches a private copy when other handles share the
// record. The plain settings are expanded from one macro list, here for the comparison and below
// for the accessors, so a new row in the list reaches both.
bool VtrStateData::operator==(const VtrStateData& other) const
{
    if (mode != other.mode || speed != other.speed)
        return false;
// A row whose last column is false becomes a condition that cannot hold, so its field is skipped.
#define VTR_STATE_COMPARE(type, getter, setter, init, compared)                                              \
    if (compared && !(getter == other.getter))                                                               \
        return false;
    VTR_STATE_SETTINGS(VTR_STATE_COMPARE)
#undef VTR_STATE_COMPARE
    return true;
}

VtrState::VtrState()
    : d(new VtrStateData)
{
}

VtrState::VtrState(const VtrState& other) = default;
// A state that was moved from by construction has no record left; assign to it before calling its
// getters or setters.
VtrState::VtrState(VtrState&& other) noexcept = default;
VtrState& VtrState::operator=(const VtrState& other) = default;
VtrState& VtrState::operator=(VtrState&& other) noexcept = default;
VtrState::~VtrState() = default;

VtrMode VtrState::mode() const
{
    return d->mode;
}

void VtrState::setMode(const VtrMode& mode)
{
    d->mode = mode;
}

double VtrState::speed() const
{
    return d->speed;
}

void VtrState::setSpeed(double speed)
{
    d->speed = speed;
    // Stored together with the speed because the getter returns the saved flags and the comparison
    // leaves them out: -2.0 stores Valid, Rev and Fast.
    d->speedFlags = VtrSpeedFlags::fromSpeed(speed);
}

VtrSpeedFlags VtrState::speedFlags() const
{
    return d->speedFlags;
}

#define VTR_STATE_ACCESSORS(type, getter, setter, init, compared)                                            \
    type VtrState::getter() const                                                                            \
    {                                                                                                        \
        return d->getter;                                                                                    \
    }                                                                                                        \
    void VtrState::setter(const type& value)                                                                 \
    {                                                                                                        \
        d->getter = value;                                                                                   \
    }
VTR_STATE_SETTINGS(VTR_STATE_ACCESSORS)
#undef VTR_STATE_ACCESSORS

bool VtrState::operator==(const VtrState& other) const
{
    // Handles on the same record are equal without a look at the fields. This also makes a state
    // with a NaN speed equal to its own copy, while two separate records holding NaN differ.
    return d == other.d || *d == *other.d;
}

bool VtrState::operator!=(const VtrState& other) const
{
    return !(*this == other);
}

QString VtrState::toString() const
{
    return QString::asprintf("%.3lf ", d->speed) + QStringLiteral("%1 ").arg(QLatin1String(d->mode.name()));
}
