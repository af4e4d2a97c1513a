// Rates of the device main thread's reads, writes and VBIs, logged every 2000 ms.
#pragma once

#include "daxtimestamp.h"

#include <QObject>

#include <functional>

class QTimer;

class MainThreadStats : public QObject
{
    Q_OBJECT

public:
    // Where the time comes from: the wall clock, or a test's.
    using Clock = std::function<DaxTimeStamp()>;

    explicit MainThreadStats(QObject* parent = nullptr, Clock clock = &DaxTimeStamp::getCurrent);
    ~MainThreadStats() override;

public slots:
    void vbi();
    void read();
    void write();

private slots:
    void log();

private:
    QTimer* _timer;
    Clock _clock;
    int _vbis = 0;
    int _reads = 0;
    int _writes = 0;
    DaxTimeStamp _lastLog;
};
