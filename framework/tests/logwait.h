// Waits for the default log's writer: to open its file, to put a text into it.
#pragma once

#include "daxlog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

// The writer thread may be held up for seconds on a loaded machine: the limit is generous.
constexpr int kLogWaitMs = 30000;

// Opens the default log's file and waits until the writer has opened (and so made) it: it does so later,
// in queue order, and a folder removed while that open is pending is left behind with the file made again
// in it. True once the file exists.
inline bool openLogFile(const QString& path)
{
    daxLogOpenFile(path);
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path)) {
        if (timer.elapsed() > kLogWaitMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

inline bool logContains(const QString& path, const QString& text)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
            return true;
        if (timer.elapsed() > kLogWaitMs)
            return false;
        QThread::msleep(10);
    }
}
