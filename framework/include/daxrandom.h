// Random integers and buffers from the kernel's random device, or the C library's generator without it.
#pragma once

#include <cstdint>

// Seeds the C library's generator and opens "/dev/urandom"; does nothing once the device is open.
void DaxRandomInit();

class DaxRandom
{
public:
    static uint8_t rand8();
    static uint16_t rand16();
    static uint32_t rand32();
    static uint64_t rand64();
    static void randbuf(void* buffer, unsigned length);
};
