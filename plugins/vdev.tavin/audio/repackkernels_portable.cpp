// The converter family built as plain code for any processor.
#include "repackkernels.h"

namespace tavinaudio::detail {

constinit const RepackTables kPortableTables = buildTables();

} // namespace tavinaudio::detail
