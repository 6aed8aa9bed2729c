#include "wexel/file_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>

namespace wexel::file_pages {

namespace {

struct Registry {
  std::mutex m;
  std::map<std::uintptr_t, std::uintptr_t> mappings;  // start -> end
};

// Never destroyed: a mapping held by an object that outlives `main` (a kept copy owned by a
// static) is untracked while the program's statics are being destroyed.
Registry& registry() {
  static auto* const r = new Registry;
  return *r;
}

std::uintptr_t page_size() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

void track(std::string_view mapping) {
  if (mapping.empty()) return;
  const auto start = reinterpret_cast<std::uintptr_t>(mapping.data());
  auto& r = registry();
  std::lock_guard lock(r.m);
  r.mappings[start] = start + mapping.size();
}

void untrack(std::string_view mapping) {
  auto& r = registry();
  std::lock_guard lock(r.m);
  r.mappings.erase(reinterpret_cast<std::uintptr_t>(mapping.data()));
}

void let_go(std::string_view range) {
  if (range.empty()) return;
  auto from = reinterpret_cast<std::uintptr_t>(range.data());
  auto to = from + range.size();
  // Under the lock: a mapping is untracked before it is unmapped, so its place is never
  // taken by other memory meanwhile.
  auto& r = registry();
  std::lock_guard lock(r.m);
  auto it = r.mappings.upper_bound(from);
  if (it == r.mappings.begin()) return;
  --it;
  if (from >= it->second) return;
  to = std::min(to, it->second);
  // Whole pages: the mapping starts on a page and covers its last page to the end.
  const auto page = page_size();
  from = std::max(it->first, from & ~(page - 1));
  to = (to + page - 1) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace wexel::file_pages
