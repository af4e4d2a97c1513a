// Whole positioned reads and writes: a short transfer goes on where it stopped, an interrupted one again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movfile {

// False at the end of the file or on an error.
bool preadAll(int fd, void* dst, std::size_t n, std::uint64_t offset);
// done, when given: how many bytes were written, also when a write fails part of the way.
bool pwriteAll(int fd, const void* src, std::size_t n, std::uint64_t offset, std::uint64_t* done = nullptr);

} // namespace movfile
