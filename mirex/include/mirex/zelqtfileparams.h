// Movie-file parameters read from a QuickTime movie through libmovfile.
#pragma once

#include "mirex/fileparams.h"

class CZelQTFileParams : public CFileParams
{
public:
    explicit CZelQTFileParams(const char* path);

    bool FileIsValid() override { return valid; }
    // Reads the movie's video and audio settings; false when it cannot be opened or its codec is not
    // one of the encode types.
    bool scanFile(const char* path);

    bool valid;
};
