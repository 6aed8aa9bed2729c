// Feeds arbitrary bytes to the receiver's line assembly and tap line reader. Besides
// crashes and sanitizer reports it checks what the page relies on: lines never exceed the
// limit, and every accepted tap serialises as valid JSON text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "motion_device/payloads.h"
#include "motion_device/tap_line.h"

using namespace orvik_lib::motion_device;

namespace {

void check_line(std::string_view line) {
  const auto tap = parse_tap_line(line);
  if (!tap) return;
  if (!is_valid_utf8(line)) __builtin_trap();
  if (tap->source.find(',') != std::string::npos) __builtin_trap();
  // dump() throws on text that is not UTF-8; an escaping exception aborts the run.
  const auto text = tap_event_json(*tap).dump();
  if (wexel::OrderedJson::parse(text).dump() != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LineAssembler lines;
  lines.feed(std::span<const std::uint8_t>(data, size), [](std::string_view line) {
    if (line.size() > LineAssembler::kMaxLine) __builtin_trap();
    check_line(line);
  });
  if (lines.pending() > LineAssembler::kMaxLine) __builtin_trap();

  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  check_line(whole);
  if (is_valid_utf8(whole)) {
    const auto trimmed = trim_white_space(whole);
    if (trim_white_space(trimmed) != trimmed) __builtin_trap();
  }
  return 0;
}
