// The benchmark writer: report() queues stamped measurements, the thread formats and writes them.
#include "daxbenchmark.h"

#include "daxlog.h"
#include "daxtimestamp.h"

#include <QFile>

#include <cstdio>

struct DaxBenchmarkData
{
    DaxTimeStamp time;
    QString name;
    double value = 0.0;
};

DaxBenchmark::DaxBenchmark() = default;

DaxBenchmark::~DaxBenchmark()
{
    if (_running.exchange(false)) {
        if (!wait(QDeadlineTimer(5000))) {
            daxLogOutput(DaxLogError, "daxbenchmark", __LINE__, "Wait failed\n");
            // The writer still uses the file and the queue: never free them under it.
            wait();
        }
    }
    // Lines queued after the writer's last pass are written, not dropped.
    if (_file)
        writeQueued();
    while (DaxBenchmarkData* item = _queue.pop())
        delete item;
}

void DaxBenchmark::start(const QString& path)
{
    if (_running.load()) {
        daxLogOutput(DaxLogError, "daxbenchmark", __LINE__, "Already running!\n");
        return;
    }
    _file = new QFile(path, this);
    if (!_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        daxLogOutput(DaxLogError, "daxbenchmark", __LINE__, "Failed to open benchmark file: %s",
            path.toUtf8().constData());
        delete _file;
        _file = nullptr;
        return;
    }
    _running.store(true);
    QThread::start(QThread::InheritPriority);
}

void DaxBenchmark::report(const QString& name, double value)
{
    _queue.push(new DaxBenchmarkData {DaxTimeStamp::getCurrent(), name, value});
    _wake.release();
}

void DaxBenchmark::run()
{
    while (_running.load()) {
        _wake.tryAcquire(1, 100);
        writeQueued();
    }
}

void DaxBenchmark::writeQueued()
{
    while (DaxBenchmarkData* item = _queue.pop()) {
        char line[256];
        const int length = snprintf(line, sizeof(line), "%s %lf %lf\n", item->name.toLocal8Bit().constData(),
            item->time.toDouble(), item->value);
        delete item;
        if (length < 0)
            continue;
        if (size_t(length) < sizeof(line)) {
            _file->write(line, length);
        } else {
            // Cut to the buffer, keeping one measurement per line.
            line[sizeof(line) - 2] = '\n';
            _file->write(line, sizeof(line) - 1);
        }
    }
}
