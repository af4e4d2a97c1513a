// Runs one byte stream through a logged-in connection's message loop (receive, process, reply) on the
// simulated board of this process. Shared by the fuzzer and the test that replays its seeds.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest stream taken; longer inputs are cut (the stream must fit a socket's buffer).
constexpr size_t kGrv4dFuzzMaxInput = 64 * 1024;

// The number of messages answered.
int grv4dFuzzOne(const uint8_t* data, size_t size);

// Sets ZEL_SYSROOT to a root of this process with the FPGA window file, so that register accesses reach
// something; made at the first call, removed when the process ends.
void grv4dFuzzRoot();
