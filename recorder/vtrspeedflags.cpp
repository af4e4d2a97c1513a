// Speed classification bits and their names.
#include "vtrspeedflags.h"

#include <QStringList>

namespace {

// Sorts a play speed into bits by exact comparison and lists a set of bits as text. The table is
// indexed by bit number, so its order must follow the Bit enum.
const char* const bitNames[] = {"Valid", "Fwd", "Rev", "Bit3", "Still", "Normal", "Slow", "Fast"};
constexpr int bitNamesSize = int(sizeof(bitNames) / sizeof(bitNames[0]));

} // namespace

VtrSpeedFlags VtrSpeedFlags::fromSpeed(double speed)
{
    unsigned int bits = Valid;
    if (speed > 0.0)
        bits |= Fwd;
    if (speed < 0.0)
        bits |= Rev;
    if (speed == 0.0)
        bits |= Still;
    if (speed == 1.0 || speed == -1.0)
        bits |= Normal;
    // Zero also lies between -1 and 1 and has to be excluded: 0.5 gives Valid, Fwd and Slow, but
    // 0.0 gives only Valid and Still.
    if (speed != 0.0 && speed > -1.0 && speed < 1.0)
        bits |= Slow;
    if (speed > 1.0 || speed < -1.0)
        bits |= Fast;
    return VtrSpeedFlags(bits);
}

QString VtrSpeedFlags::toString() const
{
    QStringList names;
    for (int bit = 0; bit < bitNamesSize; ++bit) {
        if (_bits & (1u << bit))
            names << QLatin1String(bitNames[bit]);
    }
    return names.join(QLatin1Char(' '));
}
