// The program's own page commands: names, where each runs, and its arguments in
// decoding order. The bodies are wired to these rows in invoke_handler.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/command_args.h"

namespace orvik_lib {

// Inline commands run on the calling (main) thread; task commands as one detached runtime
// task per call, decoding included.
enum class Runs : std::uint8_t { Inline, Task };

struct CommandSpec {
  std::string_view name;
  Runs runs;
  ArgList args;
};

namespace args {
inline constexpr ArgSpec kMotionDeviceState{"state", ArgKind::ManagedState,
                                            StateType::MotionDevice};
inline constexpr ArgSpec kBluetoothState{"state", ArgKind::ManagedState,
                                         StateType::BluetoothMotion};
inline constexpr ArgSpec kMicState{"state", ArgKind::ManagedState, StateType::MicCapture};
inline constexpr ArgSpec kPending{"pending", ArgKind::ManagedState, StateType::PendingUpdate};
}  // namespace args

inline constexpr std::array<CommandSpec, 21> kCommandSpecs = {{
    {"audio_clock_now", Runs::Inline, {}},
    {"has_audio_input", Runs::Inline, {}},
    {"audio_output_latency_ms", Runs::Task, {}},
    {"audio_output_onsets", Runs::Task, {}},
    {"default_audio_output_name", Runs::Task, {}},
    {"start_mic_capture", Runs::Inline, {args::kMicState}},
    {"stop_mic_capture", Runs::Inline, {args::kMicState, {"debug", ArgKind::OptionalBool}}},
    {"write_calibration_debug", Runs::Inline, {{"contents", ArgKind::String}}},
    {"open_microphone_settings", Runs::Inline, {}},
    {"restart_page_for_sound", Runs::Inline, {}},
    {"connect_motion_device", Runs::Inline, {args::kMotionDeviceState}},
    {"scan_bluetooth_motion_devices", Runs::Task, {args::kBluetoothState}},
    {"select_bluetooth_motion_device",
     Runs::Task,
     {args::kBluetoothState, {"deviceId", ArgKind::String}}},
    {"select_bluetooth_motion_devices",
     Runs::Task,
     {args::kBluetoothState, {"deviceIds", ArgKind::StringList}}},
    {"disconnect_bluetooth_motion_devices", Runs::Task, {args::kBluetoothState}},
    {"bluetooth_motion_status", Runs::Task, {args::kBluetoothState}},
    {"save_neck_raw_session",
     Runs::Inline,
     {{"accountId", ArgKind::String}, {"sessionId", ArgKind::String}, {"samples", ArgKind::Value}}},
    {"read_neck_raw_sessions", Runs::Inline, {{"accountIds", ArgKind::StringList}}},
    {"restore_neck_raw_sessions", Runs::Inline, {{"sessions", ArgKind::ObjectOfObjects}}},
    {"app_update_check",
     Runs::Task,
     {args::kPending,
      {"server", ArgKind::String},
      {"slug", ArgKind::String},
      {"timeoutMs", ArgKind::OptionalUnsigned}}},
    {"app_update_install", Runs::Task, {args::kPending, {"onEvent", ArgKind::Channel}}},
}};

inline constexpr std::size_t kCommandCount = kCommandSpecs.size();

// The row of the command whose name equals `name` byte for byte. Allocates nothing:
// the length picks at most three candidates, which are compared whole.
std::optional<std::size_t> match_command(std::string_view name) noexcept;

}  // namespace orvik_lib
