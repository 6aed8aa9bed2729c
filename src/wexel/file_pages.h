// Memory mapped from files. A page of a file mapping that was read stays counted as this
// program's memory for as long as the mapping lives, although the file system's cache holds
// it and can read it again: a data file of hundreds of megabytes read once to answer the page
// would keep that much resident. Code that reads through such a mapping lets go of what it
// read once done; the pages are read again from the cache (or the disk) when next needed.
#pragma once

#include <cstddef>
#include <string_view>

namespace wexel::file_pages {

// `mapping` (a whole mapping, page-aligned) is a shared read-only mapping of a file whose
// pages may be let go.
void track(std::string_view mapping);
// The mapping is about to be unmapped.
void untrack(std::string_view mapping);

// Lets go of the pages of `range` that lie in a tracked mapping; memory of any other kind
// (the heap, anonymous or private mappings) is left alone. Any thread; the caller keeps the
// mapping alive meanwhile.
void let_go(std::string_view range);

}  // namespace wexel::file_pages
