/* Runs strstr, as the dynamic loader binds it, over fixed and random cases and checks each answer against a
   plain search of its own. Run with LD_PRELOAD=.../libscanstr.so to check the library as a process gets it.
   Prints "<cases> cases, <wrong> wrong" and ends with 0 when every answer was right. */
#include <stdio.h>
#include <string.h>

typedef char* (*Strstr)(const char*, const char*);

static const char* plainSearch(const char* haystack, const char* needle)
{
    const size_t h = strlen(haystack), n = strlen(needle);
    for (size_t i = 0; i + n <= h; ++i)
        if (memcmp(haystack + i, needle, n) == 0)
            return haystack + i;
    return NULL;
}

int main(void)
{
    /* Through a volatile pointer: the compiler can neither fold the calls nor use its own built-in. */
    Strstr volatile find = strstr;
    static const char* const fixed[][2] = {
        {"hello", ""},
        {"", ""},
        {"", "a"},
        {"abc", "abcd"},
        {"aaab", "aab"},
        {"hello", "lo"},
        {"hello", "o"},
        {"caf\xC3\xA9", "\xC3\xA9"},
        {"xiy", "\xE9"},
        {"abcabdabcde", "abcde"},
    };
    int cases = 0, wrong = 0;
    for (size_t i = 0; i < sizeof fixed / sizeof fixed[0]; ++i, ++cases)
        wrong += find(fixed[i][0], fixed[i][1]) != plainSearch(fixed[i][0], fixed[i][1]);

    const char alphabet[] = "ab\xE9";
    unsigned state = 12345;
    char haystack[48], needle[8];
    for (int i = 0; i < 20000; ++i, ++cases) {
        state = state * 1103515245u + 12345u;
        const unsigned hl = (state >> 16) % 40, nl = (state >> 8) % 7;
        for (unsigned k = 0; k < hl; ++k) {
            state = state * 1103515245u + 12345u;
            haystack[k] = alphabet[(state >> 16) % 3];
        }
        for (unsigned k = 0; k < nl; ++k) {
            state = state * 1103515245u + 12345u;
            needle[k] = alphabet[(state >> 16) % 3];
        }
        haystack[hl] = needle[nl] = 0;
        wrong += find(haystack, needle) != plainSearch(haystack, needle);
    }
    printf("%d cases, %d wrong\n", cases, wrong);
    return wrong == 0 ? 0 : 1;
}
