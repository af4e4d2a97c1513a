// A stand-in movie stream plug-in for tests: stream type 100 for descriptors ending ".mov", kept in a
// simple file of frames (frame number and picture bytes). Delays and errors are injected through
// TEST_STREAM_DELAY_MS and TEST_STREAM_FAIL (open, read, write or flush). Never shipped.
#include "dax.h"
#include "daxplugin.h"
#include "daxstreamengine.h"
#include "daxstreamfactory.h"

#include <QDataStream>
#include <QFile>
#include <QThread>

namespace {

// The variable is read again on each call, so a test can switch an error on or off between
// operations. When it is unset the comparison is false.
bool failing(const char* operation)
{
    return qgetenv("TEST_STREAM_FAIL") == operation;
}

void delay()
{
    // Unset or not a number gives 0, which means no sleep. Otherwise the calling thread itself is
    // blocked, before the error check of each operation.
    const int ms = qEnvironmentVariableIntValue("TEST_STREAM_DELAY_MS");
    if (ms > 0)
        QThread::msleep(ms);
}

class FakeStreamEngine : public DaxStreamEngine
{
public:
    using DaxStreamEngine::DaxStreamEngine;

    DaxError open(const QVariant& desc, int mode, DaxStreamInfo& info) override
    {
        delay();
        if (failing("open"))
            return DaxError::Invalid;
        _file.setFileName(desc.toString());
        // Writing truncates, so an existing clip is replaced. Modes other than Write open the file
        // read-only.
        if (!_file.open(mode == Write ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadOnly))
            return DaxError::Invalid;
        // Reading loads the whole clip into memory here, so read() serves frames from _frames and
        // does not touch the file.
        if (mode == Read) {
            // Frames are fixed-size records: number, length, bytes.
            _frames.clear();
            QDataStream in(&_file);
            while (!in.atEnd()) {
                qint32 number;
                QByteArray bytes;
                in >> number >> bytes;
                // A record cut short ends the loop without being kept: a file with two whole
                // records and half of a third has length 2.
                if (in.status() != QDataStream::Ok)
                    break;
                _frames.append(bytes);
            }
            info.setLength(int(_frames.size()));
            info.setEffectiveFrameRate(DaxVideoRate(DaxVideoRate::Rate25));
            info.setReelName(QStringLiteral("TEST"));
        }
        return DaxError();
    }

    void close() override { _file.close(); }

    // The index is the record's position in the file, not the frame number stored in it, which
    // open() reads past and drops.
    DaxError read(int frame, DaxFrame& out) override
    {
        delay();
        if (failing("read") || frame < 0 || frame >= _frames.size())
            return DaxError::Invalid;
        DaxImage image;
        DaxImageDesc desc;
        desc.setSize(16, 16);
        image.setDesc(desc);
        DaxBuffer plane(quint64(_frames[frame].size()));
        plane.copyFromExtBuffer(_frames[frame].constData(), quint64(_frames[frame].size()));
        image.planes().append(plane);
        out.vids().append(image);
        return DaxError();
    }

    // Records are appended in call order without seeking, so frames written out of order come back
    // in the order they were written.
    DaxError write(int frame, const DaxFrame& in) override
    {
        delay();
        if (failing("write") || !_file.isOpen())
            return DaxError::Invalid;
        // A frame without a picture still gets a record, with no bytes, so the frames after it
        // keep their index. Of the others the first plane of the first image is kept.
        QByteArray bytes;
        if (!in.vids().isEmpty() && !in.vids()[0].planes().isEmpty()) {
            const DaxBuffer& plane = in.vids()[0].planes()[0];
            bytes = QByteArray(static_cast<const char*>(plane.buffer()), qsizetype(plane.size()));
        }
        QDataStream out(&_file);
        // The frame number takes 4 bytes and the length 4 more: a 4096-byte picture makes a record
        // of 4104 bytes. open() must read the same types in the same order.
        out << qint32(frame) << bytes;
        return DaxError();
    }

    DaxError flush() override
    {
        delay();
        if (failing("flush"))
            return DaxError::Invalid;
        return _file.flush() ? DaxError() : DaxError(DaxError::Invalid);
    }

private:
    QFile _file;
    QList<QByteArray> _frames;
};

class FakeStreamFactory : public DaxStreamFactory
{
public:
    DaxStreamEngine* create(const DaxId& type, QObject* parent) override
    {
        return type.value() == DaxIdZelQT ? new FakeStreamEngine(parent) : nullptr;
    }
    bool canProvide(const DaxId& type) const override { return type.value() == DaxIdZelQT; }
    // A descriptor that is not a string, or does not end in exactly ".mov", gets a default DaxId;
    // "clip.MOV" is one of these, as the comparison is case-sensitive.
    DaxId descHint(const QVariant& desc) const override
    {
        const bool movie
            = desc.typeId() == QMetaType::QString && desc.toString().endsWith(QLatin1String(".mov"));
        return movie ? DaxId(DaxIdZelQT) : DaxId();
    }
};

} // namespace

DAX_PLUGIN_EXPORT const char* __daxplugin_name()
{
    return "test.stream";
}

DAX_PLUGIN_EXPORT int __daxplugin_version()
{
    return DAX_PLUGIN_INTERFACE_VERSION;
}

DAX_PLUGIN_EXPORT bool __daxplugin_init()
{
    static FakeStreamFactory factory;
    Dax::installStreamFactory(&factory);
    return true;
}
