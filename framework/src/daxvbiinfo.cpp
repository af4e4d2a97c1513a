// Vertical interval reports.
#include "daxvbiinfo.h"

#include <QSharedData>

// Groups a time stamp with two timecodes in one record, which the setters fill and the readers
// return by value. Each part is set on its own, and nothing here checks that they belong together.
// Until they are set, the timecodes are default ones without the Valid flag and print as dashes.
class DaxVbiInfoData : public QSharedData
{
public:
    DaxTimeStamp timeStamp;
    DaxTimecode inputTimecode;
    DaxTimecode tcgTimecode;
};

DaxVbiInfo::DaxVbiInfo()
    : d(new DaxVbiInfoData)
{
}
DaxVbiInfo::DaxVbiInfo(const DaxVbiInfo& other) = default;
DaxVbiInfo::DaxVbiInfo(DaxVbiInfo&& other) noexcept = default;
DaxVbiInfo& DaxVbiInfo::operator=(const DaxVbiInfo& other) = default;
DaxVbiInfo& DaxVbiInfo::operator=(DaxVbiInfo&& other) noexcept = default;
DaxVbiInfo::~DaxVbiInfo() = default;

DaxTimeStamp DaxVbiInfo::timeStamp() const
{
    return d->timeStamp;
}

DaxTimecode DaxVbiInfo::inputTimecode() const
{
    return d->inputTimecode;
}

DaxTimecode DaxVbiInfo::tcgTimecode() const
{
    return d->tcgTimecode;
}

void DaxVbiInfo::setTimeStamp(const DaxTimeStamp& stamp)
{
    d->timeStamp = stamp;
}

void DaxVbiInfo::setInputTimecode(const DaxTimecode& tc)
{
    d->inputTimecode = tc;
}

void DaxVbiInfo::setTcgTimecode(const DaxTimecode& tc)
{
    d->tcgTimecode = tc;
}
