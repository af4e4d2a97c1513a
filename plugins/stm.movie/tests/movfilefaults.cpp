// Takes the place of three of the movie library's writer calls and of the system's linkat in this test
// binary: the engine's objects bind to these definitions, which pass on to the library's own (the
// system's) unless a fault is armed.
#include "stmtestsupport.h"

#include "movfile/cqtstreaming.h"

#include <cerrno>
#include <dlfcn.h>

namespace {

template <typename Fn> Fn next(const char* symbol)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

bool CQTStreaming::WriteAudioSamples(unsigned track, unsigned char* data, unsigned bytes)
{
    using Fn = bool (*)(CQTStreaming*, unsigned, unsigned char*, unsigned);
    static const Fn real = next<Fn>("_ZN12CQTStreaming17WriteAudioSamplesEjPhj");
    if (int(track) == stmtest::MovfileFaults::refuseAudioTrack) {
        stmtest::MovfileFaults::refuseAudioTrack = -1;
        return false;
    }
    return real(this, track, data, bytes);
}

bool CQTStreaming::FlushToDisk()
{
    using Fn = bool (*)(CQTStreaming*);
    static const Fn real = next<Fn>("_ZN12CQTStreaming11FlushToDiskEv");
    const bool ok = real(this);
    return ok && !stmtest::MovfileFaults::refuseFlush;
}

bool CQTStreaming::Close()
{
    using Fn = bool (*)(CQTStreaming*);
    static const Fn real = next<Fn>("_ZN12CQTStreaming5CloseEv");
    const bool ok = real(this);
    return ok && !stmtest::MovfileFaults::refuseClose;
}

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    using Fn = int (*)(int, const char*, int, const char*, int);
    static const Fn real = next<Fn>("linkat");
    if (stmtest::MovfileFaults::refuseNaming != 0) {
        errno = stmtest::MovfileFaults::refuseNaming;
        return -1;
    }
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
