/*
 * Finds sensors in one pass: it takes an adapter, starts discovery, sleeps through the scan
 * window, stops discovery and turns the peripheral list into sorted descriptions. A watchdog
 * shares the `expired` token with the waits and platform calls on the way. An empty outer optional
 * means that the scan was cut short, while the result inside it carries a list or a real failure.
 * Registry data is copied or stored under short locks, none of them held during a platform call. A
 * scan cut short also drops the cached adapter.
 */
#include "bluetooth_motion/scan.h"

#include <algorithm>
#include <cstdio>

#include "bluetooth_motion/texts.h"
#include "wexel/text.h"

namespace orvik_lib::bluetooth_motion {

namespace {

using wexel::format_text;

bool starts_with_prefix(const std::string& name) {
  return name.size() >= kSensorNamePrefix.size() &&
         name.compare(0, kSensorNamePrefix.size(), kSensorNamePrefix) == 0;
}

std::string short_id_text(std::uint16_t short_id) {
  // A 16-bit value prints as exactly four digits, so the buffer has room to spare: 0x2A becomes
  // "002A".
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(short_id));
  return buf;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The scan's own outcome: finished (a result or an error), or abandoned at its limit.
using Outcome = std::optional<wexel::Result<std::vector<ScannedSensor>>>;

// Once the token has fired, an error of any kind counts as abandonment, so the caller reports the
// time limit and not the failure of a call that was cut short.
bool abandoned(const BleError& e, const wexel::CancelToken& expired) {
  return e.kind == BleErrorKind::Cancelled || expired.cancelled();
}

Outcome collect(BleAdapter& adapter, wexel::Runtime& runtime, const SharedRegistry& registry,
                const wexel::CancelToken& expired) {
  std::vector<std::string> selected_ids;
  {
    // The selection, and the links after it, are copied so that the registry lock is free during
    // the platform calls below.
    auto locked = lock_unless_cancelled(registry, runtime, expired);
    if (!locked) return std::nullopt;
    selected_ids = (*locked)->selected_ids;
  }
  std::unordered_map<std::string, BluetoothMotionConnection> links;
  {
    auto locked = lock_unless_cancelled(registry, runtime, expired);
    if (!locked) return std::nullopt;
    links = (*locked)->sensors;
  }

  auto peripherals = adapter.peripherals({std::nullopt, expired});
  if (!peripherals) {
    if (abandoned(peripherals.error(), expired)) return std::nullopt;
    return wexel::err(format_text(texts::kPeripheralListFailed, {peripherals.error().text}));
  }

  std::vector<ScannedSensor> found;
  for (const auto& peripheral : *peripherals) {
    auto properties = peripheral->properties({std::nullopt, expired});
    if (!properties) {
      if (abandoned(properties.error(), expired)) return std::nullopt;
      // A peripheral that went away since the listing is simply no longer in reach.
      if (properties.error().kind == BleErrorKind::NotFound) continue;
      return wexel::err(format_text(texts::kPeripheralPropertiesFailed, {properties.error().text}));
    }
    // Without properties there is nothing to judge the peripheral by, so it is passed over and not
    // treated as an error.
    if (!properties->has_value()) continue;

    const std::string id = peripheral->id().to_string();
    const auto link_it = links.find(id);
    const BluetoothMotionConnection* link = link_it == links.end() ? nullptr : &link_it->second;
    auto device = describe_peripheral(id, **properties, link, selected_ids);
    if (!device) continue;
    // Only an unlinked peripheral is asked, as a linked one is already marked connected. A failed
    // query counts as not connected unless the limit has passed, so one unresponsive device does
    // not fail the scan.
    if (!link) {
      auto connected = peripheral->is_connected({std::nullopt, expired});
      if (!connected && abandoned(connected.error(), expired)) return std::nullopt;
      device->connected = connected.ok() && *connected;
    }
    found.push_back(ScannedSensor{peripheral, std::move(*device)});
  }
  sort_scanned_sensors(found);
  return wexel::Result<std::vector<ScannedSensor>>(std::move(found));
}

Outcome scan_within_limit(wexel::Runtime& runtime, const SharedRegistry& registry,
                          const BleSetup& setup, const wexel::CancelToken& expired,
                          std::shared_ptr<BleAdapter>& discovering) {
  auto adapter = ensure_adapter(registry, runtime, setup, expired);
  if (!adapter) return std::nullopt;
  if (!*adapter) return wexel::err(std::move(*adapter).error());

  const auto service = parse_uuid(kMotionServiceUuid);
  if (!service.uuid) return wexel::err(format_text(texts::kInvalidProtocolUuid, {service.error}));

  auto started = (**adapter)->start_scan({}, {std::nullopt, expired});
  if (!started) {
    if (abandoned(started.error(), expired)) return std::nullopt;
    return wexel::err(format_text(texts::kScanStartFailed, {started.error().text}));
  }
  // From here until the reset below, an early return leaves the adapter in `discovering`, which
  // tells scan_motion_sensors to stop the discovery itself.
  discovering = **adapter;
  if (!expired.sleep_for(setup.timings.scan_window)) return std::nullopt;
  // Cleared before the stop call, so that a limit passing during that call does not lead to a
  // second stop.
  discovering.reset();
  (void)(**adapter)->stop_scan({setup.timings.scan_stop_limit, expired});
  // The result of the stop call is ignored, so the limit has to be tested separately here.
  if (expired.cancelled()) return std::nullopt;

  return collect(***adapter, runtime, registry, expired);
}

}  // namespace

std::optional<BluetoothMotionDevice> describe_peripheral(
    const std::string& id, const AdvertisementProperties& properties,
    const BluetoothMotionConnection* link, const std::vector<std::string>& selected_ids) {
  const std::string local_name = properties.local_name.value_or(std::string());

  std::optional<ManufacturerInfo> info;
  if (auto it = properties.manufacturer_data.find(kManufacturerCompanyId);
      it != properties.manufacturer_data.end()) {
    info = parse_manufacturer_data(it->second.data(), it->second.size());
  }

  // Parsed once, on the first call; the dereference relies on the constant being well-formed UUID
  // text.
  static const Uuid kService = *parse_uuid(kMotionServiceUuid).uuid;
  const bool advertises_service = std::find(properties.services.begin(), properties.services.end(),
                                            kService) != properties.services.end();
  // One sign is enough: the service identifier, the name prefix or a manufacturer payload that
  // could be decoded.
  if (!advertises_service && !starts_with_prefix(local_name) && !info) return std::nullopt;

  BluetoothMotionDevice device;
  device.id = id;
  // The link's short id wins, then the rest of the name, then the advertised number: "VX Sensor
  // 12AB" gives "12AB". A name that is only the prefix has no rest and falls through to the
  // number.
  if (link && !link->short_id.empty()) {
    device.short_id = link->short_id;
  } else if (starts_with_prefix(local_name) && local_name.size() > kSensorNamePrefix.size()) {
    device.short_id = local_name.substr(kSensorNamePrefix.size());
  } else if (info) {
    device.short_id = short_id_text(info->short_id);
  }

  if (!local_name.empty()) {
    device.name = local_name;
  } else if (!device.short_id.empty()) {
    device.name = format_text(texts::kNameFromShortId, {device.short_id});
  } else {
    device.name = std::string(texts::kFallbackName);
  }

  const ManufacturerInfo none;
  const ManufacturerInfo& adv = info ? *info : none;
  // Each value is chosen separately, the link's before the advertisement's, so a link that knows
  // only its voltage still shows the advertised percentage. A link percentage above 100 is passed
  // over as well.
  device.battery_millivolts =
      link && link->battery_millivolts ? link->battery_millivolts : adv.battery_millivolts;
  device.battery_percent = link && link->battery_percent && *link->battery_percent <= 100
                               ? link->battery_percent
                               : adv.battery_percent;
  device.battery_charging = link && link->charging ? link->charging : adv.charging;
  device.external_power = link && link->external_power ? link->external_power : adv.external_power;
  device.rssi = link && link->rssi ? link->rssi : properties.rssi;
  device.connected = link != nullptr;
  device.selected = contains(selected_ids, id);
  return device;
}

void sort_scanned_sensors(std::vector<ScannedSensor>& sensors) {
  std::stable_sort(sensors.begin(), sensors.end(),
                   [](const ScannedSensor& a, const ScannedSensor& b) {
                     // The flag decides only when the two differ, and names are compared with a
                     // strict less-than, which stable_sort needs for a consistent order.
                     if (a.device.selected != b.device.selected) return a.device.selected;
                     return a.device.name < b.device.name;  // byte order
                   });
}

std::optional<wexel::Result<std::shared_ptr<BleAdapter>>> ensure_adapter(
    const SharedRegistry& registry, wexel::Runtime& runtime, const BleSetup& setup,
    const wexel::CancelToken& cancel) {
  {
    // This lock covers just the cache lookup and ends with the block, so the registry stays usable
    // while the backend lists its adapters.
    auto locked = lock_unless_cancelled(registry, runtime, cancel);
    if (!locked) return std::nullopt;
    if ((*locked)->adapter) {
      return wexel::Result<std::shared_ptr<BleAdapter>>((*locked)->adapter);
    }
  }
  auto adapters = setup.backend->list_adapters({std::nullopt, cancel});
  if (!adapters) {
    if (abandoned(adapters.error(), cancel)) return std::nullopt;
    return wexel::Result<std::shared_ptr<BleAdapter>>(
        wexel::err(format_text(texts::kAdapterReadFailed, {adapters.error().text})));
  }
  if (adapters->empty()) {
    return wexel::Result<std::shared_ptr<BleAdapter>>(wexel::err(std::string(texts::kNoAdapter)));
  }
  // The first adapter listed is used; clearing the list lets go of its references to the others
  // before the registry lock is awaited.
  std::shared_ptr<BleAdapter> adapter = adapters->front();
  adapters->clear();
  auto locked = lock_unless_cancelled(registry, runtime, cancel);
  // Cancellation at this point leaves the cache unchanged, and the adapter just obtained is not
  // stored.
  if (!locked) return std::nullopt;
  (*locked)->adapter = adapter;
  return wexel::Result<std::shared_ptr<BleAdapter>>(std::move(adapter));
}

wexel::Result<std::vector<ScannedSensor>> scan_motion_sensors(wexel::Runtime& runtime,
                                                              const SharedRegistry& registry,
                                                              const BleSetup& setup) {
  // The overall limit: a watchdog cancels every pending call of this scan when it passes.
  wexel::CancelToken expired;
  // The watchdog sleeps on this token, so cancelling it ends the wait early; `expired` is
  // cancelled only if the full limit passes first.
  wexel::CancelToken finished;
  runtime.spawn([expired, finished, limit = setup.timings.scan_limit] {
    if (finished.sleep_for(limit)) expired.cancel();
  });
  // The adapter on which this scan started discovery and has not stopped it yet.
  std::shared_ptr<BleAdapter> discovering;
  Outcome outcome = scan_within_limit(runtime, registry, setup, expired, discovering);
  // Done before the outcome is looked at, so that the watchdog is released after success, failure
  // and timeout alike.
  finished.cancel();
  if (outcome) return std::move(*outcome);

  {
    auto locked = registry->lock();
    locked->adapter.reset();  // the next scan obtains a new one
  }
  // Discovery is stopped only where this scan started it: a scan that never started, or
  // had already stopped, would end another scan's discovery on the shared adapter.
  if (discovering) {
    (void)discovering->stop_scan({setup.timings.scan_stop_limit, wexel::CancelToken()});
  }
  return wexel::err(std::string(texts::kScanTimedOut));
}

wexel::OrderedJson serialize_scan_result(const std::vector<ScannedSensor>& sensors) {
  // Created as an array from the start, so a scan without sensors is sent as an empty list. Only
  // the description goes to the page, not the peripheral handle.
  wexel::OrderedJson array = wexel::OrderedJson::array();
  for (const auto& s : sensors) array.push_back(serialize_bluetooth_motion_device(s.device));
  return array;
}

}  // namespace orvik_lib::bluetooth_motion
