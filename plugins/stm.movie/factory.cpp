/*
 * Gives the framework one Factory, kept static so the installed pointer stays valid; it builds a
 * new Engine on each call and matches the ".mov" ending in upper or lower case.
 */
#include "factory.h"

#include "dax.h"
#include "engine.h"

namespace stm_movie {

DaxStreamEngine* Factory::create(const DaxId&, QObject* parent)
{
    return new Engine(parent);
}

bool Factory::canProvide(const DaxId& type) const
{
    return type == DaxId(DaxIdZelQT);
}

DaxId Factory::descHint(const QVariant& desc) const
{
    if (desc.typeId() != QMetaType::QString)
        return DaxId();
    if (desc.toString().toLower().right(4) == QLatin1String(".mov"))
        return DaxId(DaxIdZelQT);
    return DaxId();
}

bool init()
{
    static Factory factory;
    Dax::installStreamFactory(&factory);
    return true;
}

} // namespace stm_movie
