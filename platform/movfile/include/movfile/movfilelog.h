// Where the movie-file library's log lines go.
#pragma once

namespace movfile {

enum class LogLevel { Error, Warning };

using LogHandler = void (*)(LogLevel level, const char* line);

// Every line of the library goes to handler from now on, from any thread; nullptr: standard error, as
// "movfile: <line>". A program's logging installs it once, before movies are opened.
void setLogHandler(LogHandler handler);

} // namespace movfile
