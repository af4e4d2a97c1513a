// Loads one frame of a clip through a framework stream, in the background, and keeps it.
#pragma once

#include "daxerror.h"
#include "daxframe.h"
#include "daxstreaminfo.h"

#include <QObject>
#include <QString>

class DaxStream;

class SingleFrame : public QObject
{
    Q_OBJECT

public:
    SingleFrame();
    ~SingleFrame() override;

    // Empty until a load has completed.
    DaxFrame frame() const { return _frame; }
    bool isReady() const { return _ready; }
    DaxStreamInfo info() const { return _info; }

signals:
    void ready();
    void failed();

public slots:
    // Forgets the frame; a read under way is not cancelled.
    void clear();
    // Opens the clip for reading and reads frame fnum; false when no engine takes the file.
    bool load(int fnum, const QString& file);

private slots:
    void openIsDone(int mode, const DaxError& err);
    void readIsDone(int fnum, const DaxFrame& frame, const DaxError& err, void* pdata);

private:
    bool _ready = false;
    int _frameNumber = -1;
    DaxFrame _frame;
    DaxStreamInfo _info;
    DaxStream* _stream;
};
