// A list of clips, copied element by element.
#pragma once

#include "cclip.h"

#include <list>

class CClipList : public std::list<CClip>
{
public:
    using std::list<CClip>::list;
};

// Encodes each element as a CClip, separated by ", "; an empty list encodes to nothing.
extern const RTTypeDescriptor RTType_CClipList;
RT_TYPE_OF(CClipList, RTType_CClipList)
