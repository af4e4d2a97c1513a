// Framework internals shared between its sources and its tests.
#pragma once

class DaxMemoryPool;

// Installs the framework pool (the entry point does this once); null runs from the heap.
void daxSetPool(DaxMemoryPool* pool);
