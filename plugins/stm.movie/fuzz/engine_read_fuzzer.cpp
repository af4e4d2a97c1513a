// libFuzzer target over the stm.movie read engine: each input is a movie file, opened for read and read
// at its first, last and a few frames beyond either end.
#include "engine.h"

#include "daxframe.h"
#include "daxid.h"
#include "daxstreaminfo.h"

#include <QCoreApplication>
#include <QString>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    DaxId::registerBuiltins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The engine opens by path: an in-memory file reached through /proc.
    static const int fd = memfd_create("engine-read-fuzz", 0);
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    stm_movie::Engine engine;
    DaxStreamInfo info;
    if (engine.open(path, 1, info).value() != 0)
        return 0;
    const int length = info.length();
    for (const int n : {0, 1, length - 1, length, -1, INT_MAX}) {
        DaxFrame frame;
        engine.read(n, frame);
    }
    engine.close();
    return 0;
}
