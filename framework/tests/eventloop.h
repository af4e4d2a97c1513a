// Runs the event loop of a test's QCoreApplication until a condition holds or a deadline passes.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// True when done() held before limitMs passed.
template <typename Done> bool runUntil(Done done, int limitMs = 5000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(2);
    loop.exec();
    return done();
}

// Delivers what is queued for this thread, for about ms milliseconds.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One application object for the whole test program.
inline QCoreApplication* testApplication(const char* name)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}
