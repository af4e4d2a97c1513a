// One request of a stream: created by the stream, executed on its worker, reported back by the stream.
#pragma once

#include "daxerror.h"
#include "daxframe.h"
#include "daxstreamengine.h"
#include "daxstreaminfo.h"
#include "daxtimestamp.h"

#include <QVariant>

#include <memory>

// The engine of one open: the stream's tasks share it, and only the worker thread reads it or deletes the
// engine (after a failed open or on a close), so no other thread ever looks at an engine being deleted.
struct DaxStreamEngineHandle
{
    DaxStreamEngine* engine = nullptr;
};

class DaxStreamWorkerTask
{
public:
    // Runs the engine call on the worker thread and times it.
    void process();
    // FrameNumber, StartOfStream, EndOfStream and StreamInfo of a frame read as frame n.
    void updateFrameMetadata(int n, DaxFrame& frame);

    std::shared_ptr<DaxStreamEngineHandle> engine;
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
