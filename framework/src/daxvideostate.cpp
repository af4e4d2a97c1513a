// Video input state and its payload ownership.
#include "daxvideostate.h"

#include <QSharedData>

// Keeps the state of a video input as a value with copy-on-write data behind d. Copies of a state
// share one block until a setter writes, and the writer then gets its own block through the copy
// constructor here. The private payload is a raw pointer owned by the block, so it is cloned with
// the block and deleted with it. Comparison and text output leave the payload out.
class DaxVideoStateData : public QSharedData
{
public:
    DaxVideoStateData() = default;
    // A writer on a shared state gets its own payload.
    DaxVideoStateData(const DaxVideoStateData& other)
        : QSharedData(other)
        , valid(other.valid)
        , present(other.present)
        , recInhibit(other.recInhibit)
        , inputImageDesc(other.inputImageDesc)
        , captureImageDesc(other.captureImageDesc)
        , inputSource(other.inputSource)
        , inputTransport(other.inputTransport)
        , vfrfps(other.vfrfps)
        , privateData(other.privateData ? other.privateData->clone() : nullptr)
    {
    }
    // Memberwise assignment would leave two blocks owning one payload and lose the old one.
    DaxVideoStateData& operator=(const DaxVideoStateData&) = delete;
    ~DaxVideoStateData() { delete privateData; }

    bool valid = false;
    bool present = false;
    DaxId recInhibit;
    DaxImageDesc inputImageDesc;
    DaxImageDesc captureImageDesc;
    DaxId inputSource;
    DaxId inputTransport;
    int vfrfps = 0;
    // Owned by this block; null when no payload is attached.
    DaxPrivateData* privateData = nullptr;
};

DaxVideoState::DaxVideoState()
    : d(new DaxVideoStateData)
{
}
DaxVideoState::DaxVideoState(const DaxVideoState& other) = default;
DaxVideoState::DaxVideoState(DaxVideoState&& other) noexcept = default;
DaxVideoState& DaxVideoState::operator=(const DaxVideoState& other) = default;
DaxVideoState& DaxVideoState::operator=(DaxVideoState&& other) noexcept = default;
DaxVideoState::~DaxVideoState() = default;

bool DaxVideoState::isValid() const
{
    return d->valid;
}

bool DaxVideoState::isPresent() const
{
    return d->present;
}

DaxId DaxVideoState::recInhibit() const
{
    return d->recInhibit;
}

DaxImageDesc DaxVideoState::inputImageDesc() const
{
    return d->inputImageDesc;
}

DaxImageDesc DaxVideoState::captureImageDesc() const
{
    return d->captureImageDesc;
}

DaxId DaxVideoState::inputSource() const
{
    return d->inputSource;
}

DaxId DaxVideoState::inputTransport() const
{
    return d->inputTransport;
}

int DaxVideoState::vfrfps() const
{
    return d->vfrfps;
}

// The state keeps ownership: callers must not delete the result, nor use it after another payload
// has been attached or the owning block is gone.
const DaxPrivateData* DaxVideoState::privateData() const
{
    return d->privateData;
}

void DaxVideoState::setValid(bool valid)
{
    d->valid = valid;
}

void DaxVideoState::setPresent(bool present)
{
    d->present = present;
}

void DaxVideoState::setRecInhibit(DaxId reason)
{
    d->recInhibit = reason;
}

void DaxVideoState::setInputImageDesc(const DaxImageDesc& desc)
{
    d->inputImageDesc = desc;
}

void DaxVideoState::setCaptureImageDesc(const DaxImageDesc& desc)
{
    d->captureImageDesc = desc;
}

void DaxVideoState::setInputSource(DaxId source)
{
    d->inputSource = source;
}

void DaxVideoState::setInputTransport(DaxId transport)
{
    d->inputTransport = transport;
}

void DaxVideoState::setVFRFPS(int fps)
{
    d->vfrfps = fps;
}

// Takes ownership of data, so no other state or caller may delete it later. Passing null drops the
// current payload.
void DaxVideoState::attachPrivateData(DaxPrivateData* data)
{
    DaxVideoStateData* own = d.data(); // detaches first, so a shared payload is cloned, not stolen
    // Attaching the payload already held must do nothing, as the delete below would free it and
    // then store the dead pointer.
    if (own->privateData == data)
        return;
    delete own->privateData;
    own->privateData = data;
}

// The private payload takes no part, so states that differ only in it compare equal.
bool DaxVideoState::operator==(const DaxVideoState& other) const
{
    if (d == other.d)
        return true;
    return d->valid == other.d->valid && d->present == other.d->present
        && d->recInhibit == other.d->recInhibit && d->inputImageDesc == other.d->inputImageDesc
        && d->captureImageDesc == other.d->captureImageDesc && d->inputSource == other.d->inputSource
        && d->inputTransport == other.d->inputTransport && d->vfrfps == other.d->vfrfps;
}

QString DaxVideoState::toString() const
{
    const QString present = d->present ? QStringLiteral("PRESENT") : QStringLiteral("ABSENT");
    const QString valid = d->valid ? QStringLiteral("VALID") : QStringLiteral("INVALID");
    // One description is enough when input and capture agree; otherwise both are written with an
    // arrow from input to capture.
    if (d->inputImageDesc == d->captureImageDesc)
        return QStringLiteral("%1 %2 %3").arg(d->inputImageDesc.toString(), present, valid);
    return QStringLiteral("%1 -> %2 %3 %4")
        .arg(d->inputImageDesc.toString(), d->captureImageDesc.toString(), present, valid);
}
