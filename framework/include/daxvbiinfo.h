// What one vertical interval reports: when, the input timecode and the generator's value.
// Implicitly shared.
#pragma once

#include "daxtimecode.h"
#include "daxtimestamp.h"

#include <QMetaType>
#include <QSharedDataPointer>

// Carries a time stamp and two timecodes as one value behind a shared pointer; the copy, move and
// destroy members are only declared here because they need the complete data class.
class DaxVbiInfoData;

class DaxVbiInfo
{
public:
    DaxVbiInfo();
    DaxVbiInfo(const DaxVbiInfo& other);
    DaxVbiInfo(DaxVbiInfo&& other) noexcept;
    DaxVbiInfo& operator=(const DaxVbiInfo& other);
    DaxVbiInfo& operator=(DaxVbiInfo&& other) noexcept;
    ~DaxVbiInfo();

    DaxTimeStamp timeStamp() const;
    DaxTimecode inputTimecode() const;
    DaxTimecode tcgTimecode() const;
    void setTimeStamp(const DaxTimeStamp& stamp);
    void setInputTimecode(const DaxTimecode& tc);
    void setTcgTimecode(const DaxTimecode& tc);

private:
    QSharedDataPointer<DaxVbiInfoData> d;
};

// Lets the value travel in a QVariant or a queued signal.
Q_DECLARE_METATYPE(DaxVbiInfo)
