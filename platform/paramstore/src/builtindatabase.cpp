// The parameter database compiled into the library.
#include <cstdio>

#include "paramdatabase.h"

namespace paramstore {

extern const char kBuiltInDatabase[];

const ParamDatabase& builtInDatabase()
{
    static const ParamDatabase db = [] {
        ParamDatabase d;
        std::string error;
        // The build checked this text already; a failure here leaves an empty database.
        if (!d.load(kBuiltInDatabase, error))
            std::fprintf(stderr, "paramstore: built-in parameter database: %s\n", error.c_str());
        return d;
    }();
    return db;
}

} // namespace paramstore
