// The list of active alarms, in the order its producer gives it.
#pragma once

#include "calarmstatus.h"

#include <vector>

class AlarmVector : public std::vector<CAlarmStatus>
{
public:
    using std::vector<CAlarmStatus>::vector;
};

// Encodes each element as a CAlarmStatus, separated by ", "; an empty list encodes to nothing.
extern const RTTypeDescriptor RTType_AlarmVector;
RT_TYPE_OF(AlarmVector, RTType_AlarmVector)
