// A list of clips.
#include "ccliplist.h"

namespace {

bool encodeClips(const RTTypeDescriptor&, const void* object, std::string& out)
{
    bool first = true;
    for (const CClip& clip : *static_cast<const CClipList*>(object)) {
        // The separator precedes each clip but the first, so three clips get two.
        if (!first)
            out += ", ";
        first = false;
        // A failure ends the encoding; text already appended stays in out.
        if (!RTType_CClip.encode(&clip, out))
            return false;
    }
    return true;
}

} // namespace

const RTTypeDescriptor RTType_CClipList = RTTypeDescriptor::value<CClipList>("CClipList", &encodeClips);
