// One frame of a playlist: the entry that holds it and the frame number inside that entry.
// Implicitly shared.
#pragma once

#include "daxplaylist.h"
#include "daxplaylistentry.h"

#include <QMetaType>
#include <QSharedDataPointer>

class DaxPlayListIndexData;

class DaxPlayListIndex
{
public:
    DaxPlayListIndex();
    DaxPlayListIndex(const DaxPlayList& playlist, const DaxPlayListEntry& entry, int entryIndex, int offset);
    DaxPlayListIndex(const DaxPlayListIndex& other);
    DaxPlayListIndex& operator=(const DaxPlayListIndex& other);
    ~DaxPlayListIndex();

    DaxPlayList playlist() const;
    DaxPlayListEntry entry() const;
    int entryIndex() const;
    // Frame number inside the entry.
    int offset() const;
    bool isValid() const;

private:
    QSharedDataPointer<DaxPlayListIndexData> d;
};

Q_DECLARE_METATYPE(DaxPlayListIndex)
