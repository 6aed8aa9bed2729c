/*
 * Runs choose_receiver_port over a table of port lists and compares the chosen path and display
 * name with the expected ones. The cases cover three ways to match: the product string, the maker
 * together with certain product ids, and "usbmodem" in the port name. No device is opened, so the
 * paths need not exist.
 */
#include "motion_device/port_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvik_lib::motion_device {
namespace {

// The vendor id is the same even for the unrelated FTDI port, so it cannot be what selects a port.
// A case that keeps the default product id has to match by product string or name.
SerialPortInfo usb(std::string name, std::optional<std::string> manufacturer,
                   std::optional<std::string> product, std::uint16_t pid = 0x1234) {
  return {std::move(name),         SerialPortKind::Usb, 0x2886, pid,
          std::move(manufacturer), std::move(product)};
}

// Carries no ids or strings, which leaves the name as the only thing to match on.
SerialPortInfo other(std::string name, SerialPortKind kind = SerialPortKind::Other) {
  return {std::move(name), kind, 0, 0, std::nullopt, std::nullopt};
}

struct ChoiceCase {
  const char* what;
  std::vector<SerialPortInfo> ports;
  // nullopt means that no port may be chosen.
  std::optional<ChosenPort> chosen;
};

// The display name falls back from product to maker to the fixed name: "SeEeD Studio" with product
// "Board" gives "Board", "Seeed" alone gives "Seeed", and a port without strings gives `fixed`.
TEST(PortChoice, Table) {
  const std::string fixed = "XIAO nRF52840 Sense Plus";
  const std::vector<ChoiceCase> cases = {
      {"nothing listed", {}, std::nullopt},
      {"unrelated ports",
       {other("/dev/ttyS0"), usb("/dev/ttyUSB0", "FTDI", "FT232R")},
       std::nullopt},
      {"product string, any case, named by it",
       {other("/dev/ttyS0"),
        usb("/dev/ttyACM0", std::nullopt, "Seeed XIAO NRF52840 Sense PLUS v2")},
       ChosenPort{"/dev/ttyACM0", "Seeed XIAO NRF52840 Sense PLUS v2"}},
      {"product alone gives its own name",
       {usb("/dev/ttyACM1", std::nullopt, fixed)},
       ChosenPort{"/dev/ttyACM1", fixed}},
      {"maker in mixed case with a board product id, named by the product",
       {usb("/dev/ttyACM2", "SeEeD Studio", "Board", 0x8065)},
       ChosenPort{"/dev/ttyACM2", "Board"}},
      {"maker alone gives the maker's name",
       {usb("/dev/ttyACM3", "Seeed", std::nullopt, 0x0165)},
       ChosenPort{"/dev/ttyACM3", "Seeed"}},
      {"maker with product id 0x0065",
       {usb("/dev/ttyACM4", "seeed", std::nullopt, 0x0065)},
       ChosenPort{"/dev/ttyACM4", "seeed"}},
      {"maker with another product id",
       {usb("/dev/ttyACM5", "Seeed", "Board", 0x0066)},
       std::nullopt},
      {"usbmodem on a USB port whatever its strings",
       {usb("/dev/cu.usbmodem1101", "Other", std::nullopt)},
       ChosenPort{"/dev/cu.usbmodem1101", "Other"}},
      {"usbmodem on a port that is not USB gets the fixed name",
       {other("/dev/cu.usbmodem42", SerialPortKind::Bluetooth)},
       ChosenPort{"/dev/cu.usbmodem42", fixed}},
      {"USB port without strings chosen by name gets the fixed name",
       {usb("/dev/usbmodem7", std::nullopt, std::nullopt)},
       ChosenPort{"/dev/usbmodem7", fixed}},
      {"USBMODEM in capitals only", {other("/dev/cu.USBMODEM1")}, std::nullopt},
      {"product string on a port that is not USB",
       {[&] {
         // other() leaves the strings unset, so the product is added here; even an exact match
         // must not count off USB.
         auto p = other("/dev/rfcomm0", SerialPortKind::Bluetooth);
         p.usb_product = fixed;
         return p;
       }()},
       std::nullopt},
      {"first of two matches wins, whichever test it passed",
       {other("/dev/ttyS0"), other("/dev/x.usbmodem1"), usb("/dev/ttyACM0", std::nullopt, fixed)},
       ChosenPort{"/dev/x.usbmodem1", fixed}},
  };
  for (const auto& c : cases) {
    const auto chosen = choose_receiver_port(c.ports);
    // An assertion, because the lines below read c.chosen whenever a port was chosen; a mismatch
    // ends the whole table.
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.what;
    if (chosen) {
      EXPECT_EQ(chosen->name, c.chosen->name) << c.what;
      EXPECT_EQ(chosen->device_name, c.chosen->device_name) << c.what;
    }
  }
}

}  // namespace
}  // namespace orvik_lib::motion_device
