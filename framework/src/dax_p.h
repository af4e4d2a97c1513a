// Framework internals shared between its sources and its tests.
#pragma once

#include <QString>

class DaxMemoryPool;

// Installs the framework pool (the entry point does this once); null runs from the heap.
void daxSetPool(DaxMemoryPool* pool);

// The directory of the running executable, with or without an application object.
QString daxExecutableDir();
