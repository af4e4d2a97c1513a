// RP 188 timecode: conversions between numbers, text, frame counts and packed words.
#include "mirex/rp188.h"

#include <cstdio>
#include <cstring>

namespace {

// Holds one timecode as numbers, as text and as packed BCD words, and converts between these and a
// count of frames since midnight. Numbers, counts and well-formed text all end in the SetRP188 of
// four fields, which carries overflow, writes the text, packs the words from it and then sets the
// flag bits. The setter from words goes the other way and keeps the words as given. The format
// number selects rate, drop-frame counting and bit layout, so it is set before anything else.
// Adding and subtracting frames goes through the count and back.
constexpr uint32_t kDropFrameBit = 1u << 10;
constexpr uint32_t kColorFrameBit = 1u << 11;
constexpr uint32_t kBit27 = 1u << 27;
constexpr uint32_t kBit26 = 1u << 26;
// Equals kColorFrameBit in value but is applied to the High word, where it carries bgf2 in the PAL
// family and bgf0 otherwise.
constexpr uint32_t kBit11 = 1u << 11;

// Nominal rate of each GRV2FrameRate value (0: none).
constexpr unsigned kNominalRate[] = {0, 60, 60, 30, 30, 25, 24, 24, 50, 0, 0, 0, 0, 15, 15};

unsigned bcdDigit(uint32_t word, unsigned shift, uint32_t mask)
{
    // Sixteen entries cover each four-bit value, so the index stays in range; 10 to 15, which are
    // no decimal digits, read as 0.
    static const char kDigits[] = "0123456789000000";
    return unsigned(kDigits[(word >> shift) & mask] - '0');
}

void setBit(uint32_t& word, uint32_t bit, bool on)
{
    word = on ? (word | bit) : (word & ~bit);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

CRP188::CRP188()
{
    Init();
}

CRP188::CRP188(unsigned frameCount, TimecodeFormat fmt)
{
    Init();
    SetRP188(frameCount, fmt);
}

CRP188::CRP188(unsigned f, unsigned s, unsigned m, unsigned h, TimecodeFormat fmt)
{
    Init();
    SetRP188(f, s, m, h, fmt);
}

CRP188::CRP188(std::string& tc, TimecodeFormat fmt)
{
    Init();
    SetRP188(tc, fmt);
}

CRP188::CRP188(const RP188_STRUCT& words, TimecodeFormat fmt)
{
    Init();
    SetRP188(words, fmt);
}

CRP188::CRP188(const CRP188& other)
{
    // Assignment copies the timecode but not the burn-in members, so these need their start values
    // first. An assigned-to object keeps its own burn-in state.
    Init();
    *this = other;
}

CRP188& CRP188::operator=(const CRP188& other)
{
    if (this == &other)
        return *this;
    format = other.format;
    valid = other.valid;
    dbbStatus = other.dbbStatus;
    varicamActive0 = other.varicamActive0;
    varicamActive1 = other.varicamActive1;
    fieldID = other.fieldID;
    dropFrame = other.dropFrame;
    colorFrame = other.colorFrame;
    varicamRate = other.varicamRate;
    bgf0 = other.bgf0;
    bgf1 = other.bgf1;
    bgf2 = other.bgf2;
    text = other.text;
    userBitsText = other.userBitsText;
    frames = other.frames;
    seconds = other.seconds;
    minutes = other.minutes;
    hours = other.hours;
    std::memcpy(binaryGroups, other.binaryGroups, sizeof binaryGroups);
    rp188 = other.rp188;
    return *this;
}

CRP188::~CRP188() = default;

void CRP188::Init()
{
    // Format 0 is usable: it counts 30 frames per second without dropping. The setters take a
    // format argument of 0 as "keep the present one".
    format = 0;
    valid = false;
    dbbStatus = false;
    varicamActive0 = varicamActive1 = false;
    fieldID = 0;
    dropFrame = colorFrame = false;
    varicamRate = 0;
    bgf0 = bgf1 = bgf2 = false;
    text.clear();
    userBitsText.clear();
    frames = seconds = minutes = hours = 0;
    std::memset(binaryGroups, 0, sizeof binaryGroups);
    rp188 = RP188_STRUCT {0, 0, 0};
    burnInReady = false;
    glyphs.reset();
    burnFormat = GRV2_FBF_10BIT_YCBCR;
    burnHeight = burnWidth = 0;
    glyphRowBytes = glyphLines = 0;
    burnX = burnY = 0;
}

void CRP188::SetRP188(unsigned f, unsigned s, unsigned m, unsigned h, TimecodeFormat fmt)
{
    if (fmt)
        format = fmt;
    const unsigned fps = FramesPerSecond(format);
    // Excess carries upwards from frames to hours, and hours wrap at 24. At 30 frames per second,
    // 00:00:59 with frame 65 becomes 00:01:01 with frame 5.
    if (f >= fps) {
        s += f / fps;
        f %= fps;
    }
    if (s > 59) {
        m += s / 60;
        s %= 60;
    }
    if (m > 59) {
        h += m / 60;
        m %= 60;
    }
    h %= 24;
    // Drop-frame counting has no labels 0 and 1 (0 to 3 at 60) in the first second of a minute,
    // except in minutes divisible by ten. Such a label moves up to the first existing one:
    // 00:01:00;00 becomes 00:01:00;02.
    if (format == 4 && s == 0 && f < 2 && m % 10 != 0)
        f = 2;
    else if (format == 7 && s == 0 && f < 4 && m % 10 != 0)
        f = 4;

    frames = f;
    seconds = s;
    minutes = m;
    hours = h;
    char buf[32];
    std::snprintf(buf, sizeof buf, FormatIsDropFrame(format) ? "%02u:%02u:%02u;%02u" : "%02u:%02u:%02u:%02u",
        h, m, s, f);
    text = buf;
    // Packing starts from zeroed words, DBB included, so the flag setters must run after it or
    // their bits would be lost.
    ConvertTcStrToReg();

    valid = true;
    dbbStatus = false;
    SetVaricamFrameActive(false, 0);
    SetVaricamFrameActive(false, 1);
    SetDropFrame(FormatIsDropFrame(format));
    SetColorFrame(false);
    SetVaricamRate(DefaultFrameRateForTimecodeFormat(format));
    // At 50 and 60 frames per second the packing has already put the odd frame into the field ID;
    // clearing it here would turn frame 59 into 58 in the words.
    if (!FormatIs60_50fps(format))
        SetFieldID(0);
    SetBFGBits(false, false, false);
}

void CRP188::SetRP188(unsigned frameCount, TimecodeFormat fmt)
{
    if (fmt)
        format = fmt;
    unsigned h, m, s, f;
    ConvertFrameCount(frameCount, format, h, m, s, f);
    SetRP188(f, s, m, h, format);
}

void CRP188::SetRP188(
    unsigned f, unsigned s, unsigned m, unsigned h, GRV2FrameRate rate, bool drop, bool highRate)
{
    TimecodeFormat fmt;
    switch (rate) {
    case GRV2_FRAMERATE_6000:
    case GRV2_FRAMERATE_5994:
        fmt = drop ? 7 : 6;
        break;
    case GRV2_FRAMERATE_3000:
    case GRV2_FRAMERATE_2997:
        // With highRate the fields count at the doubled rate, so a 30 rate takes a 60 format; 2997
        // with drop gives 4 without highRate and 7 with it.
        fmt = highRate ? (drop ? 7 : 6) : (drop ? 4 : 3);
        break;
    case GRV2_FRAMERATE_2500:
        fmt = highRate ? 5 : 2;
        break;
    case GRV2_FRAMERATE_2400:
    case GRV2_FRAMERATE_2398:
        fmt = 1;
        break;
    case GRV2_FRAMERATE_5000:
        fmt = 5;
        break;
    default:
        // Rates not listed count as 30 drop-frame, whatever drop and highRate say.
        fmt = 4;
        break;
    }
    SetRP188(f, s, m, h, fmt);
}

void CRP188::SetRP188(std::string& tc, TimecodeFormat fmt)
{
    if (fmt)
        format = fmt;
    // HH:MM:SS:FF with any one-character separators; a short or non-numeric text is refused.
    bool wellFormed = tc.size() >= 11;
    // The && tests the earlier result first, so a text that is too short is not indexed.
    for (int pos : {0, 1, 3, 4, 6, 7, 9, 10})
        wellFormed = wellFormed && isDigit(tc[pos]);
    if (!wellFormed) {
        // Numbers, text and words keep their old values after a refusal; a non-zero fmt has
        // already replaced the format.
        valid = false;
        return;
    }
    text = tc;
    ConvertTcStrToVal();
    SetRP188(frames, seconds, minutes, hours, format);
}

void CRP188::SetRP188(const RP188_STRUCT& words, TimecodeFormat fmt)
{
    if (fmt)
        format = fmt;
    const uint32_t lo = words.Low;
    const uint32_t hi = words.High;
    dropFrame = (lo & kDropFrameBit) != 0;

    unsigned f = bcdDigit(lo, 8, 0x3) * 10 + bcdDigit(lo, 0, 0xf);
    if (FormatIs60_50fps(format)) {
        // Two frame digits with a two-bit tens place reach only 39, so the 50 and 60 formats store
        // half the frame number and put the odd one in the field bit: 29 with the bit set is frame
        // 59. Format 5 has that bit in High, the others in Low.
        const bool fieldBit = format == 5 ? (hi & kBit27) != 0 : (lo & kBit27) != 0;
        f = 2 * f + (fieldBit ? 1 : 0);
    }
    const unsigned s = bcdDigit(lo, 24, 0x7) * 10 + bcdDigit(lo, 16, 0xf);
    const unsigned m = bcdDigit(hi, 8, 0x7) * 10 + bcdDigit(hi, 0, 0xf);
    const unsigned h = bcdDigit(hi, 24, 0x3) * 10 + bcdDigit(hi, 16, 0xf);
    char buf[32];
    // The separator follows the received drop-frame bit, not the format.
    std::snprintf(buf, sizeof buf, dropFrame ? "%02u:%02u:%02u;%02u" : "%02u:%02u:%02u:%02u", h, m, s, f);
    text = buf;
    // The masks limit each value to 79 at most, so each field is two characters wide and sits
    // where the parser expects it.
    ConvertTcStrToVal();

    // Stored unchanged, so user bits and DBB survive, unlike with the numeric setter.
    rp188 = words;
    varicamActive0 = (lo & (1u << 5)) != 0;
    varicamActive1 = (lo & (1u << 4)) != 0;
    colorFrame = (lo & kColorFrameBit) != 0;
    varicamRate = ((lo >> 28) & 0xf) * 10 + ((lo >> 20) & 0xf);
    dbbStatus = (words.DBB & (1u << 17)) != 0;
    valid = true;
    // Bit 27 of both words and bit 11 of High change meaning with the format family. SetFieldID
    // and SetBFGBits use the same layout and must stay in step with this.
    if (IsPALFamily()) {
        fieldID = (hi & kBit27) ? 1 : 0;
        bgf0 = (lo & kBit27) != 0;
        bgf1 = (hi & kBit26) != 0;
        bgf2 = (hi & kBit11) != 0;
    } else {
        fieldID = (lo & kBit27) ? 1 : 0;
        bgf0 = (hi & kBit11) != 0;
        bgf1 = (hi & kBit26) != 0;
        bgf2 = (hi & kBit27) != 0;
    }
}

// Reads fixed positions without checks: the text must hold digits at HH, MM, SS and FF before the
// call.
void CRP188::ConvertTcStrToVal()
{
    auto two = [this](size_t pos) { return unsigned(text[pos] - '0') * 10 + unsigned(text[pos + 1] - '0'); };
    hours = two(0);
    minutes = two(3);
    seconds = two(6);
    frames = two(9);
}

// Needs format, text and frames set beforehand: the 50 and 60 formats pack the frames member, the
// others the text digits.
void CRP188::ConvertTcStrToReg()
{
    rp188 = RP188_STRUCT {0, 0, 0};
    auto digit = [this](size_t pos) { return uint32_t(text[pos] - '0'); };
    rp188.High |= (digit(0) & 0x3) << 24;
    rp188.High |= (digit(1) & 0xf) << 16;
    rp188.High |= (digit(3) & 0x7) << 8;
    rp188.High |= (digit(4) & 0xf) << 0;
    rp188.Low |= (digit(6) & 0x7) << 24;
    rp188.Low |= (digit(7) & 0xf) << 16;
    if (FormatIs60_50fps(format)) {
        unsigned f = frames;
        if (f > FramesPerSecond(format) - 1)
            f = FramesPerSecond(format) - 1;
        // Frame 59 gives field ID 1 and the digits 2 and 9, which the setter from words turns back
        // into 2 * 29 + 1.
        SetFieldID(f & 1);
        f /= 2;
        rp188.Low |= ((f / 10) & 0x3) << 8;
        rp188.Low |= (f % 10) & 0xf;
    } else {
        rp188.Low |= (digit(9) & 0x3) << 8;
        rp188.Low |= (digit(10) & 0xf) << 0;
    }
}

// As in the getters below, the value is handed out even when it is not valid; the return value
// tells.
bool CRP188::GetRP188Str(std::string& out) const
{
    out = text;
    return valid;
}

const char* CRP188::GetRP188CString() const
{
    // The pointer belongs to text, so a later setter call can invalidate it.
    return text.c_str();
}

bool CRP188::GetRP188Frms(unsigned& out) const
{
    out = frames;
    return valid;
}

bool CRP188::GetRP188Secs(unsigned& out) const
{
    out = seconds;
    return valid;
}

bool CRP188::GetRP188Mins(unsigned& out) const
{
    out = minutes;
    return valid;
}

bool CRP188::GetRP188Hrs(unsigned& out) const
{
    out = hours;
    return valid;
}

bool CRP188::GetRP188Reg(RP188_STRUCT& out) const
{
    out = rp188;
    return valid;
}

bool CRP188::GetFrameCount(unsigned& count)
{
    ConvertTimecode(count, format, hours, minutes, seconds, frames);
    return valid;
}

unsigned CRP188::AddFrames(unsigned n)
{
    unsigned count = 0;
    GetFrameCount(count);
    // The sum is taken in 64 bits because a large n could wrap 32 bits and spoil the remainder.
    const unsigned next = unsigned((uint64_t(count) + n) % MaxFramesPerDay(format));
    SetRP188(next, format);
    return next;
}

unsigned CRP188::SubtractFrames(unsigned n)
{
    unsigned count = 0;
    GetFrameCount(count);
    const unsigned perDay = MaxFramesPerDay(format);
    // With n reduced to less than a day, adding one day is enough to keep the unsigned result from
    // wrapping: in format 3, count 5 minus 10 gives 2592000 + 5 - 10 = 2591995, or 23:59:59:25.
    const unsigned k = n % perDay;
    const unsigned next = k > count ? perDay + count - k : count - k;
    SetRP188(next, format);
    return next;
}

bool CRP188::operator==(const CRP188& other) const
{
    // Format, flags and user bits do not count, and an invalid right-hand side equals nothing.
    return other.valid && other.frames == frames && other.seconds == seconds && other.minutes == minutes
        && other.hours == hours;
}

unsigned CRP188::FramesPerSecond(TimecodeFormat fmt) const
{
    static const unsigned kFps[] = {30, 24, 25, 30, 30, 50, 60, 60};
    // An unknown format falls back to 30, so callers can divide by the result.
    return fmt < 8 ? kFps[fmt] : 30;
}

unsigned CRP188::MaxFramesPerDay(TimecodeFormat fmt) const
{
    const unsigned fps = FramesPerSecond(fmt);
    if (!FormatIsDropFrame(fmt))
        return fps * 86400;
    const unsigned fpm = 60 * fps;
    const unsigned drop = fmt == 7 ? 4 : 2;
    // Nine minutes of ten lose labels: in format 4, 9 * 1798 + 1800 = 17982 frames per ten
    // minutes, and 144 of these make 2589408 a day.
    const unsigned ten = 9 * (fpm - drop) + fpm;
    return 144 * ten;
}

bool CRP188::FormatIsDropFrame(TimecodeFormat fmt) const
{
    return fmt == 4 || fmt == 7;
}

bool CRP188::FormatIs60_50fps(TimecodeFormat fmt) const
{
    return fmt == 5 || fmt == 6 || fmt == 7;
}

bool CRP188::FormatIsPAL(TimecodeFormat fmt) const
{
    return fmt == 2 || fmt == 5;
}

GRV2FrameRate CRP188::DefaultFrameRateForTimecodeFormat(TimecodeFormat fmt) const
{
    static const GRV2FrameRate kRates[] = {
        GRV2_FRAMERATE_UNKNOWN,
        GRV2_FRAMERATE_2400,
        GRV2_FRAMERATE_2500,
        GRV2_FRAMERATE_3000,
        GRV2_FRAMERATE_3000,
        GRV2_FRAMERATE_5000,
        GRV2_FRAMERATE_6000,
        GRV2_FRAMERATE_6000,
    };
    return fmt < 8 ? kRates[fmt] : GRV2_FRAMERATE_UNKNOWN;
}

void CRP188::ConvertFrameCount(
    unsigned count, TimecodeFormat fmt, unsigned& h, unsigned& m, unsigned& s, unsigned& f)
{
    const unsigned fps = FramesPerSecond(fmt);
    const unsigned fpm = 60 * fps;
    if (!FormatIsDropFrame(fmt)) {
        count %= fps * 86400;
        h = count / (fpm * 60);
        count %= fpm * 60;
        m = count / fpm;
        count %= fpm;
        s = count / fps;
        f = count % fps;
        return;
    }
    const unsigned drop = fmt == 7 ? 4 : 2;
    const unsigned dm = fpm - drop;
    const unsigned ten = 9 * dm + fpm;
    count %= 144 * ten;
    h = count / (6 * ten);
    unsigned r = count % (6 * ten);
    m = 10 * (r / ten);
    r %= ten;
    // The first minute of each ten is full length and the other nine are shorter by drop, so it is
    // taken off before dividing by dm. In format 4, count 1800 leaves r = 0 and m = 1.
    if (r >= fpm) {
        r -= fpm;
        m += 1 + r / dm;
        r %= dm;
    }
    if (m % 10 == 0) {
        s = r / fps;
        f = r % fps;
    } else if (r < fps - drop) {
        s = 0;
        f = r + drop;
    } else {
        r -= fps - drop;
        s = 1 + r / fps;
        f = r % fps;
    }
}

void CRP188::ConvertTimecode(
    unsigned& count, TimecodeFormat fmt, unsigned h, unsigned m, unsigned s, unsigned f)
{
    const unsigned fps = FramesPerSecond(fmt);
    if (!FormatIsDropFrame(fmt)) {
        count = fps * ((h * 60 + m) * 60 + s) + f;
        return;
    }
    const unsigned fpm = 60 * fps;
    const unsigned drop = fmt == 7 ? 4 : 2;
    const unsigned dm = fpm - drop;
    const unsigned ten = 9 * dm + fpm;
    const unsigned u = m % 10;
    count = (6 * h + m / 10) * ten;
    if (u != 0)
        count += fpm + (u - 1) * dm;
    // The inverse of ConvertFrameCount: second 0 of a shortened minute holds fps - drop frames, so
    // 00:01:01;00 in format 4 is 1800 + 28 = 1828.
    if (s > 0)
        count += u != 0 ? (fps - drop) + (s - 1) * fps : s * fps;
    // A label that drop-frame counting skips is counted as the first frame of its minute.
    if (s == 0 && u != 0)
        count += f >= drop ? f - drop : 0;
    else
        count += f;
}

// Changes the member and the packed bit together, as the flag setters below do, so that both forms
// agree.
void CRP188::SetDropFrame(bool on)
{
    dropFrame = on;
    setBit(rp188.Low, kDropFrameBit, on);
}

void CRP188::SetColorFrame(bool on)
{
    colorFrame = on;
    setBit(rp188.Low, kColorFrameBit, on);
}

void CRP188::SetVaricamFrameActive(bool on, unsigned field)
{
    if (field == 0) {
        varicamActive0 = on;
        setBit(rp188.Low, 1u << 5, on);
    } else {
        varicamActive1 = on;
        setBit(rp188.Low, 1u << 4, on);
    }
}

void CRP188::SetVaricamRate(GRV2FrameRate rate)
{
    const unsigned nominal = rate >= 1 && rate <= 14 ? kNominalRate[rate] : 0;
    // Tens go to bits 28 to 31 and ones to bits 20 to 23, so 24 is stored as 2 and 4; a rate
    // outside the table stores zeros.
    rp188.Low = (rp188.Low & ~(0xfu << 28) & ~(0xfu << 20)) | ((nominal / 10) << 28) | ((nominal % 10) << 20);
}

void CRP188::SetFieldID(unsigned id)
{
    fieldID = id;
    // The place depends on the format, which must therefore be set before the call.
    if (IsPALFamily())
        setBit(rp188.High, kBit27, id != 0);
    else
        setBit(rp188.Low, kBit27, id != 0);
}

void CRP188::SetBFGBits(bool flag0, bool flag1, bool flag2)
{
    bgf0 = flag0;
    bgf1 = flag1;
    bgf2 = flag2;
    setBit(rp188.High, kBit26, flag1);
    // Bit 27 is used here in the word that SetFieldID leaves alone for the same family, so neither
    // setter overwrites the other.
    if (IsPALFamily()) {
        setBit(rp188.Low, kBit27, flag0);
        setBit(rp188.High, kBit11, flag2);
    } else {
        setBit(rp188.High, kBit11, flag0);
        setBit(rp188.High, kBit27, flag2);
    }
}

void CRP188::SetSource(unsigned char source)
{
    // The lower 24 bits of DBB are kept. Setting a new time from numbers, as AddFrames does,
    // zeroes DBB, so the source has to be set again afterwards.
    rp188.DBB = (rp188.DBB & 0x00ffffffu) | (uint32_t(source) << 24);
}

unsigned char CRP188::GetSource() const
{
    return static_cast<unsigned char>(rp188.DBB >> 24);
}

// Must be called after the words change and before the user bits are read, as the setters do not
// refresh them. The groups are the upper four bits of each byte, printed from the last to the
// first: a Low word of 0x20000000 gives "00 00 20 00".
void CRP188::RP188ToUserBits()
{
    for (unsigned n = 0; n < 4; ++n) {
        binaryGroups[n] = (rp188.Low >> (4 + 8 * n)) & 0xf;
        binaryGroups[n + 4] = (rp188.High >> (4 + 8 * n)) & 0xf;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X%X %X%X %X%X %X%X", binaryGroups[7], binaryGroups[6], binaryGroups[5],
        binaryGroups[4], binaryGroups[3], binaryGroups[2], binaryGroups[1], binaryGroups[0]);
    userBitsText = buf;
}

unsigned CRP188::BinaryGroup(unsigned n) const
{
    // Groups are numbered from 1; other numbers give 0.
    return n >= 1 && n <= 8 ? binaryGroups[n - 1] : 0;
}

unsigned CRP188::VaricamFrameRate() const
{
    // Groups 4 and 3 are the digits that SetVaricamRate packs, as of the last RP188ToUserBits.
    return BinaryGroup(4) * 10 + BinaryGroup(3);
}

bool CRP188::GetRP188UserBitsStr(std::string& out) const
{
    out = userBitsText;
    return valid;
}

const char* CRP188::GetRP188UserBitsCString() const
{
    return userBitsText.c_str();
}

unsigned CRP188::UDW(unsigned n) const
{
    // Reads the words directly, so it is current without RP188ToUserBits. It counts all four-bit
    // pieces, time digits included: 2 is bits 4 to 7 of Low, and 10 the same bits of High.
    if (n >= 1 && n <= 8)
        return (rp188.Low >> (4 * (n - 1))) & 0xf;
    if (n >= 9 && n <= 16)
        return (rp188.High >> (4 * (n - 9))) & 0xf;
    return 0;
}
