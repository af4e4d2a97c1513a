// sysrefresh: brings a drive slot up or down, and updates the root file system from a drive or an NFS export.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace sysrefresh {

// Exit statuses.
constexpr int kExitDone = 0; // done, or no update wanted
constexpr int kExitRefused = 1; // bad option; -m or -u failed
constexpr int kExitUpdateFailed = 2; // an update was attempted and failed

// What the program does beyond reading and writing files; tests put their own in place.
struct Seams
{
    // Runs argv[0] with the rest as its arguments, one argument each (no shell), and waits for it: its exit
    // code, -1 when it crashed, -2 when it did not start.
    std::function<int(const QStringList& argv)> run;
    // Every wait of the program.
    std::function<void(int milliseconds)> sleep;
    // Standard output and standard error.
    std::function<void(const QByteArray& text)> out;
    std::function<void(const QByteArray& text)> err;
};

// The appliance's: child processes, real waits, the process's standard streams.
Seams realSeams();
// The seams the program uses (realSeams() until changed).
Seams& seams();

// The whole program after the core application object exists; returns its exit status.
int sysrefreshMain(int argc, char** argv);

} // namespace sysrefresh
