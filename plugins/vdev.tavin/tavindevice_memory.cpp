// The board memory map, the video format tables and the current track buffer.
#include "tavindevice.h"

#include "daxlog.h"

#include <cstdlib>
#include <cstring>

// Divides board memory into buffers, turns an image description into a board video format and
// reports which transfer buffer a track is on. initMemoryMap() takes its areas through
// reserveMain() and reserveScaler(), which share one bump allocator and differ in the running
// offset they advance and the end they must respect. It resets both offsets first, so buffer
// addresses can be used once it has returned true. The format lookup is a search of a constant
// table and touches no device state.
static const char* const kTavindeviceMemorySource = "tavindevice_memory";

namespace {

struct ModeInfo
{
    unsigned width;
    unsigned height;
    // Compared with int(desc.scanMode()). The swap tables in tavindevice_paths.cpp show that 1
    // marks interlaced rows and 2 marks PsF rows.
    int scan;
    // Whole frames per second with the fraction cut off, so 29.97 is stored as 29 and stays
    // distinct from 30.
    int rate;
    int format;
};

// clang-format off
const ModeInfo modeInfo[] = {
    {720, 486, 2, 23, 1}, {720, 486, 2, 24, 2}, {720, 486, 2, 29, 3}, {720, 486, 1, 29, 4},
    {720, 486, 0, 47, 5}, {720, 486, 0, 59, 6},
    {720, 576, 2, 25, 7}, {720, 576, 1, 25, 8}, {720, 576, 0, 50, 9},
    {1280, 720, 0, 23, 10}, {1280, 720, 0, 24, 11}, {1280, 720, 0, 25, 12}, {1280, 720, 0, 29, 13},
    {1280, 720, 0, 30, 14}, {1280, 720, 0, 50, 15}, {1280, 720, 0, 59, 16}, {1280, 720, 0, 60, 17},
    {1920, 1080, 1, 25, 18}, {1920, 1080, 1, 29, 19}, {1920, 1080, 1, 30, 20},
    {1920, 1080, 2, 23, 21}, {1920, 1080, 2, 24, 22}, {1920, 1080, 2, 25, 23}, {1920, 1080, 2, 29, 24},
    {1920, 1080, 2, 30, 25},
    {1920, 1080, 0, 23, 26}, {1920, 1080, 0, 24, 27}, {1920, 1080, 0, 25, 28}, {1920, 1080, 0, 29, 29},
    {1920, 1080, 0, 30, 30}, {1920, 1080, 0, 47, 31}, {1920, 1080, 0, 48, 32}, {1920, 1080, 0, 50, 33},
    {1920, 1080, 0, 59, 34}, {1920, 1080, 0, 60, 35},
    {2048, 1080, 1, 25, 36}, {2048, 1080, 1, 29, 37}, {2048, 1080, 1, 30, 38},
    {2048, 1080, 2, 23, 39}, {2048, 1080, 2, 24, 40}, {2048, 1080, 2, 25, 41}, {2048, 1080, 2, 29, 42},
    {2048, 1080, 2, 30, 43},
    {2048, 1080, 0, 23, 44}, {2048, 1080, 0, 24, 45}, {2048, 1080, 0, 25, 46}, {2048, 1080, 0, 29, 47},
    {2048, 1080, 0, 30, 48}, {2048, 1080, 0, 47, 49}, {2048, 1080, 0, 48, 50}, {2048, 1080, 0, 50, 51},
    {2048, 1080, 0, 59, 52}, {2048, 1080, 0, 60, 53},
    {3840, 2160, 2, 23, 59}, {3840, 2160, 2, 24, 60}, {3840, 2160, 2, 25, 61}, {3840, 2160, 2, 29, 62},
    {3840, 2160, 2, 30, 63},
    {3840, 2160, 0, 23, 64}, {3840, 2160, 0, 24, 65}, {3840, 2160, 0, 25, 66}, {3840, 2160, 0, 29, 67},
    {3840, 2160, 0, 30, 68}, {3840, 2160, 0, 50, 71}, {3840, 2160, 0, 59, 72}, {3840, 2160, 0, 60, 73},
    {4096, 2160, 2, 23, 74}, {4096, 2160, 2, 24, 75}, {4096, 2160, 2, 25, 76}, {4096, 2160, 2, 29, 77},
    {4096, 2160, 2, 30, 78},
    {4096, 2160, 0, 23, 79}, {4096, 2160, 0, 24, 80}, {4096, 2160, 0, 25, 81}, {4096, 2160, 0, 29, 82},
    {4096, 2160, 0, 30, 83}, {4096, 2160, 0, 50, 86}, {4096, 2160, 0, 59, 87}, {4096, 2160, 0, 60, 88},
};
// clang-format on

static_assert(std::size(modeInfo) == 79);

// Exclusive end of board memory, 2 GiB: an area may end exactly here but not one byte beyond.
constexpr unsigned kMemoryLimit = 0x80000000u;
// The main region runs from 0 up to the scaler's region, which runs up to the end of board memory.
constexpr unsigned kScalerRegionStart = 0x20000000u;

// An area at `offset` that must end by `end`.
bool reserve(unsigned& offset, unsigned long long bytes, unsigned long long end, unsigned& start)
{
    // Written before the checks, so the caller's start changes even when the reservation fails.
    start = offset;
    // Worked out in 64 bits, and before addToOffset() moves offset, so a large size cannot wrap
    // round and pass the end test.
    const unsigned long long next = offset + bytes;
    // The size test must come first: it keeps the cast to unsigned from losing bits, and when it
    // fails offset stays put. A failure of either later test leaves offset already advanced, so a
    // failed map has to be started again from the beginning.
    return bytes <= kMemoryLimit && !TavinDevice::addToOffset(offset, unsigned(bytes)) && next <= end;
}

} // namespace

// clang-format off
const GRV4VideoFormat TavinDevice::segFrameInfo[20][4] = {
    {GRV4VideoFormat(21), GRV4VideoFormat(26), GRV4VideoFormat(21), GRV4VideoFormat(26)},
    {GRV4VideoFormat(22), GRV4VideoFormat(27), GRV4VideoFormat(22), GRV4VideoFormat(27)},
    {GRV4VideoFormat(23), GRV4VideoFormat(28), GRV4VideoFormat(23), GRV4VideoFormat(28)},
    {GRV4VideoFormat(24), GRV4VideoFormat(29), GRV4VideoFormat(24), GRV4VideoFormat(29)},
    {GRV4VideoFormat(25), GRV4VideoFormat(30), GRV4VideoFormat(25), GRV4VideoFormat(30)},
    {GRV4VideoFormat(39), GRV4VideoFormat(44), GRV4VideoFormat(39), GRV4VideoFormat(44)},
    {GRV4VideoFormat(40), GRV4VideoFormat(45), GRV4VideoFormat(40), GRV4VideoFormat(45)},
    {GRV4VideoFormat(41), GRV4VideoFormat(46), GRV4VideoFormat(41), GRV4VideoFormat(46)},
    {GRV4VideoFormat(42), GRV4VideoFormat(47), GRV4VideoFormat(42), GRV4VideoFormat(47)},
    {GRV4VideoFormat(43), GRV4VideoFormat(48), GRV4VideoFormat(43), GRV4VideoFormat(48)},
    {GRV4VideoFormat(59), GRV4VideoFormat(64), GRV4VideoFormat(21), GRV4VideoFormat(26)},
    {GRV4VideoFormat(60), GRV4VideoFormat(65), GRV4VideoFormat(22), GRV4VideoFormat(27)},
    {GRV4VideoFormat(61), GRV4VideoFormat(66), GRV4VideoFormat(23), GRV4VideoFormat(28)},
    {GRV4VideoFormat(62), GRV4VideoFormat(67), GRV4VideoFormat(24), GRV4VideoFormat(29)},
    {GRV4VideoFormat(63), GRV4VideoFormat(68), GRV4VideoFormat(25), GRV4VideoFormat(30)},
    {GRV4VideoFormat(74), GRV4VideoFormat(79), GRV4VideoFormat(39), GRV4VideoFormat(44)},
    {GRV4VideoFormat(75), GRV4VideoFormat(80), GRV4VideoFormat(40), GRV4VideoFormat(45)},
    {GRV4VideoFormat(76), GRV4VideoFormat(81), GRV4VideoFormat(41), GRV4VideoFormat(46)},
    {GRV4VideoFormat(77), GRV4VideoFormat(82), GRV4VideoFormat(42), GRV4VideoFormat(47)},
    {GRV4VideoFormat(78), GRV4VideoFormat(83), GRV4VideoFormat(43), GRV4VideoFormat(48)},
};
// clang-format on

const GRV4VideoSource TavinDevice::srcFramer[2] = {GRV4VideoSource(6), GRV4VideoSource(7)};
const GRV4VideoChannel TavinDevice::vidChannel[4] = {GRV4VideoChannel(1), GRV4VideoChannel(2), GRV4VideoChannel(3),
                                                     GRV4VideoChannel(4)};

// Returns true when the area does not fit, the opposite sense of the reserve functions. With
// offset 0x7FFFFFF0 and size 0x20 the end is 0x80000010, past the limit, so the result is true.
// The offset moves on in either case.
bool TavinDevice::addToOffset(unsigned& offset, unsigned size)
{
    const unsigned long long end = static_cast<unsigned long long>(offset) + size;
    offset += size;
    return end > kMemoryLimit;
}

// Main areas must end by the scaler region's start, so they share the first 512 MiB.
bool TavinDevice::reserveMain(unsigned& start, unsigned long long bytes)
{
    return reserve(memOffset, bytes, kScalerRegionStart, start);
}

bool TavinDevice::reserveScaler(unsigned& start, unsigned long long bytes)
{
    return reserve(scalerMemOffset, bytes, kMemoryLimit, start);
}

// Reserves areas one after another and stops at the first that does not fit. The order fixes the
// addresses: the panel buffer takes 0 to 0x12C000, audio follows up to 0xFD2000, and the ancillary
// slots begin there. Changing a size or the order moves whatever comes later.
bool TavinDevice::initMemoryMap()
{
    const bool capture = setup.mode() == DaxVideoDeviceSetup::Capture;
    memOffset = 0;
    scalerMemOffset = kScalerRegionStart;

    panelBufferSize = 1228800;
    if (!reserveMain(panelBufferStart, panelBufferSize)) {
        daxLogOutput(
            DaxLogError, kTavindeviceMemorySource, __LINE__, "Out of Memory at Panel Buffer Config\n");
        return false;
    }
    audioBufferSize = 0xEA6000;
    if (!reserveMain(audioBufferStart, audioBufferSize)) {
        daxLogOutput(
            DaxLogError, kTavindeviceMemorySource, __LINE__, "Out of Memory at Audio Buffer Config\n");
        return false;
    }
    ancExtBufferSize = 0x10000;
    const int slotCount = capture ? sequencerDepth : seqInputDepth;
    // The 1ull makes the product 64 bits wide. A negative slot count would become a huge size and
    // be refused rather than wrap to a small one.
    if (!reserveMain(ancExtBufferStart, 1ull * ancExtBufferSize * unsigned(slotCount))) {
        daxLogOutput(DaxLogError, kTavindeviceMemorySource, __LINE__,
            "Out of Memory at Ancillary Data Buffer Config\n");
        return false;
    }
    // For capture, the first 16 KiB of every 64 KiB ancillary slot is zeroed on the board, so
    // stale memory there is not taken for captured data. If calloc returns null the clearing is
    // skipped and the map is still built.
    if (capture) {
        constexpr unsigned kClearBytes = 16384;
        if (void* zeros = std::calloc(1, kClearBytes)) {
            for (int i = 0; i < sequencerDepth; ++i)
                dma->Transfer(GRV4_DmaDirection_ToBoard, zeros, ancExtBufferStart + unsigned(i) * ancExtBufferSize,
                              kClearBytes);
            std::free(zeros);
        }
    }
    // Comes from the second region, so it starts at 0x20000000 whatever the main areas used, and
    // ends at 0x24000000.
    scalerBufferSize = 0x4000000;
    if (!reserveScaler(scalerBufferStart, scalerBufferSize)) {
        daxLogOutput(
            DaxLogError, kTavindeviceMemorySource, __LINE__, "Out of Memory at Scaler Buffer Config\n");
        return false;
    }
    // These are sizes and counts alone; no space is reserved for them here and neither offset
    // moves.
    convertBufferSize = 0x880000;
    convertBufferCount = 4;
    hdmiBufferSize = 0x21C0000;
    hdmiBufferCount = 2;
    return true;
}

GRV4VideoFormat TavinDevice::imageDescToGRV4VideoFormat(const DaxImageDesc& desc)
{
    // Truncated to match the table's rate column: 59.94 becomes 59 and finds a different row from
    // 60.
    const int rate = int(desc.frameRate().toDouble());
    const int scan = int(desc.scanMode());
    for (const ModeInfo& m : modeInfo) {
        if (int(m.width) == desc.width() && int(m.height) == desc.height() && m.rate == rate && m.scan == scan)
            return GRV4VideoFormat(m.format);
    }
    return GRV4_VideoFormat_None;
}

// Gives -1 when there is no track for the current mode or the track has no current transfer
// buffer, so callers must test for a negative number before using it as an index.
int TavinDevice::currentTrackBufferNumber(bool first) const
{
    const bool capture = setup.mode() == DaxVideoDeviceSetup::Capture;
    GRV4Track* track = nullptr;
    if (dataMode == 1)
        track = capture ? static_cast<GRV4Track*>(proresEncodertrk) : static_cast<GRV4Track*>(proresDecodertrk);
    else if (dataMode == 3)
        track = capture ? vidCapturetrk[0] : vidPlaytrk[0];
    // Also reached when dataMode is neither 1 nor 3, because track then keeps its null start
    // value.
    if (!track)
        return -1;
    GRV4TransferBufferRecord record;
    if (track->GetCurrentTransferBuffer(record) <= 0)
        return -1;
    return int(first ? record.firstBufferNumber : record.currentBufferNumber);
}
