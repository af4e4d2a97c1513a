// The I2C character devices "/dev/i2c-%d" through one seam: the kernel's devices in an appliance build, the
// simulated bus 0 with the panel's chips (simi2cbus.h) on a development machine. The calls behave as the
// system calls of the same name: -1 with errno set on failure.
#pragma once

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/types.h>

// The values the panel's I2C code relies on.
static_assert(I2C_SLAVE == 0x0703 && I2C_SLAVE_FORCE == 0x0706 && I2C_FUNCS == 0x0705 && I2C_RDWR == 0x0707);
static_assert(I2C_FUNC_I2C == 0x1 && I2C_FUNC_SMBUS_WRITE_BYTE_DATA == 0x100000 && I2C_M_RD == 0x0001);

namespace zel::hw::i2c {

int open(const char* path, int flags);
int close(int fd);
// I2C_SLAVE and I2C_SLAVE_FORCE take the 7-bit address.
int ioctl(int fd, unsigned long request, long arg);
// I2C_FUNCS takes an unsigned long*, I2C_RDWR an i2c_rdwr_ioctl_data* (returns the messages done).
int ioctl(int fd, unsigned long request, void* arg);
// Plain transfers to the address the descriptor is bound to.
ssize_t write(int fd, const void* buffer, size_t bytes);
ssize_t read(int fd, void* buffer, size_t bytes);

} // namespace zel::hw::i2c
