// Anchors the records' virtual table in the library.
#include "movfile/cqtatomconfiguration.h"

CQTAtomConfiguration::~CQTAtomConfiguration() = default;
