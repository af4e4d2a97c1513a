// Timecode arithmetic and the board's two-word timecode packing.
#include "grv4sim.h"

#include "grv4videoconfiguration.h"

namespace grv4sim {

namespace {

// Frames dropped per minute of a drop-frame count (2 at 30 fps; 0 otherwise).
int dropPerMinute(int fps, bool dropFrame)
{
    // timecodeRate() halves rates above 30, so 59.94 fps also arrives here as 30.
    return dropFrame && fps == 30 ? 2 : 0;
}

// Gives two decimal digits, one per nibble: 29 becomes 0x29. The value must lie in 0 to 99.
uint32_t bcd(int value)
{
    return static_cast<uint32_t>((value / 10) << 4 | (value % 10));
}

} // namespace

int64_t timecodeToFrames(const Timecode& tc, int fps)
{
    if (fps <= 0)
        return 0;
    const int drop = dropPerMinute(fps, tc.dropFrame);
    const int64_t minutes = tc.hours * 60 + tc.minutes;
    // Numbers are dropped in each minute except every tenth. At 30 fps drop-frame, 00:01:00;02 is
    // 1802 - 2 * (1 - 0) = 1800, and ten minutes are 18000 - 2 * 9 = 17982 frames.
    return ((minutes * 60 + tc.seconds) * fps + tc.frames) - drop * (minutes - minutes / 10);
}

// The inverse of timecodeToFrames. The count wraps at 24 hours, and a negative one counts back
// from midnight.
Timecode timecodeFromFrames(int64_t frames, int fps, bool dropFrame)
{
    Timecode tc;
    if (fps <= 0)
        return tc;
    // A day has 1440 minutes, 144 of which keep their numbers, leaving 1296 that drop: 2592000 -
    // 2592 = 2589408 frames.
    const int64_t day = static_cast<int64_t>(fps) * 86400 - dropPerMinute(fps, dropFrame) * 1296;
    frames %= day;
    // The remainder keeps the sign of a negative count, so a day is added to bring it into range.
    if (frames < 0)
        frames += day;
    const int drop = dropPerMinute(fps, dropFrame);
    if (drop) {
        const int64_t perTen = fps * 600 - drop * 9;
        const int64_t perMinute = fps * 60 - drop;
        const int64_t tens = frames / perTen;
        const int64_t rest = frames % perTen;
        // Puts the skipped numbers back so that plain division works below. For frame 1800, rest
        // is 1800 and (1800 - 2) / 1798 = 1 minute has dropped, giving 1802 or 00:01:00;02. The
        // first minute of ten is two frames longer, hence the subtraction.
        frames += drop * 9 * tens + (rest > drop ? drop * ((rest - drop) / perMinute) : 0);
    }
    tc.frames = static_cast<int>(frames % fps);
    tc.seconds = static_cast<int>(frames / fps % 60);
    tc.minutes = static_cast<int>(frames / fps / 60 % 60);
    tc.hours = static_cast<int>(frames / fps / 3600 % 24);
    tc.dropFrame = dropFrame && drop;
    return tc;
}

void packTimecode(const Timecode& tc, int fps, uint32_t& word1, uint32_t& word2)
{
    // Type 1 time word first, then the nibbles interleaved with the user bits.
    uint32_t time = bcd(tc.frames) | bcd(tc.seconds) << 8 | bcd(tc.minutes) << 16 | bcd(tc.hours) << 24;
    if (tc.dropFrame)
        time |= 1u << 6;
    // The field flag sits in a different bit at 25 fps than at other rates.
    if (tc.field)
        time |= fps == 25 ? 1u << 31 : 1u << 15;
    word1 = word2 = 0;
    // Time nibbles go to the low half of each byte, user nibbles to the high half. 10:20:30:15
    // without user bits or flags is 0x10203015 and packs into 0x03000105 and 0x01000200.
    for (int n = 0; n < 8; ++n) {
        const uint32_t timeNibble = time >> (4 * n) & 0xF;
        const uint32_t userNibble = tc.userBits >> (4 * n) & 0xF;
        uint32_t& word = n < 4 ? word1 : word2;
        const int slot = n % 4;
        word |= timeNibble << (8 * slot) | userNibble << (8 * slot + 4);
    }
}

Timecode unpackTimecode(uint32_t word1, uint32_t word2)
{
    uint32_t time = 0;
    Timecode tc;
    for (int n = 0; n < 8; ++n) {
        const uint32_t word = n < 4 ? word1 : word2;
        const int slot = n % 4;
        time |= (word >> (8 * slot) & 0xF) << (4 * n);
        tc.userBits |= (word >> (8 * slot + 4) & 0xF) << (4 * n);
    }
    // The mask strips the flag bits that share the tens nibble: frame 29 with the drop flag reads
    // 0x69, and 6 & 3 gives 2 tens.
    auto digits = [](uint32_t value, uint32_t tensMask) {
        return static_cast<int>((value >> 4 & tensMask) * 10 + (value & 0xF));
    };
    tc.frames = digits(time, 0x3);
    tc.seconds = digits(time >> 8, 0x7);
    tc.minutes = digits(time >> 16, 0x7);
    tc.hours = digits(time >> 24, 0x3);
    tc.dropFrame = time & (1u << 6);
    // The rate is not passed in, so the flag is accepted in either of the places packTimecode
    // uses.
    tc.field = (time & (1u << 15)) || (time & (1u << 31));
    return tc;
}

int timecodeRate(GRV4VideoRate rate)
{
    const unsigned scale = GRV4VideoFormatInfo::GetVideoRateScale(rate);
    const unsigned duration = GRV4VideoFormatInfo::GetVideoRateDuration(rate);
    if (scale == 0)
        return 30;
    // Rounds to the nearest whole rate: (30000 + 500) / 1001 = 30. Rates above 30 count frame
    // pairs, so 60000/1001 becomes 60 and then 30.
    const unsigned fps = (scale + duration / 2) / duration;
    return static_cast<int>(fps > 30 ? fps / 2 : fps);
}

} // namespace grv4sim
