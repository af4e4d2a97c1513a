// The one-frame clips recorded in place of a lost input, one per picture format and codec family.
#pragma once

#include "daxid.h"
#include "daximagedesc.h"

#include <QString>

struct LossOfVideoFile
{
    int width;
    int height;
    bool interlaced; // progressive and segmented-frame pictures use the rows that are not
    DaxId dataType; // ProRes422 or ProRes4444
    QString file; // relative to lossOfVideoMediaDirectory
};

// The appliance's media directory ("/usr/local/share/media"); callers pass the joined path through
// zel::sysPath.
extern const char* const lossOfVideoMediaDirectory;

// The 22 rows, in table order.
const LossOfVideoFile* lossOfVideoFileTable(int* count);

// The file of the first row matching the description's size, scan and codec family (202 to 205 count
// as 202); empty when none does.
QString findLossOfVideoFile(const DaxImageDesc& desc);
