// Decoding the arguments of a page call: each argument is taken from the call's payload
// by its key (or resolved from the managed state) in the order its command lists them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wexel/app.h"
#include "wexel/ipc.h"
#include "wexel/json.h"
#include "wexel/result.h"
#include "wexel/state.h"

namespace orvik_lib {

// The dispatcher's own texts.
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
inline constexpr std::string_view kMissingKey = "command {} missing required key {}";
// Cause of a value of the wrong kind: what was expected, then what was found.
inline constexpr std::string_view kWrongKind = "expected {}, found {}";
inline constexpr std::string_view kWrongElementKind = "expected {} at index {}, found {}";
inline constexpr std::string_view kWrongMemberKind = "expected {} for member `{}`, found {}";

enum class ArgKind : std::uint8_t {
  String,            // a JSON string
  StringList,        // a JSON array of strings
  OptionalBool,      // a boolean; absent or null: none
  OptionalUnsigned,  // a non-negative integer up to 2^64-1; absent or null: none
  Value,             // any JSON value, taken unchanged
  ObjectOfObjects,   // an object whose every member is an object
  ManagedState,      // resolved from the managed state; the payload is not read
  Channel,           // a page message channel identifier
};

// The managed state types that commands take.
enum class StateType : std::uint8_t { MotionDevice, BluetoothMotion, MicCapture, PendingUpdate };

struct ArgSpec {
  std::string_view key;
  ArgKind kind = ArgKind::Value;
  StateType state = StateType::MotionDevice;  // ManagedState only
};

inline constexpr std::size_t kMaxArgs = 4;

// A command's arguments in decoding order.
struct ArgList {
  constexpr ArgList() = default;
  constexpr ArgList(std::initializer_list<ArgSpec> list) {
    for (const auto& a : list) items[count++] = a;
  }
  constexpr std::span<const ArgSpec> specs() const { return {items.data(), count}; }
  std::array<ArgSpec, kMaxArgs> items{};
  std::size_t count = 0;
};

struct StateRef {
  std::shared_ptr<void> value;
  StateType type;
};

using ArgValue = std::variant<std::monostate, StateRef, std::string, std::vector<std::string>,
                              std::optional<bool>, std::optional<std::uint64_t>, const wexel::Json*,
                              wexel::Channel>;

// Decoded arguments, in the order of the command's list. Values of kind Value and
// ObjectOfObjects point into the call's payload, which must outlive them.
struct DecodedArgs {
  std::array<ArgValue, kMaxArgs> values;

  const StateRef& state(std::size_t i) const { return std::get<StateRef>(values[i]); }
  const std::string& string(std::size_t i) const { return std::get<std::string>(values[i]); }
  const std::vector<std::string>& strings(std::size_t i) const {
    return std::get<std::vector<std::string>>(values[i]);
  }
  std::optional<bool> optional_bool(std::size_t i) const {
    return std::get<std::optional<bool>>(values[i]);
  }
  std::optional<std::uint64_t> optional_unsigned(std::size_t i) const {
    return std::get<std::optional<std::uint64_t>>(values[i]);
  }
  const wexel::Json& value(std::size_t i) const { return *std::get<const wexel::Json*>(values[i]); }
  const wexel::Channel& channel(std::size_t i) const { return std::get<wexel::Channel>(values[i]); }
};

// What decoding needs of the application.
struct DecodeEnv {
  using StateResolver = std::shared_ptr<void> (*)(const wexel::StateRegistry&, StateType);
  using ChannelParser = wexel::Result<wexel::Channel> (*)(wexel::AppHandle, std::string_view);

  const wexel::StateRegistry& states;
  StateResolver resolve_state;
  ChannelParser parse_channel;
  wexel::AppHandle app;  // handed to decoded channels
};

// Decodes one argument; the error is the call's whole error reply.
wexel::Result<ArgValue> decode_arg(const ArgSpec& spec, std::string_view command,
                                   const wexel::Payload& payload, const DecodeEnv& env);

// Decodes every argument in order; the first failure ends the decoding.
wexel::Result<DecodedArgs> decode_args(std::span<const ArgSpec> specs, std::string_view command,
                                       const wexel::Payload& payload, const DecodeEnv& env);

// "invalid args `<key>` for command `<command>`: <cause>"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause);

// How a value of the wrong kind is named in an argument error ("the number 5", "an array").
std::string describe_json(const wexel::Json& value);

}  // namespace orvik_lib
