// Pictures of the simulated board: bar-coded test pictures, the ProRes ring encoded with libavcodec as the
// hardware codec would, uncompressed frame buffers and reading the bar code back.
//
// Input pictures: a mid-grey field (ProRes ring pictures: with low noise, so that frames come out near the
// profile's size) with two bands of 34 cells across the width, each band an eighth of the height high.
// Cell 0 is white and cell 1 black (the marker), cells 2-33 carry a 32-bit number, most significant bit
// first, white for 1. The band at an eighth of the height carries the input's number less one in its top
// eight bits and the frame number (for the ProRes ring: the ring index) below; the band at half the
// height the input timecode's first packed word. A test-signal picture is seven grey bars with one band
// whose marker is inverted (cell 0 black, cell 1 white) and whose number is the generator's; black is
// black. Interlaced formats are coded as interlaced ProRes with the format's field order.
#include "grv4simboard.h"

#include "grv4videoconfiguration.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace grv4sim {

namespace {

// Two marker cells and 32 bits. Writer and readers both derive the cell width from this, so they
// stay in step.
constexpr unsigned kCells = 34;
constexpr uint16_t kWhite = 940;
constexpr uint16_t kBlack = 64;
// Serves as mid-grey luma and also as the neutral chroma value, which is why the packed pictures
// have no colour.
constexpr uint16_t kGrey = 512;
// Noise of the ring pictures outside the bar code, in 10-bit steps.
constexpr int kLumaNoise = 24;
constexpr int kChromaNoise = 12;

// Luma of the bars of a test-signal picture, left to right.
constexpr uint16_t kBars[] = {940, 840, 713, 613, 391, 291, 164};
// Comes to 502, so plain grey (512) reads as white. A grey picture thus shows two white marker
// cells, which is neither marker.
constexpr unsigned kThreshold = (kWhite + kBlack) / 2;
// Below this every cell of a black picture stays; grey and bars are above it.
constexpr unsigned kDark = (kBlack + kGrey) / 2;

using LumaSampler = std::function<unsigned(unsigned, unsigned)>;

// With 1080 rows the bands start at rows 135 and 540 and are 135 rows high, so they never overlap.
unsigned bandTop(unsigned height, int band)
{
    return band == 0 ? height / 8 : height / 2;
}

bool inBand(unsigned height, int band, unsigned y)
{
    return y >= bandTop(height, band) && y < bandTop(height, band) + height / 8;
}

// Luma of one row of a band carrying `value`; a test-signal band has its marker inverted.
void bandRow(std::vector<uint16_t>& row, unsigned width, uint32_t value, bool inverted = false)
{
    // Starting from grey also covers the pixels right of the last cell: at width 1920 a cell is 56
    // pixels, the cells end at 1904 and 16 pixels stay grey.
    row.assign(width, kGrey);
    const unsigned cell = width / kCells;
    for (unsigned k = 0; k < kCells; ++k) {
        bool white = (k == 0) != inverted;
        // Cell 2 takes bit 31 and cell 33 bit 0; bandValue shifts the bits back in the same order.
        if (k >= 2)
            white = value >> (31 - (k - 2)) & 1;
        for (unsigned x = k * cell; x < (k + 1) * cell && x < width; ++x)
            row[x] = white ? kWhite : kBlack;
    }
}

void barsRow(std::vector<uint16_t>& row, unsigned width)
{
    row.resize(width);
    // Scaling before dividing spreads the rounding over the row: at width 1920 pixel 274 gives
    // 1918 / 1920, bar 0, and pixel 275 gives 1925 / 1920, bar 1.
    for (unsigned x = 0; x < width; ++x)
        row[x] = kBars[x * std::size(kBars) / width];
}

uint32_t inputBandValue(const PictureContent& what, uint64_t number)
{
    // The clamp keeps the input's number less one within eight bits, and the mask wraps the frame
    // number at 16777216. Input 2 at frame 5 gives 0x01000005.
    return static_cast<uint32_t>(std::clamp(what.source, 1, 256) - 1) << 24
        | static_cast<uint32_t>(number & 0xFFFFFF);
}

// Average luma of cell k of a band (10-bit scale).
unsigned cellLuma(unsigned width, unsigned height, int band, unsigned k, const LumaSampler& luma)
{
    // Only the middle half of the cell, in both directions, is sampled, so edges softened by
    // coding or scaling do not count. At 1920x1080 cell 0 is read at x 14, 21, 28 and 35 on rows
    // 168 to 232 in steps of 16, 20 samples in all. The steps are at least 1, or the loops would
    // not end on small pictures.
    const unsigned cell = width / kCells;
    const unsigned top = bandTop(height, band);
    const unsigned rows = height / 8;
    unsigned sum = 0, n = 0;
    for (unsigned y = top + rows / 4; y < top + rows * 3 / 4; y += std::max(1u, rows / 8))
        for (unsigned x = k * cell + cell / 4; x < k * cell + cell * 3 / 4; x += std::max(1u, cell / 8), ++n)
            sum += luma(x, y);
    return n ? sum / n : 0;
}

// Reads the 32 number cells without looking at the marker; callers test cells 0 and 1 first, as
// any picture yields some number here.
uint32_t bandValue(unsigned width, unsigned height, int band, const LumaSampler& luma)
{
    uint32_t value = 0;
    for (unsigned k = 2; k < kCells; ++k)
        value = value << 1 | (cellLuma(width, height, band, k, luma) >= kThreshold ? 1u : 0u);
    return value;
}

// The smallest picture for which cellLuma finds a sample: a cell of two pixels and a band of two
// rows. A one-pixel cell would have an empty middle half and read as zero.
bool readable(unsigned width, unsigned height)
{
    return width / kCells >= 2 && height >= 16;
}

// Reads a band back through a luma sampler (10-bit scale); -1 without an input picture's marker.
int64_t readBand(unsigned width, unsigned height, int band, const LumaSampler& luma)
{
    // The test-signal marker is refused here too, as its cell 0 is black. The 64-bit result keeps
    // -1 apart from the number 0xFFFFFFFF.
    if (!readable(width, height) || cellLuma(width, height, band, 0, luma) < kThreshold
        || cellLuma(width, height, band, 1, luma) >= kThreshold)
        return -1;
    return bandValue(width, height, band, luma);
}

// Sorts a picture by the two marker cells of the upper band, then reads the number as that kind
// defines it. Two white cells, or two dark ones in a picture that is not dark throughout, leave
// the default kind.
PictureContent readContent(unsigned width, unsigned height, const LumaSampler& luma)
{
    PictureContent content;
    if (!readable(width, height))
        return content;
    const bool first = cellLuma(width, height, 0, 0, luma) >= kThreshold;
    const bool second = cellLuma(width, height, 0, 1, luma) >= kThreshold;
    if (first && !second) {
        const uint32_t value = bandValue(width, height, 0, luma);
        content.kind = PictureKind::Input;
        // Undoes inputBandValue: 0x01000005 gives input 2 and number 5.
        content.source = static_cast<int>(value >> 24) + 1;
        content.number = value & 0xFFFFFF;
    } else if (!first && second) {
        content.kind = PictureKind::TestSignal;
        content.source = static_cast<int>(bandValue(width, height, 0, luma));
    } else if (!first && !second) {
        // Black: every cell of both bands dark.
        bool dark = true;
        // A dark marker alone does not prove black, so all 34 cells of both bands must average
        // below 288. The first brighter cell ends both loops.
        for (int band = 0; band < 2 && dark; ++band)
            for (unsigned k = 0; k < kCells && dark; ++k)
                dark = cellLuma(width, height, band, k, luma) < kDark;
        if (dark)
            content.kind = PictureKind::Black;
    }
    return content;
}

// Packs one row of 10-bit luma with neutral chroma. `out` must hold the format's full row bytes,
// and a format without a case leaves it untouched.
void packRow(uint8_t* out, const uint16_t* y, unsigned width, GRV4PixelFormat pixelFormat)
{
    switch (pixelFormat) {
    case GRV4_PixelFormat_YCbCr422_10Bit: {
        const unsigned rowBytes = GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat);
        // The row may be padded past the picture width, and whole groups are written; pixels
        // beyond the width become black instead of being read past the end of `y`.
        auto luma = [&](unsigned x) -> uint32_t { return x < width ? y[x] : kBlack; };
        auto* words = reinterpret_cast<uint32_t*>(out);
        // Each group of 16 bytes holds six pixels in four words, three 10-bit samples to a word.
        // Luma and chroma alternate, so luma is in the middle field of words 0 and 2 and in the
        // outer fields of words 1 and 3. lumaAt must match this.
        for (unsigned g = 0; g < rowBytes / 16; ++g) {
            const unsigned x = g * 6;
            const uint32_t c = kGrey;
            words[g * 4 + 0] = c | luma(x) << 10 | c << 20;
            words[g * 4 + 1] = luma(x + 1) | c << 10 | luma(x + 2) << 20;
            words[g * 4 + 2] = c | luma(x + 3) << 10 | c << 20;
            words[g * 4 + 3] = luma(x + 4) | c << 10 | luma(x + 5) << 20;
        }
        break;
    }
    case GRV4_PixelFormat_YCbCr422_8Bit:
        for (unsigned x = 0; x < width; ++x) {
            // Chroma comes first in each byte pair. Dropping two bits turns white 940 into 235,
            // and lumaAt shifts it back to 940.
            out[x * 2] = static_cast<uint8_t>(kGrey >> 2);
            out[x * 2 + 1] = static_cast<uint8_t>(y[x] >> 2);
        }
        break;
    case GRV4_PixelFormat_RGB444_10Bit: {
        auto* words = reinterpret_cast<uint32_t*>(out);
        // The same value in all three components makes a grey pixel, so lumaAt can read any one of
        // them; it takes the middle one.
        for (unsigned x = 0; x < width; ++x)
            words[x] = static_cast<uint32_t>(y[x]) << 20 | static_cast<uint32_t>(y[x]) << 10 | y[x];
        break;
    }
    case GRV4_PixelFormat_RawBayer_10Bit:
        // The luma is ignored and the row is flat, so a raw picture carries no bar code. The frame
        // readers return early for this format.
        std::memset(out, 0x80, GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat));
        break;
    default:
        break;
    }
}

unsigned lumaAt(const uint8_t* frame, unsigned width, GRV4PixelFormat pixelFormat, unsigned x, unsigned y)
{
    const uint8_t* row = frame + static_cast<size_t>(y) * GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat);
    switch (pixelFormat) {
    case GRV4_PixelFormat_YCbCr422_10Bit: {
        // The inverse of packRow's grouping: pixel 8 is in group 1, words 4 to 7, with remainder
        // 2, the top field of that group's second word.
        const auto* words = reinterpret_cast<const uint32_t*>(row) + (x / 6) * 4;
        switch (x % 6) {
        case 0: return words[0] >> 10 & 0x3FF;
        case 1: return words[1] & 0x3FF;
        case 2: return words[1] >> 20 & 0x3FF;
        case 3: return words[2] >> 10 & 0x3FF;
        case 4: return words[3] & 0x3FF;
        default: return words[3] >> 20 & 0x3FF;
        }
    }
    case GRV4_PixelFormat_YCbCr422_8Bit:
        return static_cast<unsigned>(row[x * 2 + 1]) << 2;
    case GRV4_PixelFormat_RGB444_10Bit:
        return reinterpret_cast<const uint32_t*>(row)[x] >> 10 & 0x3FF;
    default:
        return 0;
    }
}

// Background frames per (format, pixel format, picture kind), packed once: grey for an input picture,
// the bars of a test signal, black.
std::shared_ptr<const std::vector<uint8_t>> background(
    GRV4VideoFormat format, GRV4PixelFormat pixelFormat, PictureKind kind)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, std::shared_ptr<const std::vector<uint8_t>>> cache;
    // The lock is held while a frame is built, so two callers never build the same one. Entries
    // are not changed once stored, and a caller can go on reading its frame after the lock is
    // released.
    std::lock_guard lock(mutex);
    auto& slot = cache[{format, pixelFormat, static_cast<int>(kind)}];
    if (!slot) {
        const unsigned width = GRV4VideoFormatInfo::GetImageWidth(format);
        const unsigned height = GRV4VideoFormatInfo::GetImageHeight(format);
        const unsigned rowBytes = GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat);
        auto frame = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(rowBytes) * height);
        std::vector<uint16_t> luma(width, kind == PictureKind::Black ? kBlack : kGrey);
        if (kind == PictureKind::TestSignal)
            barsRow(luma, width);
        std::vector<uint8_t> row(rowBytes + 16);
        packRow(row.data(), luma.data(), width, pixelFormat);
        // Every row of a background is the same, so one is packed and copied down the frame.
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(frame->data() + static_cast<size_t>(y) * rowBytes, row.data(), rowBytes);
        slot = frame;
    }
    return slot;
}

// ---- ProRes

// The encoder of the simulated hardware codec.
constexpr const char* kEncoderName = "prores_ks";

// These are libavcodec's ProRes profile ids, used for both the context field and the encoder's own
// option.
int proresProfile(int quality)
{
    switch (quality) {
    case 1: return 2;  // 422
    case 2: return 3;  // 422 HQ
    case 3: return 1;  // 422 LT
    case 4: return 0;  // 422 Proxy
    default: return 4; // 4444
    }
}

// Encodes one picture at a fixed quantiser (no rate search: noise would make the search slow). An input
// picture carries `value` in its band.
std::string encodeFrame(GRV4VideoFormat format, int quality, const PictureContent& what, uint32_t value,
    int quantiser, std::string* error)
{
    // Failure is an empty string with a text in `error`. Callers test for emptiness.
    const AVCodec* codec = avcodec_find_encoder_by_name(kEncoderName);
    if (!codec) {
        *error = std::string("no ") + kEncoderName + " encoder";
        return std::string();
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::string out;
    const unsigned width = GRV4VideoFormatInfo::GetImageWidth(format);
    const unsigned height = GRV4VideoFormatInfo::GetImageHeight(format);
    const GRV4VideoRate rate = GRV4VideoFormatInfo::GetFrameRate(format);
    ctx->width = static_cast<int>(width);
    ctx->height = static_cast<int>(height);
    ctx->pix_fmt = quality == 5 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV422P10LE;
    // The time base is one frame's duration over the rate's scale; a scale of zero is raised to 1
    // to avoid a zero denominator.
    ctx->time_base = AVRational{static_cast<int>(GRV4VideoFormatInfo::GetVideoRateDuration(rate)),
                                static_cast<int>(std::max(1u, GRV4VideoFormatInfo::GetVideoRateScale(rate)))};
    // One thread per encoder, as proresRing already runs up to four encoders side by side.
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // Interlaced formats are coded field by field, with their field order in the frame header, as the
    // board's codec codes them.
    const GRV4VideoScan scan = GRV4VideoFormatInfo::GetVideoScan(format);
    const bool interlaced =
        scan == GRV4_VideoScan_InterlacedUpperFirst || scan == GRV4_VideoScan_InterlacedLowerFirst;
    if (interlaced)
        ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    // Takes effect through the QSCALE flag set above; libavcodec expects the quantiser in lambda
    // units, hence the factor.
    ctx->global_quality = quantiser * FF_QP2LAMBDA;
    ctx->profile = proresProfile(quality);
    av_opt_set_int(ctx->priv_data, "profile", proresProfile(quality), 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        *error = "cannot open the ProRes encoder";
    } else {
        // Format and size must be set before av_frame_get_buffer, which derives the plane sizes
        // from them.
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        frame->interlaced_frame = interlaced;
        frame->top_field_first = scan == GRV4_VideoScan_InterlacedUpperFirst;
        if (av_frame_get_buffer(frame, 0) == 0) {
            // Outside the bar code an input picture is noise, so that frames come out near the profile's
            // size as camera pictures do.
            const bool noisy = what.kind == PictureKind::Input;
            std::vector<uint16_t> band, background;
            if (what.kind == PictureKind::TestSignal) {
                bandRow(band, width, value, true);
                barsRow(background, width);
            } else {
                bandRow(band, width, value);
                background.assign(width, what.kind == PictureKind::Black ? kBlack : kGrey);
            }
            const bool banded = what.kind != PictureKind::Black;
            // Seeding from the number makes the noise repeatable: the same picture gets the same
            // noise on each run, while ring frames differ from one another.
            uint32_t seed = 0x9E3779B9u ^ value;
            auto noise = [&seed](int amplitude) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                // For amplitude 24 the remainder is 0 to 48, so the noise runs from -24 to 24.
                return static_cast<int>(seed % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
            };
            // 4:2:2 halves the chroma only across the width, so every luma row has a chroma row in
            // either layout.
            const unsigned chromaWidth = quality == 5 ? width : width / 2;
            for (unsigned y = 0; y < height; ++y) {
                auto* luma = reinterpret_cast<uint16_t*>(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0]);
                // Only the upper band is drawn: ring pictures repeat, so they carry no timecode
                // band. Band rows get no noise in luma or chroma.
                const bool inBandRow = banded && inBand(height, 0, y);
                for (unsigned x = 0; x < width; ++x)
                    luma[x] = inBandRow
                        ? band[x]
                        : static_cast<uint16_t>(background[x] + (noisy ? noise(kLumaNoise) : 0));
                for (int plane = 1; plane <= 2; ++plane) {
                    auto* chroma =
                        reinterpret_cast<uint16_t*>(frame->data[plane] + static_cast<size_t>(y) * frame->linesize[plane]);
                    for (unsigned x = 0; x < chromaWidth; ++x)
                        chroma[x]
                            = static_cast<uint16_t>(kGrey + (noisy && !inBandRow ? noise(kChromaNoise) : 0));
                }
            }
            // The null frame tells the encoder that no more input follows, so it must deliver the
            // picture now.
            if (avcodec_send_frame(ctx, frame) == 0 && avcodec_send_frame(ctx, nullptr) == 0 &&
                avcodec_receive_packet(ctx, packet) == 0)
                out.assign(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
            else
                *error = "ProRes encoding failed";
        }
    }
    // Reached from every outcome after the allocations, including a failed open; `out` already
    // holds its own copy of the packet bytes.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

} // namespace

// Quality is clamped to 1 to 5, so entry 0 is never used. 1920x1080 at quality 1 gives 2073600 *
// 2.6 / 8 = 673920 bytes.
unsigned proresTargetFrameSize(GRV4VideoFormat format, int quality)
{
    // Target rates of the profiles in bits per pixel.
    static constexpr double kBitsPerPixel[] = {0, 2.6, 3.9, 1.8, 0.8, 5.9};
    const double pixels = static_cast<double>(GRV4VideoFormatInfo::GetImageWidth(format)) *
                          GRV4VideoFormatInfo::GetImageHeight(format);
    return static_cast<unsigned>(pixels * kBitsPerPixel[std::clamp(quality, 1, 5)] / 8);
}

// For a target of 673920 bytes the bound is 168480 * 5 + 4096 = 846496.
unsigned proresMaxFrameSize(GRV4VideoFormat format, int quality)
{
    // A quarter above the target for the worst frame, within the board's 8 MiB ProRes frame buffer.
    return std::min(0x800000u, proresTargetFrameSize(format, quality) / 4 * 5 + 4096);
}

// `size` must be at least 1, as frame 0 is encoded unconditionally. The lock is held for the whole
// encoding, so a second caller for the same ring waits and then finds it cached.
std::shared_ptr<const ProResRing> proresRing(GRV4VideoFormat format, int quality, int size, int input)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, int>, std::shared_ptr<const ProResRing>> cache;
    std::lock_guard lock(mutex);
    // The slot is filled only when the ring is complete. After a failure it stays null and the
    // next call tries again.
    auto& slot = cache[{format, quality, size, input}];
    if (slot)
        return slot;
    auto ring = std::make_shared<ProResRing>();
    ring->format = format;
    ring->quality = quality;
    ring->frames.resize(static_cast<size_t>(size));
    const PictureContent what {PictureKind::Input, input};
    // A quantiser whose first frame stays within the profile's target size (8 fits the ring's noise in
    // every profile; coarser ones are the fallback); the other frames follow it.
    const unsigned target = proresTargetFrameSize(format, quality);
    int quantiser = 8;
    std::string firstError;
    // Stops at the first quantiser that fits or at an encoder failure. If none fits, the last one,
    // 24, is kept with its larger frame.
    for (int q : {8, 11, 16, 24}) {
        quantiser = q;
        ring->frames[0] = encodeFrame(format, quality, what, inputBandValue(what, 0), q, &firstError);
        if (ring->frames[0].empty() || ring->frames[0].size() <= target)
            break;
    }
    if (ring->frames[0].empty())
        return nullptr;
    // hardware_concurrency may return 0 when the count is unknown; the clamp then gives one
    // worker.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    std::vector<std::string> errors(workers);
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // Frame 0 is done already. With 16 frames and four workers, worker 0 takes 1, 5, 9 and
            // 13, worker 1 takes 2, 6, 10 and 14. No two workers share an element of `frames` or
            // `errors`, so they need no lock.
            for (size_t i = 1 + w; i < ring->frames.size(); i += workers)
                ring->frames[i]
                    = encodeFrame(format, quality, what, inputBandValue(what, i), quantiser, &errors[w]);
        });
    // The workers refer to locals of this function, so all must end before the frames are checked
    // or the function returns.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& frame : ring->frames) {
        // One frame that failed to encode rejects the whole ring.
        if (frame.empty())
            return nullptr;
        ring->maxSize = std::max(ring->maxSize, static_cast<unsigned>(frame.size()));
    }
    slot = ring;
    return slot;
}

std::shared_ptr<const std::string> proresStill(
    GRV4VideoFormat format, int quality, const PictureContent& what)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int, int>, std::shared_ptr<const std::string>> cache;
    // Black has no number, so its source is taken as 0 and all black pictures of a format and
    // quality share one cache entry.
    const int source = what.kind == PictureKind::TestSignal ? what.source : 0;
    std::lock_guard lock(mutex);
    auto& slot = cache[{format, quality, static_cast<int>(what.kind), source}];
    if (!slot) {
        std::string error;
        auto frame = std::make_shared<std::string>(
            encodeFrame(format, quality, what, static_cast<uint32_t>(source), 8, &error));
        if (frame->empty())
            return nullptr;
        slot = frame;
    }
    return slot;
}

std::shared_ptr<const std::string> proresPicture(
    GRV4VideoFormat format, int quality, int ringSize, const PictureContent& what, uint64_t frame)
{
    // A still looks the same at every board frame, so `frame` and `ringSize` play no part in it.
    if (what.kind != PictureKind::Input)
        return proresStill(format, quality, what);
    auto ring = proresRing(format, quality, ringSize, what.source);
    if (!ring || ring->frames.empty())
        return nullptr;
    // The returned pointer addresses one string but shares ownership of the whole ring, so nothing
    // is copied. Board frame 35 in a ring of 16 gives index 3, and the bar code then says 3, not
    // 35.
    return std::shared_ptr<const std::string>(ring, &ring->frames[frame % ring->frames.size()]);
}

std::string proResRingFrame(GRV4VideoFormat format, int quality, int ringSize, int index)
{
    // Checked before proresRing is called, which needs at least one frame. The pictures are those
    // of input 1.
    if (ringSize < 1 || index < 0 || index >= ringSize)
        return std::string();
    const auto ring = proresRing(format, quality, ringSize, 1);
    return ring ? ring->frames[static_cast<size_t>(index)] : std::string();
}

std::string proResStillFrame(GRV4VideoFormat format, int quality, const PictureContent& what)
{
    // proresStill draws just these two kinds properly; an input picture would be cached without
    // its input number.
    if (what.kind != PictureKind::Black && what.kind != PictureKind::TestSignal)
        return std::string();
    const auto still = proresStill(format, quality, what);
    return still ? *still : std::string();
}

namespace {

// Decodes a ProRes frame with libavcodec and hands its luma to `read`.
void decodeProRes(const void* data, size_t size, bool& ok,
    const std::function<void(unsigned, unsigned, const LumaSampler&)>& read)
{
    // Cleared first, so each early return reports failure and `read` is not called.
    ok = false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    if (!codec || !data || size == 0)
        return;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    ctx->thread_count = 1;
    // libavcodec may read past the end of the data, so the input is copied into a buffer with the
    // required zeroed padding.
    std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, size);
    packet->data = padded.data();
    packet->size = static_cast<int>(size);
    if (avcodec_open2(ctx, codec, nullptr) == 0 && avcodec_send_packet(ctx, packet) == 0 &&
        avcodec_receive_frame(ctx, frame) == 0) {
        ok = true;
        // The two 8-bit layouts are scaled up to 10 bits; samples of other formats are read as
        // 16-bit values, unscaled.
        const bool deep = frame->format != AV_PIX_FMT_YUV422P && frame->format != AV_PIX_FMT_YUV444P;
        // The sampler reads the decoded frame directly, so `read` must finish with it before
        // returning; the frame is freed below.
        read(static_cast<unsigned>(frame->width), static_cast<unsigned>(frame->height),
            [&](unsigned x, unsigned y) -> unsigned {
                const uint8_t* row = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
                return deep ? reinterpret_cast<const uint16_t*>(row)[x] : row[x] << 2u;
            });
    }
    // The bytes belong to `padded`, not to the packet, so they are detached before the packet is
    // freed.
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

} // namespace

// -1 with `ok` true means a decoded picture without an input marker. The result is the whole band
// value: ring index 3 of input 2 comes back as 0x01000003.
int64_t decodeProResFrameNumber(const void* data, size_t size, bool& ok)
{
    int64_t value = -1;
    decodeProRes(data, size, ok, [&](unsigned width, unsigned height, const LumaSampler& luma) {
        value = readBand(width, height, 0, luma);
    });
    return value;
}

PictureContent decodeProResPicture(const void* data, size_t size, bool& ok)
{
    PictureContent content;
    decodeProRes(data, size, ok, [&](unsigned width, unsigned height, const LumaSampler& luma) {
        content = readContent(width, height, luma);
    });
    return content;
}

int proResFrameScan(const void* data, size_t size, unsigned* width, unsigned* height)
{
    // Frame size, 'icpf', header size, version, creator, width, height, then the frame flags: the
    // interlace mode in bits 2-3.
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Byte 20 is the last one read, hence the minimum of 21. On this return the width and height
    // are left untouched.
    if (!bytes || size < 21 || std::memcmp(bytes + 4, "icpf", 4) != 0)
        return -1;
    // Sizes are stored high byte first: 0x07 0x80 is 1920. Either pointer may be null.
    if (width)
        *width = static_cast<unsigned>(bytes[16] << 8 | bytes[17]);
    if (height)
        *height = static_cast<unsigned>(bytes[18] << 8 | bytes[19]);
    // 0 is progressive, 1 top field first and 2 bottom field first; 3 is reserved and reported as
    // -1.
    const int mode = bytes[20] >> 2 & 3;
    return mode == 3 ? -1 : mode;
}

void renderUncompressed(void* buffer, GRV4VideoFormat format, GRV4PixelFormat pixelFormat,
    const PictureContent& what, uint64_t frameNumber, uint32_t timecodeWord)
{
    const unsigned width = GRV4VideoFormatInfo::GetImageWidth(format);
    const unsigned height = GRV4VideoFormatInfo::GetImageHeight(format);
    const unsigned rowBytes = GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat);
    if (!buffer || rowBytes == 0)
        return;
    // A kind other than input or test signal is shown as black, which also keeps the background
    // cache to three kinds.
    const PictureKind kind = what.kind == PictureKind::Input || what.kind == PictureKind::TestSignal
        ? what.kind
        : PictureKind::Black;
    const auto field = background(format, pixelFormat, kind);
    auto* out = static_cast<uint8_t*>(buffer);
    // Writes the full frame, so `buffer` must hold row bytes times height. The bands are then
    // drawn over it.
    std::memcpy(out, field->data(), field->size());
    if (pixelFormat == GRV4_PixelFormat_RawBayer_10Bit || kind == PictureKind::Black)
        return;
    std::vector<uint16_t> luma;
    std::vector<uint8_t> row(rowBytes + 16);
    const int bands = kind == PictureKind::Input ? 2 : 1;
    // A test signal has one band with the generator's number; the timecode word is drawn for input
    // pictures only.
    const uint32_t values[2] = {
        kind == PictureKind::Input ? inputBandValue(what, frameNumber) : static_cast<uint32_t>(what.source),
        timecodeWord};
    for (int band = 0; band < bands; ++band) {
        bandRow(luma, width, values[band], kind == PictureKind::TestSignal);
        packRow(row.data(), luma.data(), width, pixelFormat);
        for (unsigned y = bandTop(height, band); y < bandTop(height, band) + height / 8; ++y)
            std::memcpy(out + static_cast<size_t>(y) * rowBytes, row.data(), rowBytes);
    }
}

int64_t readBarCodeGray(const uint8_t* luma, unsigned width, unsigned height, unsigned stride)
{
    if (!luma)
        return -1;
    // The stride is in bytes and may exceed the width; the shift brings 8-bit luma to the scale of
    // the thresholds.
    return readBand(width, height, 0, [&](unsigned x, unsigned y) -> unsigned {
        return static_cast<unsigned>(luma[static_cast<size_t>(y) * stride + x]) << 2;
    });
}

int64_t readBarCode(const void* frame, unsigned width, unsigned height, GRV4PixelFormat pixelFormat)
{
    if (!frame || GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat) == 0 ||
        pixelFormat == GRV4_PixelFormat_RawBayer_10Bit)
        return -1;
    return readBand(width, height, 0, [&](unsigned x, unsigned y) {
        return lumaAt(static_cast<const uint8_t*>(frame), width, pixelFormat, x, y);
    });
}

int64_t readTimecodeBarCode(const void* frame, unsigned width, unsigned height, GRV4PixelFormat pixelFormat)
{
    if (!frame || GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat) == 0 ||
        pixelFormat == GRV4_PixelFormat_RawBayer_10Bit)
        return -1;
    // Reads the lower band. A test signal has bars there, whose first one spans both marker cells
    // in white, so the result is -1.
    return readBand(width, height, 1, [&](unsigned x, unsigned y) {
        return lumaAt(static_cast<const uint8_t*>(frame), width, pixelFormat, x, y);
    });
}

PictureContent readPictureGray(const uint8_t* luma, unsigned width, unsigned height, unsigned stride)
{
    if (!luma)
        return {};
    return readContent(width, height, [&](unsigned x, unsigned y) -> unsigned {
        return static_cast<unsigned>(luma[static_cast<size_t>(y) * stride + x]) << 2;
    });
}

PictureContent readPicture(const void* frame, unsigned width, unsigned height, GRV4PixelFormat pixelFormat)
{
    // A missing or raw picture gives the default content, not black, so it cannot be mistaken for
    // a black picture.
    if (!frame || GRV4VideoFormatInfo::GetRowBytes(width, pixelFormat) == 0
        || pixelFormat == GRV4_PixelFormat_RawBayer_10Bit)
        return {};
    return readContent(width, height, [&](unsigned x, unsigned y) {
        return lumaAt(static_cast<const uint8_t*>(frame), width, pixelFormat, x, y);
    });
}

} // namespace grv4sim
