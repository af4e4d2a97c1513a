// The unit of media moved everywhere: pictures, audio blocks, metadata and a subtitle record.
// Implicitly shared; the pictures and audio blocks inside are explicitly shared, so copying or
// detaching a frame never copies picture or sound bytes.
#pragma once

#include "daxaudio.h"
#include "daximage.h"
#include "daxmetadata.h"
#include "daxsubtitle.h"

#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>

class DaxFrameData;

class DaxFrame
{
public:
    DaxFrame();
    DaxFrame(const DaxFrame& other);
    DaxFrame(DaxFrame&& other) noexcept;
    DaxFrame& operator=(const DaxFrame& other);
    DaxFrame& operator=(DaxFrame&& other) noexcept;
    ~DaxFrame();

    // The non-const forms detach the frame first.
    QList<DaxImage>& vids();
    const QList<DaxImage>& vids() const;
    QList<DaxAudio>& auds();
    const QList<DaxAudio>& auds() const;
    DaxMetadataHash& meta();
    const DaxMetadataHash& meta() const;
    DaxSubtitle& subtitle();
    const DaxSubtitle& subtitle() const;

    // The KeyFrame (25) metadata as bool; false when absent.
    bool isKeyFrame() const;
    void setKeyFrameFlag(bool keyFrame);
    // At least one picture, and every picture valid.
    bool hasValidVideo() const;

private:
    QSharedDataPointer<DaxFrameData> d;
};

Q_DECLARE_METATYPE(DaxFrame)
