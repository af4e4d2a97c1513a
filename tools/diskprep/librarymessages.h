// Routes the partitioning library's messages to a stream instead of its interactive prompt.
#pragma once

#include <parted/parted.h>

#include <ostream>

namespace diskprep {

// While one lives, libparted's exceptions are printed to the stream as "<type>: <message>" and answered
// without a prompt: an exception with a single way out takes it (unless it is Fix, which would write, or
// Retry, which could loop); any other is left unhandled, which the library treats as a refusal. Nests;
// restores what it replaced.
class LibraryMessages final
{
public:
    explicit LibraryMessages(std::ostream& out);
    ~LibraryMessages();
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

private:
    static PedExceptionOption handle(PedException* ex);

    std::ostream* previousStream_;
    PedExceptionHandler* previousHandler_;
};

} // namespace diskprep
