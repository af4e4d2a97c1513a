// The framework's own stream engine for playlist descriptors: reads frames of the playlist through
// an engine of the entry that holds them, switching entries as reading moves on. Read only.
#pragma once

#include "daxplaylist.h"
#include "daxstreamengine.h"

#include <QObject>

class DaxPlayListEngine : public DaxStreamEngine
{
    Q_OBJECT

public:
    explicit DaxPlayListEngine(QObject* parent = nullptr);
    ~DaxPlayListEngine() override;

    DaxError open(const QVariant& desc, int mode, DaxStreamInfo& info) override;
    void close() override;
    // The frame carries PlayListIndex metadata when the read succeeds.
    DaxError read(int frame, DaxFrame& out) override;
    // 95: playlists are read only.
    DaxError write(int frame, const DaxFrame& in) override;
    DaxError flush() override;

private:
    bool entryOpen(int index);
    void entryClose();

    DaxStreamEngine* _entryEngine = nullptr;
    DaxPlayList _playlist;
    DaxPlayListEntry _currentEntry;
    DaxStreamInfo _entryInfo;
    int _length = 0;
};
