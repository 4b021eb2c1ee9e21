// A replacement for the global operator new (linked into one test program)
// that can be told to fail one chosen allocation, so a test can walk through
// every allocation of an operation and make each fail in turn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textoril::testing {

// From now on, allocation number `n` (0 = the next one, counted over all
// threads) throws std::bad_alloc, or returns null for the nothrow forms.
// Only allocations of at least `minimumSize` bytes are counted (and failed):
// a large minimum leaves a library's small bookkeeping alone.
void failAllocation(int64_t n, size_t minimumSize = 0);
// Stops failing; returns how many allocations were counted since failAllocation.
int64_t stopFailingAllocations();
// True once the chosen allocation has failed.
bool allocationFailed();

}  // namespace textoril::testing
