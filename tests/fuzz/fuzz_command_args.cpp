// Fuzzes the dispatcher's name match and argument decoding, and the session store's
// file-name rules. Input: a command name, a line break, one flag byte, then the payload.
// Flag bit 0: the payload is raw bytes (else JSON text); bits 1-4: which managed states
// are registered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/command_args.h"
#include "lib/command_table.h"
#include "neck_sessions/store.h"

namespace {

using namespace orvik_lib;

// Gives resolve something non-null to point at; the decoder's result is checked only for the
// pointer and the state type.
struct Dummy {};

// Held in a global because resolve is passed as a plain function and cannot capture the current
// input's flags. It is set again before each decode.
std::uint8_t g_registered = 0;

// Ignores the registry and answers from g_registered, where bit n stands for the state type with
// value n. A null result means the state is not registered.
std::shared_ptr<void> resolve(const wexel::StateRegistry&, StateType type) {
  if (g_registered & (1u << static_cast<unsigned>(type))) return std::make_shared<Dummy>();
  return nullptr;
}

wexel::Result<wexel::Channel> parse_channel(wexel::AppHandle app, std::string_view value) {
  // The message must begin with the same text that check_error accepts for channels.
  if (!value.starts_with(wexel::kChannelPrefix)) return wexel::err("invalid channel value `");
  return wexel::Channel(std::move(app), value.size());
}

void check(bool ok) {
  // Aborting makes a broken rule count as a crash, also in builds where assert is compiled out.
  if (!ok) std::abort();
}

// Checks that each slot holds the variant alternative its argument kind calls for. The payload has
// to be the very object that was decoded, since JSON arguments are compared by address.
void check_decoded(const CommandSpec& spec, const wexel::Payload& payload,
                   const DecodedArgs& args) {
  const auto specs = spec.args.specs();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ArgValue& v = args.values[i];
    switch (specs[i].kind) {
      case ArgKind::ManagedState:
        check(args.state(i).type == specs[i].state && args.state(i).value != nullptr);
        break;
      case ArgKind::String:
        check(std::holds_alternative<std::string>(v));
        break;
      case ArgKind::StringList:
        check(std::holds_alternative<std::vector<std::string>>(v));
        break;
      case ArgKind::OptionalBool:
        check(std::holds_alternative<std::optional<bool>>(v));
        break;
      case ArgKind::OptionalUnsigned:
        check(std::holds_alternative<std::optional<std::uint64_t>>(v));
        break;
      case ArgKind::Value:
      case ArgKind::ObjectOfObjects: {
        const auto* json = std::get<const wexel::Json*>(v);
        const auto& body = std::get<wexel::Json>(payload);
        // The decoder hands out a pointer into the payload instead of a copy, so decoded arguments
        // are valid only as long as the payload lives. A missing key makes at() throw, which also
        // ends the run.
        check(json != nullptr && json == &body.at(std::string(specs[i].key)));
        if (specs[i].kind == ArgKind::ObjectOfObjects) {
          check(json->is_object());
          for (const auto& member : *json) check(member.is_object());
        }
        break;
      }
      case ArgKind::Channel:
        check(std::holds_alternative<wexel::Channel>(v));
        break;
    }
  }
  // Slots past the command's own arguments must stay empty: with two arguments, slots 2 up to
  // kMaxArgs - 1 hold monostate.
  for (std::size_t i = specs.size(); i < kMaxArgs; ++i) {
    check(std::holds_alternative<std::monostate>(args.values[i]));
  }
}

// An argument error has to name this command and one of its own keys; an error built from another
// row's key fails the check.
void check_error(const CommandSpec& spec, const std::string& error) {
  if (error.starts_with("invalid args `")) {
    bool named = false;
    for (const auto& a : spec.args.specs()) {
      named |= error.starts_with("invalid args `" + std::string(a.key) + "` for command `" +
                                 std::string(spec.name) + "`: ");
    }
    check(named);
    return;
  }
  check(error.starts_with("state not managed for field `") ||
        error.starts_with("invalid channel value `"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  // At least the flag byte must follow the line break. "abc\n" is rejected, while one more byte is
  // enough and leaves an empty body, as substr may start at the very end.
  if (newline == std::string_view::npos || newline + 1 >= input.size()) return 0;
  const std::string_view name = input.substr(0, newline);
  const auto flags = static_cast<std::uint8_t>(input[newline + 1]);
  const std::string_view body = input.substr(newline + 2);

  // The session store's file-name rules take any bytes.
  std::string_view stem;
  if (orvik_lib::neck_sessions::neck_raw_session_stem(name, stem)) {
    // The stem is the name without its five-character ".json" ending, so "a.json" has length 6 and
    // a stem of length 1.
    check(stem.size() + 5 == name.size() && name.ends_with(".json"));
  }
  if (orvik_lib::neck_sessions::is_neck_raw_id(name)) {
    // An accepted id cannot contain a path separator, a dot or a space, so it cannot lead out of a
    // folder when used in a file name.
    check(name.find_first_of("/.\\ ") == std::string_view::npos && !name.empty());
  }

  const auto index = match_command(name);
  if (index) {
    check(kCommandSpecs[*index].name == name);
  } else {
    // A miss is verified against the whole table, so the matcher can neither invent a command nor
    // overlook one.
    for (const auto& spec : kCommandSpecs) check(spec.name != name);
  }
  // A name that matches nothing still decodes against some row, to reach every kind.
  const CommandSpec& spec = kCommandSpecs[index ? *index : name.size() % kCommandCount];

  wexel::Payload payload;
  if (flags & 1u) {
    payload = wexel::Bytes(body.begin(), body.end());
  } else {
    // The last argument turns parse exceptions off; malformed text comes back as discarded and the
    // input is dropped.
    auto json = wexel::Json::parse(body, nullptr, false);
    if (json.is_discarded()) return 0;
    payload = std::move(json);
  }
  // Dropping bit 0 moves flag bits 1-4 to positions 0-3. Flags 0x06, for example, mean JSON text
  // with state types 0 and 1 registered.
  g_registered = static_cast<std::uint8_t>(flags >> 1);

  wexel::StateRegistry states;
  const DecodeEnv env{states, &resolve, &parse_channel, wexel::AppHandle()};
  auto decoded = decode_args(spec.args.specs(), spec.name, payload, env);
  if (decoded) {
    check_decoded(spec, payload, *decoded);
  } else {
    check(!decoded.error().empty());
    check_error(spec, decoded.error());
  }
  return 0;
}
