// A subtitle record of a frame: pictures and a fade envelope. Implicitly shared.
#pragma once

#include "daximage.h"

#include <QList>
#include <QSharedDataPointer>

class DaxSubtitleData;

class DaxSubtitle
{
public:
    DaxSubtitle();
    DaxSubtitle(const DaxSubtitle& other);
    DaxSubtitle& operator=(const DaxSubtitle& other);
    ~DaxSubtitle();

    int duration() const;
    int fadeIn() const;
    int fadeOut() const;
    void setTiming(int duration, int fadeIn, int fadeOut);
    QList<DaxImage>& images();
    const QList<DaxImage>& images() const;

    // Linear fade in, hold, fade out over duration positions; from outside it.
    int fadeValue(int position, int from, int to) const;

private:
    QSharedDataPointer<DaxSubtitleData> d;
};
