// Playlists and playlist indexes.
#include "daxplaylist.h"

#include <QSharedData>

int DaxPlayList::length() const
{
    int total = 0;
    for (const DaxPlayListEntry& entry : *this)
        total += entry.length();
    return total;
}

DaxPlayListIndex DaxPlayList::indexOfFrameNumber(int n) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        const int entryLength = at(i).length();
        if (entryLength > n)
            return DaxPlayListIndex(*this, at(i), int(i), n);
        n -= entryLength;
    }
    return DaxPlayListIndex();
}

int DaxPlayList::firstFrameOfEntry(int entry) const
{
    if (entry < 0 || entry >= size())
        return -1;
    int first = 0;
    for (int i = 0; i < entry; ++i)
        first += at(i).length();
    return first;
}

class DaxPlayListIndexData : public QSharedData
{
public:
    DaxPlayList playlist;
    DaxPlayListEntry entry;
    qint32 entryIndex = -1;
    qint32 offset = -1;
};

DaxPlayListIndex::DaxPlayListIndex()
    : d(new DaxPlayListIndexData)
{
}

DaxPlayListIndex::DaxPlayListIndex(
    const DaxPlayList& playlist, const DaxPlayListEntry& entry, int entryIndex, int offset)
    : d(new DaxPlayListIndexData)
{
    d->playlist = playlist;
    d->entry = entry;
    d->entryIndex = entryIndex;
    d->offset = offset;
}

DaxPlayListIndex::DaxPlayListIndex(const DaxPlayListIndex& other) = default;
DaxPlayListIndex& DaxPlayListIndex::operator=(const DaxPlayListIndex& other) = default;
DaxPlayListIndex::~DaxPlayListIndex() = default;

DaxPlayList DaxPlayListIndex::playlist() const
{
    return d->playlist;
}

DaxPlayListEntry DaxPlayListIndex::entry() const
{
    return d->entry;
}

int DaxPlayListIndex::entryIndex() const
{
    return d->entryIndex;
}

int DaxPlayListIndex::offset() const
{
    return d->offset;
}

bool DaxPlayListIndex::isValid() const
{
    return d->entryIndex >= 0 && d->offset >= 0 && d->entry.isValid() && !d->playlist.isEmpty();
}
