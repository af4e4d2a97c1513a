// strstr of libscanstr.so (loaded as shipped) against the C library's: a short needle in 1 KiB of text, a
// late match in 1 MiB, and the worst case of a single pass with restarts ("aa...ab" in "aa...a").
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using Strstr = char* (*)(const char*, const char*);

Strstr libraryStrstr()
{
    static const Strstr find = [] {
        void* library = ::dlopen(SCANSTR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        void* symbol = library ? ::dlsym(library, "strstr") : nullptr;
        if (!symbol) {
            std::fprintf(stderr, "cannot load strstr of %s: %s\n", SCANSTR_LIBRARY, ::dlerror());
            std::exit(1);
        }
        return reinterpret_cast<Strstr>(symbol);
    }();
    return find;
}

// C++ declares strstr as two overloads; the const one is the C library's function.
Strstr cLibraryStrstr()
{
    const char* (*volatile find)(const char*, const char*) = ::strstr;
    return reinterpret_cast<Strstr>(find);
}

struct Case
{
    std::string haystack;
    std::string needle;
};

// Words of prose with the needle once, near the end.
Case typical()
{
    const char* const words[]
        = {"the ", "record ", "of ", "a ", "timecode ", "frame ", "plays ", "back ", "to ", "tape "};
    std::mt19937 random(7);
    Case c;
    while (c.haystack.size() < 1000)
        c.haystack += words[random() % std::size(words)];
    c.haystack.resize(1000);
    c.needle = "needle";
    c.haystack += "needle" + std::string(1024 - 1006, ' ');
    return c;
}

// Random lower-case letters with the needle at the end.
Case lateMatch()
{
    std::mt19937 random(11);
    Case c;
    c.needle = "zebra crossing";
    c.haystack.resize((1 << 20) - c.needle.size());
    for (char& ch : c.haystack)
        ch = static_cast<char>('a' + random() % 26);
    c.haystack += c.needle;
    return c;
}

Case worst()
{
    return {std::string(64 * 1024, 'a'), std::string(31, 'a') + "b"};
}

void run(benchmark::State& state, Strstr (*which)(), Case (*make)())
{
    const Strstr find = which();
    const Case c = make();
    for (auto _ : state) {
        const char* found = find(c.haystack.c_str(), c.needle.c_str());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.haystack.size()));
}

BENCHMARK_CAPTURE(run, Typical1KiB_libscanstr, libraryStrstr, typical);
BENCHMARK_CAPTURE(run, Typical1KiB_libc, cLibraryStrstr, typical);
BENCHMARK_CAPTURE(run, LateMatch1MiB_libscanstr, libraryStrstr, lateMatch);
BENCHMARK_CAPTURE(run, LateMatch1MiB_libc, cLibraryStrstr, lateMatch);
BENCHMARK_CAPTURE(run, Worst64KiB_libscanstr, libraryStrstr, worst);
BENCHMARK_CAPTURE(run, Worst64KiB_libc, cLibraryStrstr, worst);

} // namespace
