// Counts heap allocations made through operator new, with live and peak bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

struct AllocStats {
  std::uint64_t count;     // allocations so far
  std::size_t live_bytes;  // currently allocated
  std::size_t peak_bytes;  // highest live_bytes since the last reset_peak()
};

AllocStats alloc_stats();
void reset_peak();

}  // namespace bench
