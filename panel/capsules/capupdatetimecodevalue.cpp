// The idle timecode updater.
#include "capupdatetimecodevalue.h"

const RTActorClass& CapUpdateTimecodeValue::rtClass()
{
    using C = CapUpdateTimecodeValue;
    // clang-format off
    static const RTActorClass& cls = RTActorClass::define<C>("CapUpdateTimecodeValue")
        .states({"WaitForTimecodeUpdatesS"})
        .initial("TOP", &C::start, "WaitForTimecodeUpdatesS")
        .transitions({
            {"WaitForTimecodeUpdatesS", "updateTimecodeValueTimer", "timeout", &C::incrementTimecode, rtStay},
        })
        .build();
    // clang-format on
    return cls;
}

// The timer set here drives incrementTimecode for as long as the actor lives; nothing here cancels
// it.
void CapUpdateTimecodeValue::start()
{
    // 33,330,000 ns is 33.33 ms, about 30 steps a second: 1800 steps take 59.994 s.
    const RTTimespec period {0, 33330000};
    updateTimecodeValueTimer.informEvery(period, period);
}

void CapUpdateTimecodeValue::incrementTimecode()
{
    timecodeAccess.incrementTimecode();
}
