// Detaching a program as a daemon, its pid file and its termination signals.
#pragma once

#include <atomic>
#include <string>

class Daemonizer
{
public:
    Daemonizer() = delete;

    // Detaches (fork, setsid, fork), then setupSignalHandler. A failed fork is reported and ends the
    // process with status 1.
    static void daemonize(std::string name, void (*handleTermOrKillSignal)(int), std::string (*getStatus)(),
        bool hasCleanupAfterKilled);
    // The detaching half of daemonize alone, for a program that must do something (take its lock)
    // before setupSignalHandler writes the pid file.
    static void detach(std::string name);
    // Installs the handlers for SIGINT, SIGTERM and SIGSEGV (and SIGUSR1 with a status hook) and writes
    // the pid file "/var/run/<program>.pid".
    static void setupSignalHandler(std::string name, void (*handleTermOrKillSignal)(int),
        std::string (*getStatus)(), bool hasCleanupAfterKilled);
    static void signalHandler(int signal);
    // On SIGUSR1: the status function's text after the log prefix, with a line end, on standard error.
    static void printStatus();
    static void sleepUntilKilled();
    static void setDone();
    // Read end of a non-blocking pipe that receives one byte, the signal number, for every SIGINT,
    // SIGTERM and SIGUSR1 handled, so a program can do in its own context what a handler must not.
    static int signalPipe();

    static std::atomic<int> killed;
    static std::string name;
    static int size;
    static void (*_handleTermOrKillSignal)(int);
    static std::string (*_getStatus)();
    static bool _hasCleanupAfterKilled;
    static char pidfile[4096];
    static void* sig_buffer[256];

    static_assert(std::atomic<int>::is_always_lock_free, "killed is written by a signal handler");
};
