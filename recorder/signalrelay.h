// Process signals of the recorder: handlers only queue what arrived, and the main thread's event
// loop logs it and ends the loop. Crashes and a second exit request are dealt with in the handler.
#pragma once

#include <QObject>
#include <QString>

#include <csignal>

class QSocketNotifier;

class SignalRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxReportLength = 2047;

    // Creates the process's pipe once; must run before a handler can fire.
    static void prepare();
    // Debug mode: signalAction on every signal of the debug list.
    static void setupSignals();
    // Debug-mode handler: crash signals report and abort, the first SIGINT/SIGQUIT/SIGTERM is queued
    // as an exit request, a second one ends the process with 1, every other one is queued to be logged.
    static void signalAction(int signal, siginfo_t* info, void* context);
    // Daemon mode: the daemonizer calls this from its handler for SIGINT and SIGTERM.
    static void handleDaemonizerSignal(int signal);
    // Foreground mode ("-d"): SIGINT and SIGTERM end the event loop as in daemon mode, so that a
    // recording is closed and its movie readable; every other signal keeps its default action.
    static void setupQuitSignals();

    // The report line, built without allocation (usable in a handler); returns its length.
    static int formatReport(char* buffer, int size, int signal, const siginfo_t* info, const void* context);
    // The calling thread's stack, demangled, on standard output.
    static void printBackTrace();

    // Watches the pipe; one relay per process.
    explicit SignalRelay(QObject* parent = nullptr);
    ~SignalRelay() override;

signals:
    // The event loop should end with code 0.
    void quitRequested();

private:
    void drain();

    QSocketNotifier* _notifier = nullptr;
};
