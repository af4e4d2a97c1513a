/* The substring search of libscanstr under its internal name, for the library's export and its tests. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* strstr's contract: the first position in `haystack` where all of `needle` occurs, `haystack` for an
   empty needle, null when it does not occur. Bytes compare for equality only. */
const char* scanstr_find(const char* haystack, const char* needle);

#ifdef __cplusplus
}
#endif
