// CQTStreaming: the movie reader and writer behind the names the stream engine calls.
#include "movfile/cqtstreaming.h"

#include "movfile/cqtaudioconfiguration.h"
#include "movfile/cqtvideoconfiguration.h"
#include "moviereader.h"
#include "moviewriter.h"

// Puts one movie reader and one movie writer behind a single object and forwards calls to
// whichever half serves them. Queries and reads go to the reader, while track counts,
// configuration, frame and sample writes, and error state go to the writer. The two halves are
// kept from being open together: opening for reading is refused while the writer is open, and
// creating tracks or writing atoms is refused while the reader is open. Closing ends both, so the
// object does not need to know which half was in use.
class CQTStreaming::Impl
{
public:
    movfile::MovieWriter writer;
    movfile::MovieReader reader;
};

// make_unique needs the complete Impl type, which is why Impl is defined above this constructor.
CQTStreaming::CQTStreaming()
    : d(std::make_unique<Impl>())
{
}

// The result of Close is dropped here, so a caller who needs to know whether the writer closed
// properly must call Close first.
CQTStreaming::~CQTStreaming()
{
    Close();
}

bool CQTStreaming::OpenForReading(const std::string& path)
{
    if (d->writer.isOpen())
        return false;
    return d->reader.open(path);
}

std::uint16_t CQTStreaming::GetNumberOfVideoTracks() const
{
    return std::uint16_t(d->reader.videoTracks());
}

std::uint16_t CQTStreaming::GetNumberOfAudioTracks() const
{
    return std::uint16_t(d->reader.audioTracks());
}

std::uint16_t CQTStreaming::GetNumberOfTimecodeTracks() const
{
    return std::uint16_t(d->reader.timecodeTracks());
}

// The runtime type of config picks the reader call, and the reader receives that same object to
// fill in.
bool CQTStreaming::GetConfiguration(CQTAtomConfiguration& config) const
{
    if (auto* video = dynamic_cast<CQTVideoConfiguration*>(&config))
        return d->reader.videoConfiguration(*video);
    if (auto* audio = dynamic_cast<CQTAudioConfiguration*>(&config))
        return d->reader.audioConfiguration(*audio);
    // Any other configuration type gets false without the reader being asked.
    return false;
}

bool CQTStreaming::GetStartingTimecode(unsigned& start) const
{
    return d->reader.startingTimecode(start);
}

unsigned CQTStreaming::GetVideoFrameSize(unsigned track, unsigned frame) const
{
    return d->reader.videoFrameSize(track, frame);
}

unsigned CQTStreaming::ReadVideoFrame(
    unsigned track, unsigned frame, unsigned char* buffer, unsigned capacity, unsigned char*& data)
{
    return d->reader.readVideoFrame(track, frame, buffer, capacity, data);
}

unsigned CQTStreaming::ReadAudioSamples(unsigned track, unsigned start, unsigned count, unsigned char* dst)
{
    return d->reader.readAudioSamples(track, start, count, dst);
}

void CQTStreaming::SetNumberOfVideoTracks(std::uint16_t count)
{
    d->writer.setVideoCount(count);
}

void CQTStreaming::SetNumberOfAudioTracks(std::uint16_t count)
{
    d->writer.setAudioCount(count);
}

void CQTStreaming::SetNumberOfTimecodeTracks(std::uint16_t count)
{
    d->writer.setTimecodeCount(count);
}

bool CQTStreaming::CreateTracks()
{
    if (d->reader.isOpen())
        return false;
    return d->writer.createTracks();
}

bool CQTStreaming::SetConfiguration(const CQTAtomConfiguration& config)
{
    return d->writer.setConfiguration(config);
}

void CQTStreaming::EnableDirectIO(bool enable)
{
    d->writer.enableDirectIO(enable);
}

bool CQTStreaming::WriteAtoms(const std::string& path, unsigned preallocate, unsigned audioBurst)
{
    if (d->reader.isOpen())
        return false;
    return d->writer.writeAtoms(path, preallocate, audioBurst);
}

bool CQTStreaming::SetStartingTimecode(unsigned frameCount)
{
    return d->writer.setStartingTimecode(frameCount);
}

bool CQTStreaming::SetDropFrameFlag(bool dropFrame)
{
    return d->writer.setDropFrameFlag(dropFrame);
}

// Passes a null owner, so nothing here keeps data alive on the caller's behalf.
bool CQTStreaming::WriteVideoFrameToChunk(unsigned track, unsigned char* data, unsigned size)
{
    return d->writer.writeVideoFrame(track, data, size, nullptr);
}

// The shared owner travels with the buffer; moving it hands over this reference without another
// count update.
bool CQTStreaming::WriteVideoFrameToChunk(
    unsigned track, unsigned char* data, unsigned size, std::shared_ptr<const void> owner)
{
    return d->writer.writeVideoFrame(track, data, size, std::move(owner));
}

bool CQTStreaming::CreatingVideoChunk() const
{
    return d->writer.creatingVideoChunk();
}

bool CQTStreaming::WriteAudioSamples(unsigned track, unsigned char* data, unsigned bytes)
{
    return d->writer.writeAudioSamples(track, data, bytes);
}

bool CQTStreaming::FlushToDisk()
{
    return d->writer.flushToDisk();
}

bool CQTStreaming::Close()
{
    bool ok = d->writer.close();
    // The reader is closed whatever the writer returned, and only the writer's result reaches the
    // caller.
    d->reader.close();
    return ok;
}

bool CQTStreaming::WasCutShort() const
{
    return d->writer.cutShort();
}

// Reports the writer's error only; a failed read does not show up through this call.
int CQTStreaming::GetFileError() const
{
    return d->writer.fileError();
}
