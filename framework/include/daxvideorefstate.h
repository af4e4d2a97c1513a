// The state of a reference (genlock) input. Implicitly shared.
#pragma once

#include "daxid.h"
#include "daximagedesc.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

// Describes one reference input as a value: its image description, its source and two separate
// flags for locked and present. Engines report it through refInputChanged, and DaxVideoDevice
// keeps the last one for each input.
class DaxVideoRefStateData;

class DaxVideoRefState
{
public:
    DaxVideoRefState();
    DaxVideoRefState(const DaxVideoRefState& other);
    DaxVideoRefState(DaxVideoRefState&& other) noexcept;
    DaxVideoRefState& operator=(const DaxVideoRefState& other);
    DaxVideoRefState& operator=(DaxVideoRefState&& other) noexcept;
    ~DaxVideoRefState();

    DaxImageDesc imageDesc() const;
    DaxId source() const;
    bool locked() const;
    bool present() const;
    void setImageDesc(const DaxImageDesc& desc);
    void setSource(const DaxId& source);
    void setLocked(bool locked);
    void setPresent(bool present);

    bool operator==(const DaxVideoRefState& other) const { return !(*this != other); }
    // This is the comparison that does the work, and equality is its negation, so a new field must
    // be added here.
    bool operator!=(const DaxVideoRefState& other) const;
    // "<desc> Src: <source name> Locked|Unlocked Present|Not Present"
    QString toString() const;

private:
    QSharedDataPointer<DaxVideoRefStateData> d;
};

Q_DECLARE_METATYPE(DaxVideoRefState)
