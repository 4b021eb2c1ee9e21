// Large blocks of the batch tool on transparent huge pages.
//
// A full-size conversion fills about 150 MiB of fresh memory (working copy,
// pixel grid, text). Faulting that in 4 KiB pages costs more than rendering
// it, so the program's global operator new takes blocks of 1 MiB and more
// straight from the kernel, 2 MiB aligned, with MADV_HUGEPAGE. Smaller blocks
// go to malloc as usual. Not built under the sanitizers, which must see every
// allocation themselves.
#include "cli/sanitizer_build.h"

#ifndef TEXTORIL_SANITIZED

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "imageio/huge_page_memory.h"

namespace {

constexpr size_t kLargeBlock = size_t{1} << 20;
constexpr size_t kMaxMappedBlocks = 64;

struct MappedBlock {
  void* address = nullptr;
  size_t length = 0;
};

// The blocks handed out by mapping, so delete can tell them from malloc's.
// Only a handful exist at a time; a full table sends new blocks to malloc.
struct MappedBlocks {
  std::mutex mutex;
  std::array<MappedBlock, kMaxMappedBlocks> blocks{};
  std::atomic<size_t> count{0};
};

// Constructed on first use and never destroyed: operator delete may still be
// called by other static destructors at exit.
MappedBlocks& mappedBlocks() {
  alignas(MappedBlocks) static unsigned char storage[sizeof(MappedBlocks)];
  static MappedBlocks* blocks = new (storage) MappedBlocks;
  return *blocks;
}

void* mapLarge(size_t size) {
  void* block = textoril::mapHugePageBlock(size);
  if (block == nullptr) return nullptr;
  const size_t length = textoril::hugePageBlockLength(size);

  MappedBlocks& table = mappedBlocks();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (MappedBlock& entry : table.blocks) {
    if (entry.address == nullptr) {
      entry = MappedBlock{block, length};
      table.count.fetch_add(1, std::memory_order_relaxed);
      return block;
    }
  }
  textoril::unmapHugePageBlock(block, length);
  return nullptr;
}

// True when `pointer` was mapped here (and is now unmapped).
bool unmapLarge(void* pointer) {
  MappedBlocks& table = mappedBlocks();
  if (table.count.load(std::memory_order_relaxed) == 0) return false;
  MappedBlock found;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    for (MappedBlock& entry : table.blocks) {
      if (entry.address == pointer) {
        found = entry;
        entry = MappedBlock{};
        table.count.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
    }
  }
  if (found.address == nullptr) return false;
  textoril::unmapHugePageBlock(found.address, found.length);
  return true;
}

void* allocate(size_t size) noexcept {
  if (size >= kLargeBlock) {
    if (void* block = mapLarge(size)) return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(size_t size) {
  for (;;) {
    if (void* block = allocate(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocateOrNull(size_t size) noexcept {
  try {
    return allocateOrThrow(size);
  } catch (...) {
    return nullptr;
  }
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  if (!unmapLarge(pointer)) std::free(pointer);
}

}  // namespace

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }

#endif
