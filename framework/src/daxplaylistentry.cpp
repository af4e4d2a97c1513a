// Playlist entries.
#include "daxplaylistentry.h"

#include <QSharedData>

// Stores a playlist entry as a name, a descriptor and a length in one record that carries its own
// reference count, with the accessors reading and writing through the d pointer.
class DaxPlayListEntryData : public QSharedData
{
public:
    QString name;
    QVariant desc;
    qint32 length = 0;
};

DaxPlayListEntry::DaxPlayListEntry()
    : d(new DaxPlayListEntryData)
{
}
// Copying and destruction are defined here because the record type is complete only in this file.
DaxPlayListEntry::DaxPlayListEntry(const DaxPlayListEntry& other) = default;
DaxPlayListEntry& DaxPlayListEntry::operator=(const DaxPlayListEntry& other) = default;
DaxPlayListEntry::~DaxPlayListEntry() = default;

QString DaxPlayListEntry::name() const
{
    return d->name;
}

void DaxPlayListEntry::setName(const QString& name)
{
    d->name = name;
}

QVariant DaxPlayListEntry::desc() const
{
    return d->desc;
}

void DaxPlayListEntry::setDesc(const QVariant& desc)
{
    d->desc = desc;
}

int DaxPlayListEntry::length() const
{
    return d->length;
}

void DaxPlayListEntry::setLength(int length)
{
    d->length = length;
}

bool DaxPlayListEntry::isValid() const
{
    // A new entry fails on all three tests; a length of 1 is the smallest that passes.
    return !d->name.isEmpty() && d->desc.isValid() && d->length > 0;
}

bool DaxPlayListEntry::operator==(const DaxPlayListEntry& other) const
{
    return d == other.d
        || (d->name == other.d->name && d->desc == other.d->desc && d->length == other.d->length);
}
