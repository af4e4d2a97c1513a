// Waits for the default log's writer to put a text into its file.
#pragma once

#include <QFile>
#include <QString>
#include <QThread>

inline bool logContains(const QString& path, const QString& text)
{
    for (int i = 0; i < 500; ++i) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
            return true;
        QThread::msleep(10);
    }
    return false;
}
