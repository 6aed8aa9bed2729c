// Replaces the global operator new and delete to count what the benchmarks allocate.
#include "alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
namespace {
// Each replaced form of operator new ends in allocate(), and each form of delete in release(),
// which keep three process-wide counters. The count of allocations only rises, the live bytes go
// up and down, and the peak follows the highest live value since the last reset. A benchmark calls
// reset_peak() before the work it measures and alloc_stats() after it. The counters are atomic
// because any thread may allocate.
std::atomic<std::uint64_t> g_count{0};
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Returns null on failure and leaves the counters alone. A size of 0 is raised to 1 because
// operator new has to return a distinct non-null pointer even then.
void* allocate(std::size_t size, std::size_t align) {
  void* p = nullptr;
  if (align > alignof(std::max_align_t)) {
    if (posix_memalign(&p, align, size == 0 ? 1 : size) != 0) p = nullptr;
  } else {
    p = std::malloc(size == 0 ? 1 : size);
  }
  if (p == nullptr) return nullptr;
  g_count.fetch_add(1, std::memory_order_relaxed);
  // Counts the block's usable size, not the requested one, because release() can find out the same
  // figure again. fetch_add returns the old total, so the size is added once more to get the new
  // one.
  const std::size_t live =
      g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak. With live 150 and peak 100, if another thread stores 160
  // first, the loop sees 160 and stops without lowering it.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  // The size must be read before free(). Blocks from malloc and posix_memalign can both be freed
  // this way, so one function serves aligned and plain deletes.
  g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

void* allocate_or_throw(std::size_t size, std::size_t align) {
  void* p = allocate(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

AllocStats alloc_stats() { return {g_count.load(), g_live.load(), g_peak.load()}; }
// Starts the peak at the bytes live now, not at zero.
void reset_peak() { g_peak.store(g_live.load()); }

}  // namespace bench

// Alignment 0 selects the plain malloc branch.
void* operator new(std::size_t size) { return bench::allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return bench::allocate_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return bench::allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return bench::allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return bench::allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return bench::allocate(size, 0);
}
void operator delete(void* p) noexcept { bench::release(p); }
void operator delete[](void* p) noexcept { bench::release(p); }
// The size passed by the compiler is ignored; release() asks the allocator.
void operator delete(void* p, std::size_t) noexcept { bench::release(p); }
void operator delete[](void* p, std::size_t) noexcept { bench::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { bench::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { bench::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { bench::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { bench::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bench::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bench::release(p); }
