// The process-wide id name registry.
#include "daxid.h"

#include <QHash>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QWriteLocker>

namespace {

// Maps id numbers to names in one process-wide table behind a read-write lock. Names enter through
// registerBuiltins() and setName(), and name() falls back to a text built from the number.
struct Registry
{
    QReadWriteLock lock;
    QHash<int, QString> names;
    bool done = false;
};

Registry& registry()
{
    // Built on first use, once even when threads race, so calls made during static initialisation
    // work too.
    static Registry r;
    return r;
}

struct BuiltinId
{
    int value;
    const char* name;
};

constexpr BuiltinId builtinIds[] = {
#define DAX_ID_ROW(value, name) {value, #name},
    DAX_BUILTIN_IDS(DAX_ID_ROW)
#undef DAX_ID_ROW
};

} // namespace

QString DaxId::name() const
{
    Registry& r = registry();
    {
        QReadLocker lock(&r.lock);
        auto it = r.names.constFind(_value);
        if (it != r.names.constEnd())
            return *it;
    }
    return QStringLiteral("DaxId_%1").arg(_value);
}

void DaxId::setName(int value, const QString& name)
{
    Registry& r = registry();
    QWriteLocker lock(&r.lock);
    r.names.insert(value, name);
}

void DaxId::registerBuiltins()
{
    Registry& r = registry();
    QWriteLocker lock(&r.lock);
    // Tested under the write lock, so later calls neither refill the table nor undo a name that
    // setName() has changed since.
    if (r.done)
        return;
    r.done = true;
    for (const BuiltinId& id : builtinIds)
        r.names.insert(id.value, QString::fromLatin1(id.name));
}

int DaxId::builtinCount()
{
    return int(std::size(builtinIds));
}
