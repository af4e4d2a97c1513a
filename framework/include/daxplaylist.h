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

    // Streams number their frames with int: a playlist plays up to this many frames.
    static constexpr qint64 MaxLength = 0x7fffffff;

    // Frames of all entries together; -1 when that is more than MaxLength.
    int length() const;
    // Frames of all entries together, however many (entries of negative length count as empty).
    qint64 totalLength() const;
    // Which entry holds frame n of the playlist, and where inside it; invalid beyond the end.
    DaxPlayListIndex indexOfFrameNumber(int n) const;
    // Playlist frame number of the entry's first frame; -1 for no such entry, or when that frame lies
    // beyond MaxLength.
    int firstFrameOfEntry(int entry) const;
};

Q_DECLARE_METATYPE(DaxPlayList)

#include "daxplaylistindex.h"
