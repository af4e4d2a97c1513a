// Rates of the device main thread's reads, writes and VBIs, logged every 2000 ms.
#pragma once

#include "daxtimestamp.h"

#include <QObject>

class QTimer;

class MainThreadStats : public QObject
{
    Q_OBJECT

public:
    explicit MainThreadStats(QObject* parent = nullptr);
    ~MainThreadStats() override;

public slots:
    void vbi();
    void read();
    void write();

private slots:
    void log();

private:
    QTimer* _timer;
    int _vbis = 0;
    int _reads = 0;
    int _writes = 0;
    DaxTimeStamp _lastLog;
};
