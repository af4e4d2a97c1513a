// Playlists and playlist indexes.
#include "daxplaylist.h"

#include <QSharedData>

namespace {

// Lengths come from clip records that other programs write: a negative one counts as empty.
qint64 framesOf(const DaxPlayListEntry& entry)
{
    return qMax(0, entry.length());
}

} // namespace

int DaxPlayList::length() const
{
    const qint64 total = totalLength();
    // The sum is made in 64 bits; a total above MaxLength gives -1 instead of a truncated number.
    return total <= MaxLength ? int(total) : -1;
}

qint64 DaxPlayList::totalLength() const
{
    qint64 total = 0;
    for (const DaxPlayListEntry& entry : *this)
        total += framesOf(entry);
    return total;
}

// Takes each entry's length off n until n falls inside one: with entries of 100 and 50 frames,
// frame 120 becomes offset 20 in entry 1. A frame past the end gives a default index, and a
// negative one never yields an index that passes isValid().
DaxPlayListIndex DaxPlayList::indexOfFrameNumber(int n) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        const int entryLength = at(i).length();
        if (entryLength > n)
            return DaxPlayListIndex(*this, at(i), int(i), n);
        n -= int(framesOf(at(i)));
    }
    return DaxPlayListIndex();
}

int DaxPlayList::firstFrameOfEntry(int entry) const
{
    if (entry < 0 || entry >= size())
        return -1;
    // Sums the entries before this one: after entries of 100 and 50 frames, entry 2 starts at
    // frame 150.
    qint64 first = 0;
    for (int i = 0; i < entry; ++i)
        first += framesOf(at(i));
    return first <= MaxLength ? int(first) : -1;
}

class DaxPlayListIndexData : public QSharedData
{
public:
    // A copy, so the index still describes the list it was made from after the caller changes
    // theirs.
    DaxPlayList playlist;
    DaxPlayListEntry entry;
    // With -1 here and in offset, a default-built index fails isValid().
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
