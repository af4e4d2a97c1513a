// Per-frame and per-event metadata: an id and a value, and a table of them by id.
#pragma once

#include "daxid.h"

#include <QHash>
#include <QMetaType>
#include <QVariant>

class DaxMetadata
{
public:
    DaxMetadata() = default;
    DaxMetadata(const DaxId& id, const QVariant& value)
        : _id(id)
        , _value(value)
    {
    }

    DaxId id() const { return _id; }
    QVariant value() const { return _value; }
    bool isValid() const { return _id.isValid(); }

private:
    DaxId _id;
    QVariant _value;
};

// Each id at most once: inserting again replaces the value.
class DaxMetadataHash : public QHash<DaxId, DaxMetadata>
{
public:
    using QHash<DaxId, DaxMetadata>::QHash;

    iterator insert(const DaxMetadata& meta) { return QHash::insert(meta.id(), meta); }
    iterator insert(const DaxId& id, const QVariant& value)
    {
        return QHash::insert(id, DaxMetadata(id, value));
    }
    // The stored value, a null variant when the id is absent.
    QVariant valueFor(const DaxId& id) const { return QHash::value(id).value(); }
};

Q_DECLARE_METATYPE(DaxMetadata)
Q_DECLARE_METATYPE(DaxMetadataHash)
