// Names of the transport modes.
#include "vtrmode.h"

namespace {

const char* const modeName[] = {"Invalid", "StandbyOff", "Play", "Record", "Shutdown"};
constexpr int modeNameSize = int(sizeof(modeName) / sizeof(modeName[0]));

} // namespace

const char* VtrMode::name(Value value)
{
    // Callers build texts from the result: an unknown value gives an empty text, never null.
    if (int(value) < 0 || int(value) >= modeNameSize)
        return "";
    return modeName[value];
}
