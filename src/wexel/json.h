#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace wexel {

using Json = nlohmann::json;                 // keys sorted by bytes
using OrderedJson = nlohmann::ordered_json;  // keys in insertion order
using Bytes = std::vector<std::uint8_t>;

}  // namespace wexel
