// The I2C seam: the kernel's i2c-dev devices on the appliance, the simulated bus elsewhere.
#include "zel/hw/i2c.h"

#include "zel/hw/simi2cbus.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zel::hw::i2c {

#ifdef ZEL_APPLIANCE

// In this build each call goes straight to the system call of the same name, so results and errno
// are the kernel's own. The leading :: is essential: without it the name would find this
// namespace's function and recurse.
int open(const char* path, int flags)
{
    return ::open(path, flags | O_CLOEXEC);
}
int close(int fd)
{
    return ::close(fd);
}
int ioctl(int fd, unsigned long request, long arg)
{
    return ::ioctl(fd, request, arg);
}
int ioctl(int fd, unsigned long request, void* arg)
{
    return ::ioctl(fd, request, arg);
}
ssize_t write(int fd, const void* buffer, size_t bytes)
{
    return ::write(fd, buffer, bytes);
}
ssize_t read(int fd, void* buffer, size_t bytes)
{
    return ::read(fd, buffer, bytes);
}

#else

// The flags are dropped here, as the simulated bus decides by the path alone. The descriptor it
// returns must go back through this seam's calls, which hand it to the same bus instance.
int open(const char* path, int)
{
    return SimI2cBus::instance().open(path);
}
int close(int fd)
{
    return SimI2cBus::instance().close(fd);
}
int ioctl(int fd, unsigned long request, long arg)
{
    return SimI2cBus::instance().ioctl(fd, request, arg);
}
int ioctl(int fd, unsigned long request, void* arg)
{
    return SimI2cBus::instance().ioctl(fd, request, arg);
}
ssize_t write(int fd, const void* buffer, size_t bytes)
{
    return SimI2cBus::instance().write(fd, buffer, bytes);
}
ssize_t read(int fd, void* buffer, size_t bytes)
{
    return SimI2cBus::instance().read(fd, buffer, bytes);
}

#endif

} // namespace zel::hw::i2c
