// One request of a stream: created by the stream, executed on its worker, reported back by the stream.
#pragma once

#include "daxerror.h"
#include "daxframe.h"
#include "daxstreamengine.h"
#include "daxstreaminfo.h"
#include "daxtimestamp.h"

#include <QPointer>
#include <QVariant>

class DaxStreamWorkerTask
{
public:
    // Runs the engine call on the worker thread and times it.
    void process();
    // FrameNumber, StartOfStream, EndOfStream and StreamInfo of a frame read as frame n.
    void updateFrameMetadata(int n, DaxFrame& frame);

    QPointer<DaxStreamEngine> engine;
    int kind = 0;
    int mode = 0;
    int frameNumber = 0;
    void* userData = nullptr;
    QVariant desc;
    DaxError result;
    DaxFrame frame;
    DaxStreamInfo info;
    DaxTimeStamp duration;
};
