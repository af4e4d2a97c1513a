// The start-up look.
#include "caplooktavinstartupprogress.h"

#include "zel/sysroot.h"

#include "ramtex/ramtex.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const RTActorClass& CapLookTavinStartupProgress::rtClass()
{
    static const RTActorClass& cls = RTActorClass::define<CapLookTavinStartupProgress>(
        "CapLookTavinStartupProgress", &CapDisplayBase::rtClass)
                                         .build();
    return cls;
}

CapLookTavinStartupProgress::~CapLookTavinStartupProgress()
{
    ResetDisplay();
}

bool CapLookTavinStartupProgress::WriteProgressFile()
{
    // Written directly rather than through a shell: the program runs as root and the directory is
    // world-writable, so a planted link must not redirect the write.
    const std::string path = zel::sysPath(kProgressFile);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const size_t length = std::strlen(kProgressText);
    const bool written = ::write(fd, kProgressText, length) == ssize_t(length);
    return ::close(fd) == 0 && written;
}

void CapLookTavinStartupProgress::initialTransition()
{
    // As before, a failure is not reported: nothing reads the file.
    WriteProgressFile();
    DoInitDisplay();
}

void CapLookTavinStartupProgress::ResetDisplay()
{
    gclrvp_vp(1);
    const GXT w = ggetvpw();
    const GYT h = ggetvph();
    gfillvp_vp(1, 0, 0, GXT(w - 1), GYT(h - 1), 0);
}
