// The diagnostic output and its test capture.
#include "capsule/rtdiagnostics.h"

#include "diagnostics_p.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// Sends diagnostic text to a single process-wide sink, or to standard error when none is set.
// Capture installs itself as the sink and puts the previous one back when destroyed, so nested
// captures must end in reverse order. A sink runs with this mutex held and must not write
// diagnostics or change the sink itself.
struct State
{
    std::mutex mutex;
    RTDiagnostics::Sink sink;
};

State& state()
{
    static auto* s = new State; // never destroyed: controllers may still report during exit()
    return *s;
}

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        // A write may take only part of the text, hence the loop; on an error the rest is dropped.
        if (n <= 0)
            return;
        text.remove_prefix(std::size_t(n));
    }
}

} // namespace

void RTDiagnostics::write(std::string_view text)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink)
        s.sink(text);
    else
        writeAll(STDERR_FILENO, text);
}

RTDiagnostics::Sink RTDiagnostics::setSink(Sink sink)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}

RTDiagnostics::Capture::Capture()
{
    _previous = setSink([this](std::string_view text) {
        std::lock_guard lock(_mutex);
        _text.append(text);
    });
}

RTDiagnostics::Capture::~Capture()
{
    setSink(std::move(_previous));
}

std::string RTDiagnostics::Capture::text() const
{
    std::lock_guard lock(_mutex);
    return _text;
}

// Counts lines, not occurrences: "aa\nb\na" holds "a" in 2 lines. A last line without a newline
// counts too.
int RTDiagnostics::Capture::count(std::string_view part) const
{
    std::lock_guard lock(_mutex);
    int n = 0;
    std::size_t pos = 0;
    while (pos < _text.size()) {
        std::size_t end = _text.find('\n', pos);
        if (end == std::string::npos)
            end = _text.size();
        if (std::string_view(_text).substr(pos, end - pos).find(part) != std::string_view::npos)
            ++n;
        pos = end + 1;
    }
    return n;
}

namespace rtdetail {

void fatal(const std::string& text)
{
    RTDiagnostics::write("capsule runtime: " + text + "\n");
    std::abort();
}

// True only the first time a key is seen.
bool ReportOnce::first(int key)
{
    std::lock_guard lock(_mutex);
    if (std::find(_seen.begin(), _seen.end(), key) != _seen.end())
        return false;
    _seen.push_back(key);
    return true;
}

} // namespace rtdetail
