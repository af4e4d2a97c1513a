/* One left-to-right pass over the haystack with a restart after each failed candidate: no allocation, no
   look at the needle beforehand, the inner loops unrolled by two characters. A character is read only
   after the one before it was found not to be the terminator, so neither string is read beyond its end. */
#include "scanstr.h"

#include <stddef.h>

const char* scanstr_find(const char* haystack, const char* needle)
{
    const unsigned char* h = (const unsigned char*)haystack;
    const unsigned char* n = (const unsigned char*)needle;
    const unsigned char first = n[0];
    if (first == 0)
        return haystack;
    const unsigned char second = n[1];

    for (;;) {
        /* The next occurrence of the first character. */
        for (;;) {
            if (h[0] == first)
                break;
            if (h[0] == 0)
                return NULL;
            if (h[1] == first) {
                ++h;
                break;
            }
            if (h[1] == 0)
                return NULL;
            h += 2;
        }
        if (second == 0)
            return (const char*)h;
        /* h[1] can be read: h[0] is the first character, not the terminator. */
        if (h[1] == second) {
            const unsigned char* a = h + 2;
            const unsigned char* b = n + 2;
            for (;;) {
                if (b[0] == 0)
                    return (const char*)h;
                if (a[0] != b[0])
                    break;
                if (b[1] == 0)
                    return (const char*)h;
                if (a[1] != b[1])
                    break;
                a += 2;
                b += 2;
            }
        }
        /* The candidate failed: the character after it may start the next one. */
        ++h;
    }
}
