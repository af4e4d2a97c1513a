// Raw route: reports each frame's board places to the peer processor that records them.
// Stand-in until the real object is in the tree: its slots accept the reports and drop them.
#pragma once

#include <QObject>
#include <QString>

class TavinDevice;

class RawCapture : public QObject
{
    Q_OBJECT

public:
    RawCapture();
    ~RawCapture() override;

    bool Init(TavinDevice* device);

public slots:
    void BayerDataReadyForDMA(quint32 seqTime, quint32 frameDeviceAddress, quint32 frameSize);
    void AncillaryDataReadyForDMA(quint32 seqTime, quint32 field1DeviceAddress, quint32 field1Size,
        quint32 field2DeviceAddress, quint32 field2Size);
    void AudioDataReadyForDMA(quint32 seqTime, quint32 frameDeviceAddress1, quint32 frameSize1,
        quint32 frameDeviceAddress2, quint32 frameSize2);
    void StartClip();
    void NameClip(QString clipName, QString reelNo);
    void EndClip();
    void Shutdown();

private:
    TavinDevice* mDevice = nullptr;
};
