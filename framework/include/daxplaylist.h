// Clips played back to back as one stream; a QList of entries with frame lookups added.
// As a stream descriptor it is served by the framework's own playlist engine.
#pragma once

#include "daxplaylistentry.h"

#include <QList>
#include <QMetaType>

class DaxPlayListIndex;

class DaxPlayList : public QList<DaxPlayListEntry>
{
public:
    using QList<DaxPlayListEntry>::QList;

    // Frames of all entries together.
    int length() const;
    // Which entry holds frame n of the playlist, and where inside it; invalid beyond the end.
    DaxPlayListIndex indexOfFrameNumber(int n) const;
    // Playlist frame number of the entry's first frame; -1 for no such entry.
    int firstFrameOfEntry(int entry) const;
};

Q_DECLARE_METATYPE(DaxPlayList)

#include "daxplaylistindex.h"
