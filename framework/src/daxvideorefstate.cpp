// Reference input state.
#include "daxvideorefstate.h"

#include <QSharedData>

// Keeps the state of a reference input as a value: an image description, a source and two flags.
// The fields sit in one QSharedData block behind d, which the getters read, the setters write and
// the comparison and text output work from. A new state starts unlocked and not present.
class DaxVideoRefStateData : public QSharedData
{
public:
    DaxImageDesc imageDesc;
    DaxId source;
    bool locked = false;
    bool present = false;
};

DaxVideoRefState::DaxVideoRefState()
    : d(new DaxVideoRefStateData)
{
}
DaxVideoRefState::DaxVideoRefState(const DaxVideoRefState& other) = default;
DaxVideoRefState::DaxVideoRefState(DaxVideoRefState&& other) noexcept = default;
DaxVideoRefState& DaxVideoRefState::operator=(const DaxVideoRefState& other) = default;
DaxVideoRefState& DaxVideoRefState::operator=(DaxVideoRefState&& other) noexcept = default;
DaxVideoRefState::~DaxVideoRefState() = default;

DaxImageDesc DaxVideoRefState::imageDesc() const
{
    return d->imageDesc;
}

DaxId DaxVideoRefState::source() const
{
    return d->source;
}

bool DaxVideoRefState::locked() const
{
    return d->locked;
}

bool DaxVideoRefState::present() const
{
    return d->present;
}

void DaxVideoRefState::setImageDesc(const DaxImageDesc& desc)
{
    d->imageDesc = desc;
}

void DaxVideoRefState::setSource(const DaxId& source)
{
    d->source = source;
}

void DaxVideoRefState::setLocked(bool locked)
{
    d->locked = locked;
}

void DaxVideoRefState::setPresent(bool present)
{
    d->present = present;
}

bool DaxVideoRefState::operator!=(const DaxVideoRefState& other) const
{
    // Two states on the same block cannot differ, so the field comparison is skipped.
    if (d == other.d)
        return false;
    return d->imageDesc != other.d->imageDesc || d->source != other.d->source || d->locked != other.d->locked
        || d->present != other.d->present;
}

QString DaxVideoRefState::toString() const
{
    // A single arg() call fills the four places in one pass, so a percent sign inside a
    // description or name is not taken for a placeholder.
    return QStringLiteral("%1 Src: %2 %3 %4")
        .arg(d->imageDesc.toString(), d->source.name(),
            d->locked ? QStringLiteral("Locked") : QStringLiteral("Unlocked"),
            d->present ? QStringLiteral("Present") : QStringLiteral("Not Present"));
}
