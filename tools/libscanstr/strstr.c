/* The library's only export: strstr, with C linkage and default visibility, so that a process that
   preloads libscanstr.so finds it ahead of the C library's. */
#include "scanstr.h"

__attribute__((visibility("default"))) char* strstr(const char* haystack, const char* needle);

char* strstr(const char* haystack, const char* needle)
{
    return (char*)scanstr_find(haystack, needle);
}
