// Per-frame metadata from the input's ancillary data, and the played frame's timecode to the board.
// Stand-in until the real generator is in the tree: it adds nothing and writes nothing.
#pragma once

#include "daxframe.h"

#include <QObject>

class TavinDevice;

class MetadataGenerator : public QObject
{
    Q_OBJECT

public:
    MetadataGenerator();
    ~MetadataGenerator() override;

    void Initialize(const TavinDevice* device);
    void ParseAncillaryPackets(const TavinDevice* device, DaxFrame& frame);
    void WriteLTC(const TavinDevice* device, const DaxFrame& frame);

signals:
    void AncillaryDataReadyForDMA(quint32 seqTime, quint32 field1DeviceAddress, quint32 field1Size,
        quint32 field2DeviceAddress, quint32 field2Size);
    void raiseVFRAlarm(bool alarmActive);
    void vfrRateChanged(int vfrFrameRate);
};
