// Named measurements from any thread, appended to a text file by a writer thread of its own.
#pragma once

#include "daxfifo.h"

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>

class QFile;
struct DaxBenchmarkData;

// One line per measurement: "<name> <seconds since the epoch> <value>".
class DaxBenchmark : private QThread
{
public:
    DaxBenchmark();
    // Every measurement reported before destruction reaches the file when one is open.
    ~DaxBenchmark() override;

    // Replaces the file's contents; stays stopped when the file cannot be opened.
    void start(const QString& path);
    // Stamped now and queued; may be called before start.
    void report(const QString& name, double value);

    bool isStarted() const { return _running.load(); }

protected:
    void run() override;

private:
    void writeQueued();

    std::atomic<bool> _running {false};
    QFile* _file = nullptr;
    QSemaphore _wake;
    DaxFifo<DaxBenchmarkData*> _queue;
};
