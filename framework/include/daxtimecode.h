// SMPTE timecode: hours, minutes, seconds and frames at a whole frame rate, with drop frame,
// a field flag and 32 user bits. Implicitly shared.
#pragma once

#include "daxtimecodepacked.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class DaxTimecodeData;

class DaxTimecode
{
public:
    enum Flag : int {
        Valid = 1,
        DropFrame = 2,
        Field = 4, // the second frame of a frame pair, or the second field
    };

    DaxTimecode();
    // Frame count since 00:00:00:00; the hour wraps at 24. Drop frame counts at 30 and 60 fps only
    // (2 and 4 labels a minute, except every tenth minute). Invalid for fps <= 0 or a negative count.
    DaxTimecode(int frameNumber, int fps, bool dropFrame);
    // The valid flag is added to flags; user bits 0.
    DaxTimecode(int hour, int min, int sec, int frame, int fps, int flags);
    // "HH:MM:SS:FF": ';' in a separator means drop frame, '.' or ',' before the frames the second field
    // (',' also drop frame). Fields out of the time range are refused (invalid). fps is left 0.
    explicit DaxTimecode(const QString& text);
    explicit DaxTimecode(const DaxTimecodePacked& packed);
    DaxTimecode(const DaxTimecode& other);
    DaxTimecode(DaxTimecode&& other) noexcept;
    DaxTimecode& operator=(const DaxTimecode& other);
    DaxTimecode& operator=(DaxTimecode&& other) noexcept;
    ~DaxTimecode();

    int hour() const;
    void setHour(int value);
    int min() const;
    void setMin(int value);
    int sec() const;
    void setSec(int value);
    int frame() const;
    void setFrame(int value);
    int fps() const;
    void setFPS(int value);
    quint32 userBits() const;
    void setUserBits(quint32 value);
    int flags() const;

    // Whether any of the bits in mask is set.
    bool flag(int mask) const;
    void setFlag(int mask, bool on);
    bool isValid() const { return flag(Valid); }
    void setValid(bool on) { setFlag(Valid, on); }
    void setDropFrame(bool on) { setFlag(DropFrame, on); }
    // The drop flag at a rate that is a multiple of 30 (0 counts).
    bool isDropFrame() const;

    // The exact inverse of the frame-number constructor for a timecode within its time range.
    int toFrameNumber() const;
    // "HH:MM:SS:FF", ';' before the frames when drop frame; "--:--:--:--" when invalid.
    QString toString() const;
    // Type 0 at rates other than 24, 25 and 30, or for fields outside the time range.
    DaxTimecodePacked toPackedType1() const;
    DaxTimecodePacked toPackedType2() const;
    // 48, 50 and 60 fps become frame pairs at half the rate with the field flag; false for other
    // rates that are not 24, 25 or 30.
    bool makeWireValid();

    // The local wall-clock time, no drop-frame label adjustment.
    static DaxTimecode fromTimeOfDay(int fps, bool dropFrame);

    bool operator==(const DaxTimecode& other) const;
    bool operator!=(const DaxTimecode& other) const { return !(*this == other); }
    // Hours, minutes, seconds and frames equal; rate, flags and user bits ignored.
    bool timecodeMatches(const DaxTimecode& other) const;

private:
    QSharedDataPointer<DaxTimecodeData> d;
};

Q_DECLARE_METATYPE(DaxTimecode)
