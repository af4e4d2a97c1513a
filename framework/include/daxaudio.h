// A block of interleaved sound samples with its description. Explicitly shared: copies refer to
// the same block and never copy its bytes.
#pragma once

#include "daxaudiodesc.h"
#include "daxbuffer.h"

#include <QExplicitlySharedDataPointer>

class DaxAudioData;

class DaxAudio
{
public:
    explicit DaxAudio(quint64 tag = 0);
    DaxAudio(const DaxAudio& other);
    DaxAudio& operator=(const DaxAudio& other);
    ~DaxAudio();

    // A valid description, a valid buffer and samples.
    bool isValid() const;
    quint64 tag() const;
    int samples() const;
    void setSamples(int samples);
    DaxAudioDesc desc() const;
    void setDesc(const DaxAudioDesc& desc);
    DaxBuffer& buffer();
    const DaxBuffer& buffer() const;
    // bytesPerSample x samples.
    quint64 requiredBufferBytes() const;
    // Replaces the buffer by a fresh one of requiredBufferBytes, size set. False when nothing is
    // required (buffer untouched) or when the allocation failed.
    bool initBuffer();

    bool isSharedWith(const DaxAudio& other) const { return d == other.d; }

private:
    QExplicitlySharedDataPointer<DaxAudioData> d;
};
