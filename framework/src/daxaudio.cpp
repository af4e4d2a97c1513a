// Audio blocks.
#include "daxaudio.h"

#include <QSharedData>

// Carries one block of sound: a description, a sample count and the buffer for the bytes, in one
// shared record. Description and sample count come first, because initBuffer() sizes the buffer
// from them; later changes to either do not resize it.
class DaxAudioData : public QSharedData
{
public:
    explicit DaxAudioData(quint64 tag)
        : tag(tag)
    {
    }

    quint64 tag;
    DaxBuffer buffer;
    DaxAudioDesc desc;
    int samples = 0;
};

DaxAudio::DaxAudio(quint64 tag)
    : d(new DaxAudioData(tag))
{
}
DaxAudio::DaxAudio(const DaxAudio& other) = default;
DaxAudio& DaxAudio::operator=(const DaxAudio& other) = default;
DaxAudio::~DaxAudio() = default;

bool DaxAudio::isValid() const
{
    return d->desc.isValid() && d->buffer.isValid() && d->samples != 0;
}

quint64 DaxAudio::tag() const
{
    return d->tag;
}

int DaxAudio::samples() const
{
    return d->samples;
}

void DaxAudio::setSamples(int samples)
{
    d->samples = samples;
}

DaxAudioDesc DaxAudio::desc() const
{
    return d->desc;
}

void DaxAudio::setDesc(const DaxAudioDesc& desc)
{
    d->desc = desc;
}

DaxBuffer& DaxAudio::buffer()
{
    return d->buffer;
}

const DaxBuffer& DaxAudio::buffer() const
{
    return d->buffer;
}

quint64 DaxAudio::requiredBufferBytes() const
{
    if (d->samples <= 0)
        return 0;
    // Two channels of 16 bits and 1024 samples need 4 * 1024 = 4096 bytes. A negative width counts
    // as 0 instead of wrapping to a huge unsigned number.
    return quint64(qMax(d->desc.bytesPerSample(), 0)) * quint64(d->samples);
}

bool DaxAudio::initBuffer()
{
    const quint64 bytes = requiredBufferBytes();
    if (bytes == 0)
        return false;
    d->buffer = DaxBuffer(bytes, 4096);
    // The earlier buffer is already gone here, so a failed allocation leaves the block invalid.
    if (!d->buffer.isValid())
        return false;
    d->buffer.setSize(bytes);
    return true;
}
