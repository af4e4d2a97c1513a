// The debug channel: diagnostic lines of the programs that use the utility library, on standard error
// once a program has opened it, dropped before.
#pragma once

class ZelDebug
{
public:
    // Opens the channel (again: nothing more); true when it is open.
    static bool Open();
    static void Close();
    static bool IsOpen();
    // One printf-style line on the channel; nothing while it is closed.
    static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
