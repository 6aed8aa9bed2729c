/*
 * Asks libserialport for the system's ports and copies each entry into a SerialPortInfo, so the
 * result outlives the library's list. A failed listing becomes an error text instead, taken from
 * the operating system where the library reports a system failure and fixed otherwise.
 */
#include "platform/serial/libserialport_listing.h"

#include <libserialport.h>

#include <memory>
#include <string>

namespace orvik_lib::platform_serial {

namespace {

constexpr const char* kListingFailed = "failed to list serial ports";
constexpr const char* kListingOutOfMemory = "out of memory while listing serial ports";
constexpr const char* kListingUnsupported = "listing serial ports is not supported on this system";

std::string describe_failure(sp_return code) {
  switch (code) {
    case SP_ERR_FAIL: {
      char* message = sp_last_error_message();
      if (message == nullptr) return kListingFailed;
      // The library allocates the message, so it is copied before being freed; an empty one falls
      // back to the general text.
      std::string text = message;
      sp_free_error_message(message);
      return text.empty() ? std::string(kListingFailed) : text;
    }
    case SP_ERR_MEM:
      return kListingOutOfMemory;
    case SP_ERR_SUPP:
      return kListingUnsupported;
    default:
      return kListingFailed;
  }
}

// Keeps a missing string (null) apart from one that is present but empty.
std::optional<std::string> optional_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

motion_device::SerialPortInfo describe_port(const sp_port* port) {
  motion_device::SerialPortInfo info;
  const char* name = sp_get_port_name(port);
  info.name = name != nullptr ? name : "";
  switch (sp_get_port_transport(port)) {
    case SP_TRANSPORT_USB: {
      info.kind = motion_device::SerialPortKind::Usb;
      int vid = 0;
      int pid = 0;
      // USB ids are 16 bits wide, so the casts lose nothing; when the lookup fails, both fields
      // keep their initial values and the port is still listed.
      if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
        info.usb_vendor_id = static_cast<std::uint16_t>(vid);
        info.usb_product_id = static_cast<std::uint16_t>(pid);
      }
      info.usb_manufacturer = optional_text(sp_get_port_usb_manufacturer(port));
      info.usb_product = optional_text(sp_get_port_usb_product(port));
      break;
    }
    case SP_TRANSPORT_BLUETOOTH:
      info.kind = motion_device::SerialPortKind::Bluetooth;
      break;
    default:
      info.kind = motion_device::SerialPortKind::Other;
      break;
  }
  return info;
}

}  // namespace

wexel::Result<std::vector<motion_device::SerialPortInfo>> LibSerialPortListing::list_ports() const {
  sp_port** raw = nullptr;
  const sp_return code = sp_list_ports(&raw);
  if (code != SP_OK) return wexel::err(describe_failure(code));
  // Owns the array from here on, so it is freed even if copying an entry throws.
  std::unique_ptr<sp_port*, void (*)(sp_port**)> list(raw, sp_free_port_list);
  std::vector<motion_device::SerialPortInfo> ports;
  // The array ends with a null pointer; with no ports that is its first element, and the result is
  // an empty vector, not an error.
  for (sp_port** it = list.get(); *it != nullptr; ++it) ports.push_back(describe_port(*it));
  return ports;
}

}  // namespace orvik_lib::platform_serial
