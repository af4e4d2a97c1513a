// SMPTE RP 188 timecode value: time of day, text, packed words, user bits and burn-in into frames.
#pragma once

#include <grv2types.h>

#include <cstdint>
#include <memory>
#include <string>

// Timecode rate code: 1 = 24, 2 = 25, 3 = 30, 4 = 30 drop frame, 5 = 50, 6 = 60, 7 = 60 drop frame;
// 0 stands for the value's own format wherever an operation takes one.
typedef uint32_t TimecodeFormat;

// What BurnTC draws: 0 the time, 1 the user bits, 2 a number, 3 dashes.
typedef uint32_t TimecodeBurnMode;

// The three RP 188 words as the board's timecode registers hold them.
struct RP188_STRUCT
{
    uint32_t DBB;
    uint32_t Low; // bits 0-31 of the SMPTE 12M time-code word
    uint32_t High; // bits 32-63
};

class CRP188
{
public:
    CRP188();
    CRP188(unsigned frameCount, TimecodeFormat format);
    CRP188(unsigned frames, unsigned seconds, unsigned minutes, unsigned hours, TimecodeFormat format);
    CRP188(std::string& text, TimecodeFormat format);
    CRP188(const RP188_STRUCT& words, TimecodeFormat format);
    // Copies the time; prepared burn-in glyphs stay with the original.
    CRP188(const CRP188& other);
    CRP188& operator=(const CRP188& other);
    virtual ~CRP188();

    void SetRP188(unsigned frames, unsigned seconds, unsigned minutes, unsigned hours, TimecodeFormat format);
    void SetRP188(unsigned frameCount, TimecodeFormat format);
    void SetRP188(unsigned frames, unsigned seconds, unsigned minutes, unsigned hours, GRV2FrameRate rate,
        bool dropFrame, bool highRate);
    // Text in the shape HH:MM:SS:FF; anything else leaves the value invalid.
    void SetRP188(std::string& text, TimecodeFormat format);
    void SetRP188(const RP188_STRUCT& words, TimecodeFormat format);

    bool GetRP188Str(std::string& out) const;
    const char* GetRP188CString() const;
    bool GetRP188Frms(unsigned& out) const;
    bool GetRP188Secs(unsigned& out) const;
    bool GetRP188Mins(unsigned& out) const;
    bool GetRP188Hrs(unsigned& out) const;
    bool GetRP188Reg(RP188_STRUCT& out) const;
    bool GetFrameCount(unsigned& count);

    unsigned AddFrames(unsigned n);
    unsigned SubtractFrames(unsigned n);
    bool operator==(const CRP188& other) const;

    unsigned FramesPerSecond(TimecodeFormat format) const;
    unsigned MaxFramesPerDay(TimecodeFormat format) const;
    bool FormatIsDropFrame(TimecodeFormat format) const;
    bool FormatIs60_50fps(TimecodeFormat format) const;
    bool FormatIsPAL(TimecodeFormat format) const;
    GRV2FrameRate DefaultFrameRateForTimecodeFormat(TimecodeFormat format) const;

    void ConvertFrameCount(unsigned count, TimecodeFormat format, unsigned& hours, unsigned& minutes,
        unsigned& seconds, unsigned& frames);
    void ConvertTimecode(unsigned& count, TimecodeFormat format, unsigned hours, unsigned minutes,
        unsigned seconds, unsigned frames);

    void SetDropFrame(bool on);
    void SetColorFrame(bool on);
    void SetVaricamFrameActive(bool on, unsigned field);
    void SetVaricamRate(GRV2FrameRate rate);
    void SetFieldID(unsigned id);
    unsigned GetFieldID() const { return fieldID; }
    void SetBFGBits(bool bgf0, bool bgf1, bool bgf2);
    void SetSource(unsigned char source);
    unsigned char GetSource() const;

    void RP188ToUserBits();
    unsigned BinaryGroup(unsigned n) const;
    unsigned VaricamFrameRate() const;
    bool GetRP188UserBitsStr(std::string& out) const;
    const char* GetRP188UserBitsCString() const;
    unsigned UDW(unsigned n) const;

    // Burn-in of the time into frame buffers.
    bool InitBurnIn(GRV2FrameBufferFormat format, SIZE size, int percentY);
    bool BurnTC(char* frame, int pitch, TimecodeBurnMode mode, int value, bool fieldMarker);
    bool BurnTC(GRV2FrameBufferFormat format, SIZE size, unsigned* frame);
    void CopyDigit(char* source, int rowBytes, int lines, char* destination, int pitch);
    void writeV210Pixel(char** position, int x, int chroma, int luma);
    std::string GetTimeCodeString(bool fieldMarker);

    // Where the prepared cells go: byte offset in the line, first line, size of one cell.
    int BurnX() const { return burnX; }
    int BurnY() const { return burnY; }
    int GlyphRowBytes() const { return glyphRowBytes; }
    int GlyphLines() const { return glyphLines; }

private:
    void Init();
    void ConvertTcStrToReg();
    void ConvertTcStrToVal();
    bool IsPALFamily() const { return FormatIsPAL(format); }

    TimecodeFormat format;
    bool valid;
    bool dbbStatus;
    bool varicamActive0, varicamActive1;
    unsigned fieldID;
    bool dropFrame, colorFrame;
    unsigned varicamRate;
    bool bgf0, bgf1, bgf2;
    std::string text;
    std::string userBitsText;
    unsigned frames, seconds, minutes, hours;
    unsigned binaryGroups[8];
    RP188_STRUCT rp188;
    bool burnInReady;
    std::unique_ptr<char[]> glyphs;
    GRV2FrameBufferFormat burnFormat;
    int burnHeight, burnWidth;
    int glyphRowBytes, glyphLines;
    int burnX, burnY;
};
