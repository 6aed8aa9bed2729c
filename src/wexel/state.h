// Managed state: at most one shared value per type, reached by commands by type.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

namespace wexel {

// The full display name of a type, e.g. "orvik_lib::motion_device::MotionDeviceState".
template <class T>
constexpr std::string_view type_name() {
  std::string_view p = __PRETTY_FUNCTION__;  // "... [with T = ns::Type; ...]"
  const auto start = p.find("T = ") + 4;
  const auto end = p.find_first_of(";]", start);
  return p.substr(start, end - start);
}

inline constexpr std::string_view kStateAlreadyManaged =
    "state for type '{}' is already being managed";
inline constexpr std::string_view kStateNotManaged =
    "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this "
    "command";

std::string state_already_managed_text(std::string_view type);
std::string state_not_managed_text(std::string_view field, std::string_view command);

class StateRegistry {
 public:
  // Inserts the value unless its type is already present; false when it was present
  // (the new value is dropped and the old one kept).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::move(value));
    (void)it;
    return inserted;
  }

  // Takes every value of `other` (used when a builder hands its state to the application).
  void absorb(StateRegistry& other) {
    std::scoped_lock lock(m_, other.m_);
    values_.merge(other.values_);
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(m_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex m_;
  std::map<std::type_index, std::any> values_;
};

}  // namespace wexel
