// Base behaviour of stream engines and factories.
#include "daxstreamengine.h"
#include "daxstreamfactory.h"

// Supplies the defaults for engines and factories: reading and writing are refused as Invalid,
// flushing succeeds with nothing to do, and the descriptor hint is a default id.
DaxStreamEngine::DaxStreamEngine(QObject* parent)
    : QObject(parent)
{
}

void DaxStreamEngine::close() { }

DaxError DaxStreamEngine::read(int, DaxFrame&)
{
    return DaxError::Invalid;
}

DaxError DaxStreamEngine::write(int, const DaxFrame&)
{
    return DaxError::Invalid;
}

DaxError DaxStreamEngine::flush()
{
    return DaxError::Ok;
}

DaxId DaxStreamFactory::descHint(const QVariant&) const
{
    return DaxId();
}
