// Pairs the fields of interlaced ProRes frames: keeps one frame's second field for the next first field.
#pragma once

#include <vector>

class CProResParser
{
public:
    void Initialize();
    // Keeps a copy of the second picture of an interlaced frame; false (and nothing kept) for a
    // progressive or malformed frame.
    bool GetSecondField(const unsigned char* data, unsigned size);
    // Puts the kept field in place of this interlaced frame's second picture, inside data, and returns the
    // new frame size. Returns 0 and writes nothing when no field is kept, the frame is not a well-formed
    // interlaced frame or the result would not fit capacity. The kept field is used up by the call either
    // way.
    unsigned Coalesce(unsigned char* data, unsigned size, unsigned capacity);

private:
    std::vector<unsigned char> _field;
    bool _haveField = false;
};
