#include "imageio/huge_page_memory.h"

#include <sys/mman.h>

#include <cstdint>

#include "common/checked_size.h"

namespace textoril {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

size_t hugePageBlockLength(size_t bytes) {
  size_t length = 0;
  if (!checkedAdd(bytes, kHugePage - 1, length)) return 0;
  return length & ~(kHugePage - 1);
}

void* mapHugePageBlock(size_t bytes) {
  // Whole huge pages, plus one more so an aligned block of that length fits.
  const size_t length = hugePageBlockLength(bytes);
  size_t mapped = 0;
  if (length == 0 || !checkedAdd(length, kHugePage, mapped)) return nullptr;
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = start + mapped;
  // Give back the unused head and tail so only the aligned block stays mapped.
  if (aligned > start) munmap(base, aligned - start);
  if (aligned + length < end) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmapHugePageBlock(void* block, size_t bytes) {
  if (block != nullptr) munmap(block, hugePageBlockLength(bytes));
}

}  // namespace textoril
