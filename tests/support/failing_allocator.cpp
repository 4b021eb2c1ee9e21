/*
 * Replaces the global operator new and delete with forms over malloc and free that can refuse one
 * chosen allocation. The throwing and the nothrow forms meet in allocateOrNull, which asks
 * shouldFail first, so both draw on one count kept in atomics. A test calls failAllocation, runs
 * its operation and then stopFailingAllocations; allocationFailed keeps its answer until the next
 * failAllocation.
 */
#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace textoril::testing {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<int64_t> gCounted{0};
std::atomic<int64_t> gFailAt{-1};
std::atomic<bool> gFailed{false};
std::atomic<size_t> gMinimumSize{0};

// True when this allocation is the one to fail.
bool shouldFail(std::size_t size) {
  if (!gArmed.load(std::memory_order_acquire) || size < gMinimumSize.load(std::memory_order_relaxed)) return false;
  // fetch_add gives the count before adding: with n = 2 the calls see 0, 1, 2 and the third one
  // fails. Later calls see larger numbers and succeed.
  if (gCounted.fetch_add(1, std::memory_order_acq_rel) != gFailAt.load(std::memory_order_relaxed)) return false;
  gFailed.store(true, std::memory_order_release);
  return true;
}

void* allocateOrNull(std::size_t size) noexcept {
  if (shouldFail(size)) return nullptr;
  // malloc(0) may return null, which would look like a failure here.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  void* block = allocateOrNull(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void failAllocation(int64_t n, size_t minimumSize) {
  gFailed.store(false, std::memory_order_relaxed);
  gMinimumSize.store(minimumSize, std::memory_order_relaxed);
  gCounted.store(0, std::memory_order_relaxed);
  gFailAt.store(n, std::memory_order_relaxed);
  // Stored last with release, so a thread that sees it set also sees the four values above.
  gArmed.store(true, std::memory_order_release);
}

int64_t stopFailingAllocations() {
  gArmed.store(false, std::memory_order_release);
  return gCounted.load(std::memory_order_acquire);
}

bool allocationFailed() { return gFailed.load(std::memory_order_acquire); }

}  // namespace textoril::testing

void* operator new(std::size_t size) { return textoril::testing::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return textoril::testing::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return textoril::testing::allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return textoril::testing::allocateOrNull(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
