// libFuzzer target: access messages as a logged-in client's stream, received, executed and answered.
#include "grv4dfuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    grv4dFuzzOne(data, size);
    return 0;
}
