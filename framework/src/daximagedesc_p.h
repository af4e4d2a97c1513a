// The shared records of the picture and sound descriptions and the look-up table.
#pragma once

#include "daxid.h"
#include "daximagedesc.h"
#include "daxrational.h"
#include "daxvideorate.h"

#include <QByteArray>
#include <QSharedData>
#include <QSize>
#include <QString>

// Plain reference-counted records for the picture description, the sound description and the
// look-up table. Their initial values decide what a default handle reports: progressive scan, no
// field dominance, zero channels and an empty table.
class DaxImageDescData : public QSharedData
{
public:
    QSize size;
    DaxRational aspectRatio;
    DaxVideoRate frameRate;
    DaxId dataType;
    qint32 scanMode = DaxImageDesc::Progressive;
    qint32 fieldDominance = DaxImageDesc::NoDominance;
};

class DaxAudioDescData : public QSharedData
{
public:
    DaxId dataType;
    DaxRational sampleRate;
    DaxVideoRate frameRate;
    qint32 chans = 0;
};

class DaxImageLutData : public QSharedData
{
public:
    DaxId type;
    qint32 entries = 0;
    qint32 channels = 0;
    qint32 bytesPerValue = 0;
    QString filename;
    QByteArray data;
};
