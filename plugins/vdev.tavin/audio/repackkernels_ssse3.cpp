// The converter family built for x86 with SSSE3 (this unit alone is compiled with -mssse3).
#include "repackkernels.h"

#if !defined(__SSSE3__)
#error "repackkernels_ssse3.cpp must be compiled with SSSE3 enabled"
#endif

namespace tavinaudio::detail {

constinit const RepackTables kSsse3Tables = buildTables();

} // namespace tavinaudio::detail
