// What the shell asks of the page-asset provider.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexel/json.h"

namespace wexel {

class Assets {
 public:
  virtual ~Assets() = default;
  // The decompressed bytes of one file, or nothing when absent or undecodable.
  virtual std::optional<Bytes> get(std::string_view key) const = 0;
  // Every entry as (path, stored bytes), in table order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const = 0;
  // The global script hashes, then the page's own.
  virtual std::vector<std::string_view> csp_hashes(std::string_view page_key) const = 0;
};

}  // namespace wexel
