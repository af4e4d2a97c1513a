// Executes one stream request on the worker thread.
#include "daxstreamworkertask_p.h"

#include "daxid.h"
#include "daxlog.h"
#include "daxstream.h"

void DaxStreamWorkerTask::process()
{
    DaxStreamEngine* const engine = this->engine ? this->engine->engine : nullptr;
    const auto dropEngine = [this] {
        delete this->engine->engine;
        this->engine->engine = nullptr;
    };
    if (!engine) {
        // The engine went with a failed open or a close: the request never ran and must not look
        // like a success (a write reported done would lose its frame).
        result = DaxError::NotOpen;
        if (kind == DaxStream::ReadTask)
            updateFrameMetadata(frameNumber, frame);
        return;
    }
    const DaxTimeStamp start = DaxTimeStamp::getCurrent();
    switch (kind) {
    case DaxStream::OpenTask:
        result = engine->open(desc, mode, info);
        if (result.isError()) {
            // A failed open keeps nothing: no file handle, and no later request reaches an engine
            // that never opened.
            engine->close();
            dropEngine();
        }
        break;
    case DaxStream::CloseTask:
        engine->close();
        dropEngine();
        break;
    case DaxStream::ReadTask:
        result = engine->read(frameNumber, frame);
        updateFrameMetadata(frameNumber, frame);
        break;
    case DaxStream::WriteTask:
        result = engine->write(frameNumber, frame);
        break;
    case DaxStream::FlushTask:
        result = engine->flush();
        break;
    default:
        daxLogOutput(DaxLogError, "daxstreamworker", __LINE__, "Unhandled task: %d\n", kind);
        break;
    }
    duration = DaxTimeStamp::getCurrent() - start;
}

void DaxStreamWorkerTask::updateFrameMetadata(int n, DaxFrame& frame)
{
    DaxMetadataHash& meta = frame.meta();
    meta.insert(DaxIdStreamInfo, QVariant::fromValue(info));
    meta.insert(DaxIdFrameNumber, n);
    meta.insert(DaxIdStartOfStream, n == 0);
    meta.insert(DaxIdEndOfStream, n + 1 == info.length());
}
