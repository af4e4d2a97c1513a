// What an opened stream holds: reel name, track descriptions, rate, first frame and length.
// Implicitly shared.
#pragma once

#include "daxaudiodesc.h"
#include "daximagedesc.h"
#include "daxvideorate.h"

#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class DaxStreamInfoData;

class DaxStreamInfo
{
public:
    DaxStreamInfo();
    DaxStreamInfo(const DaxStreamInfo& other);
    DaxStreamInfo& operator=(const DaxStreamInfo& other);
    ~DaxStreamInfo();

    QString reelName() const;
    void setReelName(const QString& name);
    QList<DaxImageDesc>& vids();
    const QList<DaxImageDesc>& vids() const;
    QList<DaxAudioDesc>& auds();
    const QList<DaxAudioDesc>& auds() const;
    DaxVideoRate effectiveFrameRate() const;
    void setEffectiveFrameRate(const DaxVideoRate& rate);
    // Number of the first frame.
    int offset() const;
    void setOffset(int offset);
    // Frames; 0 means unknown or empty.
    int length() const;
    void setLength(int length);

private:
    QSharedDataPointer<DaxStreamInfoData> d;
};

Q_DECLARE_METATYPE(DaxStreamInfo)
