// Subtitle records.
#include "daxsubtitle.h"

#include <QSharedData>

// Keeps the timing and images of a subtitle in one record and works out from the timing how far a
// fade has got at a given position.
class DaxSubtitleData : public QSharedData
{
public:
    int duration = 0;
    int fadeIn = 0;
    int fadeOut = 0;
    QList<DaxImage> images;
};

DaxSubtitle::DaxSubtitle()
    : d(new DaxSubtitleData)
{
}
DaxSubtitle::DaxSubtitle(const DaxSubtitle& other) = default;
DaxSubtitle& DaxSubtitle::operator=(const DaxSubtitle& other) = default;
DaxSubtitle::~DaxSubtitle() = default;

int DaxSubtitle::duration() const
{
    return d->duration;
}

int DaxSubtitle::fadeIn() const
{
    return d->fadeIn;
}

int DaxSubtitle::fadeOut() const
{
    return d->fadeOut;
}

void DaxSubtitle::setTiming(int duration, int fadeIn, int fadeOut)
{
    d->duration = duration;
    d->fadeIn = fadeIn;
    d->fadeOut = fadeOut;
}

QList<DaxImage>& DaxSubtitle::images()
{
    return d->images;
}

const QList<DaxImage>& DaxSubtitle::images() const
{
    return d->images;
}

// Outside 0 to duration - 1 the result is 'from'. With duration 100, fadeIn 10, fadeOut 20 and a
// fade from 0 to 255, position 5 gives 127, position 80 gives 255 and position 90 gives 128.
int DaxSubtitle::fadeValue(int position, int from, int to) const
{
    if (position < 0 || position >= d->duration || d->duration == 0)
        return from;
    // Where the two ramps overlap, the fade in wins. Since position is not negative, fadeIn is
    // above 0 here and can divide.
    if (position < d->fadeIn)
        return from + position * (to - from) / d->fadeIn;
    const int past = position + d->fadeOut - d->duration;
    if (past < 0 || d->fadeOut == 0)
        return to;
    return to - past * (to - from) / d->fadeOut;
}
