#include "motion_device/port_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "motion_device/texts.h"

namespace orvik_lib::motion_device {

namespace {

constexpr std::array<std::uint16_t, 3> kBoardProductIds{0x0065, 0x8065, 0x0165};

// Lower-cases ASCII letters and leaves every other byte alone. For the needles we look for
// this finds exactly what full Unicode lower-casing would: the only non-ASCII characters
// whose lower case contains an ASCII letter are KELVIN SIGN ("k") and capital I with dot
// ("i" followed by a combining dot), and neither can complete a match.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool lower_contains(const std::optional<std::string>& text, std::string_view needle) {
  return text && lower_ascii(*text).find(needle) != std::string::npos;
}

}  // namespace

bool is_receiver_port(const SerialPortInfo& port) {
  if (port.kind == SerialPortKind::Usb) {
    if (lower_contains(port.usb_product, kProductNeedle)) return true;
    if (lower_contains(port.usb_manufacturer, kManufacturerNeedle) &&
        std::ranges::find(kBoardProductIds, port.usb_product_id) != kBoardProductIds.end()) {
      return true;
    }
  }
  return port.name.find(kPortNameNeedle) != std::string::npos;
}

std::optional<ChosenPort> choose_receiver_port(std::span<const SerialPortInfo> ports) {
  const auto it = std::ranges::find_if(ports, is_receiver_port);
  if (it == ports.end()) return std::nullopt;
  std::string device_name(kReceiverName);
  if (it->kind == SerialPortKind::Usb) {
    if (it->usb_product) {
      device_name = *it->usb_product;
    } else if (it->usb_manufacturer) {
      device_name = *it->usb_manufacturer;
    }
  }
  return ChosenPort{it->name, std::move(device_name)};
}

}  // namespace orvik_lib::motion_device
