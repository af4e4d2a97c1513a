// Reads and advances the timecode a shared timecode record holds; tells whether a path exists.
#pragma once

#include "mirex/rp188.h"

#include <memory>
#include <string>

class Timecode;

// Takes the record's value and format once, at construction; each increment counts on from its own
// value (a value another writer stored in between is overwritten).
class CTimecodeAccess
{
public:
    explicit CTimecodeAccess(std::string name);
    ~CTimecodeAccess();
    CTimecodeAccess(const CTimecodeAccess&) = delete;
    CTimecodeAccess& operator=(const CTimecodeAccess&) = delete;

    // One frame on (wrapping at a day of the format), stored as words 0 to 3 with 4 and 5 zero.
    void incrementTimecode();

    const CRP188& value() const { return *_value; }
    TimecodeFormat format() const { return _format; }

private:
    std::unique_ptr<Timecode> _segment;
    std::unique_ptr<CRP188> _value;
    TimecodeFormat _format = 0;
};

class CLinuxFileStat
{
public:
    // True when the file status call succeeds for the path (a directory too).
    static bool FileExists(std::string path);
};
