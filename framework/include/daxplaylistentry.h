// One clip of a playlist: its name, the descriptor of its stream and its length in frames.
// Implicitly shared.
#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

class DaxPlayListEntryData;

class DaxPlayListEntry
{
public:
    DaxPlayListEntry();
    DaxPlayListEntry(const DaxPlayListEntry& other);
    DaxPlayListEntry& operator=(const DaxPlayListEntry& other);
    ~DaxPlayListEntry();

    QString name() const;
    void setName(const QString& name);
    QVariant desc() const;
    void setDesc(const QVariant& desc);
    int length() const;
    void setLength(int length);

    // A name, a descriptor and at least one frame.
    bool isValid() const;

    bool operator==(const DaxPlayListEntry& other) const;
    bool operator!=(const DaxPlayListEntry& other) const { return !(*this == other); }

private:
    QSharedDataPointer<DaxPlayListEntryData> d;
};

Q_DECLARE_METATYPE(DaxPlayListEntry)
