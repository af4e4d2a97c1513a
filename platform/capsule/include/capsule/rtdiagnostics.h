// The runtime's diagnostic output: standard error, or a sink a test installs to read what was written.
//
// Everything the runtime reports (unexpected messages, refused sends, thread priority refusals, perror
// texts), the capsules' `log` ports and their "[UI] ERROR: " / "[UI] Warning: " lines go through it, one
// whole line at a time, so lines from different controllers never interleave.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class RTDiagnostics
{
public:
    // Writes text as one piece; callers include the line end.
    static void write(std::string_view text);

    using Sink = std::function<void(std::string_view text)>;
    // Installs a sink (null: standard error again). Returns the previous one.
    static Sink setSink(Sink sink);

    // For tests: collects everything written while it lives.
    class Capture
    {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;
        std::string text() const;
        // Lines that contain `part`.
        int count(std::string_view part) const;

    private:
        mutable std::mutex _mutex;
        std::string _text;
        Sink _previous;
    };
};
