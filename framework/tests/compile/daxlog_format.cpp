// Must not compile with -Werror: data passed as the format, and an argument of the wrong type.
#include "daxlog.h"

void logData(const char* text)
{
#ifdef DAX_FORMAT_NOT_LITERAL
    daxLogOutput(3, "check", __LINE__, text);
#else
    daxLogOutput(3, "check", __LINE__, "%d\n", text);
#endif
}
