// The shared record of DaxTimecode.
#pragma once

#include <QSharedData>

class DaxTimecodeData : public QSharedData
{
public:
    qint8 hour = 0;
    qint8 min = 0;
    qint8 sec = 0;
    qint8 frame = 0;
    qint16 fps = 0;
    quint16 flags = 0;
    quint32 userBits = 0;
};
