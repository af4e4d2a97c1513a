// The detected state of one video input. Implicitly shared; owns the plug-in's payload.
#pragma once

#include "daxid.h"
#include "daximagedesc.h"
#include "daxprivatedata.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class DaxVideoStateData;

class DaxVideoState
{
public:
    DaxVideoState();
    DaxVideoState(const DaxVideoState& other);
    DaxVideoState(DaxVideoState&& other) noexcept;
    DaxVideoState& operator=(const DaxVideoState& other);
    DaxVideoState& operator=(DaxVideoState&& other) noexcept;
    ~DaxVideoState();

    bool isValid() const;
    bool isPresent() const;
    DaxId recInhibit() const;
    DaxImageDesc inputImageDesc() const;
    DaxImageDesc captureImageDesc() const;
    DaxId inputSource() const;
    DaxId inputTransport() const;
    int vfrfps() const;
    // The state keeps ownership.
    const DaxPrivateData* privateData() const;

    void setValid(bool valid);
    void setPresent(bool present);
    void setRecInhibit(DaxId reason);
    void setInputImageDesc(const DaxImageDesc& desc);
    void setCaptureImageDesc(const DaxImageDesc& desc);
    void setInputSource(DaxId source);
    void setInputTransport(DaxId transport);
    void setVFRFPS(int fps);
    // Takes ownership of data and deletes the payload held before; null leaves none.
    void attachPrivateData(DaxPrivateData* data);

    // The payload takes no part.
    bool operator==(const DaxVideoState& other) const;
    bool operator!=(const DaxVideoState& other) const { return !(*this == other); }
    QString toString() const;

private:
    QSharedDataPointer<DaxVideoStateData> d;
};

Q_DECLARE_METATYPE(DaxVideoState)
