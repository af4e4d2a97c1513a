// Shared timecode access and the file-exists test.
#include "timecode_access.h"

#include "timecode.h"

#include <sys/stat.h>

// Loads a shared timecode record once, then counts on from its own copy and writes the whole
// record back at each increment. The stored format is kept beside the value because every write
// must supply it again. Opening or reading the record can throw, which ends the construction.
CTimecodeAccess::CTimecodeAccess(std::string name)
    : _segment(std::make_unique<Timecode>(std::move(name)))
{
    TimecodeRecord record;
    _segment->read(record);
    _format = record.words[3];
    _value
        = std::make_unique<CRP188>(RP188_STRUCT {record.words[0], record.words[1], record.words[2]}, _format);
}

CTimecodeAccess::~CTimecodeAccess() = default;

void CTimecodeAccess::incrementTimecode()
{
    // The local value advances before the write, so it stays one frame ahead if the write throws.
    _value->AddFrames(1);
    RP188_STRUCT words;
    _value->GetRP188Reg(words);
    TimecodeRecord record;
    record.words[0] = words.DBB;
    record.words[1] = words.Low;
    record.words[2] = words.High;
    record.words[3] = _format;
    _segment->write(record);
}

bool CLinuxFileStat::FileExists(std::string path)
{
    // stat follows symbolic links, so a link to a missing target counts as absent.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}
