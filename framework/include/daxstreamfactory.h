// What a stream plug-in installs: creates engines by stream type and recognises descriptors.
#pragma once

#include "daxid.h"

#include <QVariant>

class DaxStreamEngine;
class QObject;

class DaxStreamFactory
{
public:
    DaxStreamFactory() = default;
    virtual ~DaxStreamFactory() = default;

    virtual DaxStreamEngine* create(const DaxId& type, QObject* parent) = 0;
    virtual bool canProvide(const DaxId& type) const = 0;
    // The stream type able to open desc, or the invalid id (the default): not taken.
    virtual DaxId descHint(const QVariant& desc) const;
};
