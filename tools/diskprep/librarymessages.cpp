// libparted's exception handler: messages to the caller's stream, never a question on standard input.
#include "librarymessages.h"

#include <bit>

namespace diskprep {

namespace {
// Answers libparted's exceptions through one process-wide stream and handler. The constructor puts
// in its own pair and keeps the earlier one, which the destructor puts back, so nested instances
// must end in reverse order of construction.
std::ostream* gStream = nullptr;
} // namespace

LibraryMessages::LibraryMessages(std::ostream& out)
    : previousStream_(gStream)
    , previousHandler_(ped_exception_get_handler())
{
    gStream = &out;
    ped_exception_set_handler(&LibraryMessages::handle);
}

LibraryMessages::~LibraryMessages()
{
    gStream = previousStream_;
    ped_exception_set_handler(previousHandler_);
}

PedExceptionOption LibraryMessages::handle(PedException* ex)
{
    if (gStream)
        *gStream << ped_exception_get_type_string(ex->type) << ": " << ex->message << std::endl;
    const unsigned options = static_cast<unsigned>(ex->options);
    // Cancel alone is returned as the answer; Ignore with Cancel sets two bits and stays
    // unhandled.
    if (std::has_single_bit(options) && options != PED_EXCEPTION_FIX && options != PED_EXCEPTION_RETRY)
        return ex->options;
    return PED_EXCEPTION_UNHANDLED;
}

} // namespace diskprep
