// Large zero-filled blocks straight from the kernel, 2 MiB aligned and marked
// for transparent huge pages: faulting in small pages is what dominates the
// cost of filling a freshly made large buffer.
#pragma once

#include <cstddef>

namespace textoril {

// Length of the block that mapHugePageBlock makes for `bytes`: whole huge pages.
size_t hugePageBlockLength(size_t bytes);

// A zero-filled block of hugePageBlockLength(bytes) bytes, or nullptr.
// Safe to call from an allocator: it allocates nothing itself.
void* mapHugePageBlock(size_t bytes);

// Gives back a block made for `bytes` by mapHugePageBlock.
void unmapHugePageBlock(void* block, size_t bytes);

}  // namespace textoril
