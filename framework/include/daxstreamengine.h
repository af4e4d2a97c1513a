// The engine a stream plug-in implements: reads or writes the frames of one stream, called on the
// stream's worker thread only, one operation at a time.
#pragma once

#include "daxerror.h"
#include "daxframe.h"
#include "daxstreaminfo.h"

#include <QObject>
#include <QVariant>

class DaxStreamEngine : public QObject
{
public:
    enum OpenMode : int { Read = 1, Write = 2 };

    explicit DaxStreamEngine(QObject* parent = nullptr);

    // Read: fill info. Write: info holds what is about to be written; the engine may complete it.
    virtual DaxError open(const QVariant& desc, int mode, DaxStreamInfo& info) = 0;
    virtual void close();
    // 22 unless overridden.
    virtual DaxError read(int frame, DaxFrame& out);
    virtual DaxError write(int frame, const DaxFrame& in);
    // 0 unless overridden.
    virtual DaxError flush();
};
