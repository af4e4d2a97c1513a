// Internals of the logger: the queued record and the writer thread.
#pragma once

#include "daxfifo.h"

#include <QFile>
#include <QSemaphore>
#include <QString>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <memory>

// One queued record, made by the caller and deleted by the writer.
struct DaxLogLine
{
    enum Kind : int { Text = 0, OpenFile = 1 };

    bool display = false;
    int level = 0;
    int line = 0; // 0: no location
    int threadId = 0;
    int kind = Text;
    qint64 time = 0; // when the record was made, ms since the epoch; shown in local time
    QString file; // for OpenFile the path to open
    QString text; // unchanged, with its own newline if it has one
};

class DaxLogPrivate : public QThread
{
    Q_OBJECT

public:
    DaxLogPrivate();
    // Stops the thread after the record it is writing, then writes what is still queued in the calling
    // thread; returns whether the thread ended within 2 s (it is waited for in any case).
    bool shutdown();

    // The header of a record as written: "<letter> [<thread id>][ [<file>:<line>]]:".
    static QString header(const DaxLogLine& line);
    static QString timeText(const DaxLogLine& line);

public slots:
    void log(DaxLogLine* line);
    void setOutputFile(QString fname);

protected:
    void run() override;

private:
    void open(const DaxLogLine& line);
    void write(const DaxLogLine& line);
    void process(DaxLogLine* line);

    std::atomic<bool> _running {true};
    std::unique_ptr<QFile> _file;
    QTextStream _stream;
    QSemaphore _wake;
    DaxFifo<DaxLogLine*> _queue;
};
