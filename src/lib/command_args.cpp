#include "lib/command_args.h"

#include "wexel/text.h"

namespace orvik_lib {

namespace {

// Strings longer than this are named by kind alone in error texts.
constexpr std::size_t kQuotedStringLimit = 64;

constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectStringList = "an array of strings";
constexpr std::string_view kExpectBool = "a boolean";
constexpr std::string_view kExpectUnsigned = "a non-negative integer";
constexpr std::string_view kExpectObjectOfObjects = "an object of objects";
constexpr std::string_view kExpectObject = "an object";

std::string compact(const wexel::Json& v) {
  return v.dump(-1, ' ', false, wexel::Json::error_handler_t::replace);
}

wexel::Err<std::string> wrong_kind(const ArgSpec& spec, std::string_view command,
                                   std::string_view expected, const wexel::Json& found) {
  return wexel::err(invalid_args_text(
      spec.key, command, wexel::format_text(kWrongKind, {expected, describe_json(found)})));
}

wexel::Result<ArgValue> decode_string_list(const ArgSpec& spec, std::string_view command,
                                           const wexel::Json& v) {
  if (!v.is_array()) return wrong_kind(spec, command, kExpectStringList, v);
  std::vector<std::string> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto& item = v[i];
    if (!item.is_string()) {
      const auto index = std::to_string(i);
      return wexel::err(invalid_args_text(
          spec.key, command,
          wexel::format_text(kWrongElementKind, {kExpectString, index, describe_json(item)})));
    }
    out.push_back(item.get_ref<const std::string&>());
  }
  return ArgValue(std::move(out));
}

wexel::Result<ArgValue> decode_object_of_objects(const ArgSpec& spec, std::string_view command,
                                                 const wexel::Json& v) {
  if (!v.is_object()) return wrong_kind(spec, command, kExpectObjectOfObjects, v);
  for (const auto& [key, member] : v.items()) {
    if (!member.is_object()) {
      return wexel::err(invalid_args_text(
          spec.key, command,
          wexel::format_text(kWrongMemberKind, {kExpectObject, key, describe_json(member)})));
    }
  }
  return ArgValue(std::in_place_type<const wexel::Json*>, &v);
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause) {
  return wexel::format_text(kInvalidArgs, {key, command, cause});
}

std::string describe_json(const wexel::Json& value) {
  switch (value.type()) {
    case wexel::Json::value_t::null:
      return "null";
    case wexel::Json::value_t::boolean:
      return "the boolean " + compact(value);
    case wexel::Json::value_t::number_integer:
    case wexel::Json::value_t::number_unsigned:
    case wexel::Json::value_t::number_float:
      return "the number " + compact(value);
    case wexel::Json::value_t::string:
      if (value.get_ref<const std::string&>().size() > kQuotedStringLimit) return "a string";
      return "the string " + compact(value);
    case wexel::Json::value_t::array:
      return "an array";
    case wexel::Json::value_t::object:
      return "an object";
    case wexel::Json::value_t::binary:
    case wexel::Json::value_t::discarded:
      break;
  }
  return "a value of another kind";
}

wexel::Result<ArgValue> decode_arg(const ArgSpec& spec, std::string_view command,
                                   const wexel::Payload& payload, const DecodeEnv& env) {
  if (spec.kind == ArgKind::ManagedState) {
    auto value = env.resolve_state(env.states, spec.state);
    if (!value) return wexel::err(wexel::state_not_managed_text(spec.key, command));
    return ArgValue(StateRef{std::move(value), spec.state});
  }

  const auto* json = std::get_if<wexel::Json>(&payload);
  if (json == nullptr) {
    return wexel::err(invalid_args_text(spec.key, command,
                                        wexel::format_text(kBytesPayload, {command, spec.key})));
  }

  const wexel::Json* member = nullptr;
  if (json->is_object()) {
    if (auto it = json->find(spec.key); it != json->end()) member = &*it;
  }
  const bool optional =
      spec.kind == ArgKind::OptionalBool || spec.kind == ArgKind::OptionalUnsigned;
  if (member == nullptr || (optional && member->is_null())) {
    if (spec.kind == ArgKind::OptionalBool) return ArgValue(std::optional<bool>());
    if (spec.kind == ArgKind::OptionalUnsigned) return ArgValue(std::optional<std::uint64_t>());
    return wexel::err(
        invalid_args_text(spec.key, command, wexel::format_text(kMissingKey, {command, spec.key})));
  }
  const wexel::Json& v = *member;

  switch (spec.kind) {
    case ArgKind::String:
      if (!v.is_string()) return wrong_kind(spec, command, kExpectString, v);
      return ArgValue(v.get_ref<const std::string&>());
    case ArgKind::StringList:
      return decode_string_list(spec, command, v);
    case ArgKind::OptionalBool:
      if (!v.is_boolean()) return wrong_kind(spec, command, kExpectBool, v);
      return ArgValue(std::optional<bool>(v.get<bool>()));
    case ArgKind::OptionalUnsigned:
      if (v.is_number_unsigned()) {
        return ArgValue(std::optional<std::uint64_t>(v.get<std::uint64_t>()));
      }
      if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
        return ArgValue(
            std::optional<std::uint64_t>(static_cast<std::uint64_t>(v.get<std::int64_t>())));
      }
      return wrong_kind(spec, command, kExpectUnsigned, v);
    case ArgKind::Value:
      return ArgValue(std::in_place_type<const wexel::Json*>, &v);
    case ArgKind::ObjectOfObjects:
      return decode_object_of_objects(spec, command, v);
    case ArgKind::Channel: {
      if (!v.is_string()) return wrong_kind(spec, command, kExpectString, v);
      auto channel = env.parse_channel(env.app, v.get_ref<const std::string&>());
      if (!channel) return wexel::err(std::move(channel).error());
      return ArgValue(std::move(*channel));
    }
    case ArgKind::ManagedState:
      break;
  }
  return wexel::err(invalid_args_text(spec.key, command, "unknown argument kind"));
}

wexel::Result<DecodedArgs> decode_args(std::span<const ArgSpec> specs, std::string_view command,
                                       const wexel::Payload& payload, const DecodeEnv& env) {
  DecodedArgs args;
  for (std::size_t i = 0; i < specs.size() && i < kMaxArgs; ++i) {
    auto value = decode_arg(specs[i], command, payload, env);
    if (!value) return wexel::err(std::move(value).error());
    args.values[i] = std::move(*value);
  }
  return args;
}

}  // namespace orvik_lib
