// What the shell's plug-ins share: argument reading, the table of open resources that
// the page addresses by id, and the set of paths the page may reach through file access.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "wexel/app.h"

namespace wexel::plugins {

// ---- arguments

// "invalid args `<key>` for command `<command>`: <cause>"
std::string invalid_args(const Invoke& invoke, std::string_view key, std::string_view cause);

// The JSON argument object of a call (an empty object for raw calls).
const Json& json_args(const Invoke& invoke);

// A whole number that is not negative (the page's JSON may carry it signed or unsigned).
std::optional<std::uint64_t> whole_number(const Json& value);

Result<std::string> string_arg(const Invoke& invoke, std::string_view key);
Result<std::uint32_t> rid_arg(const Invoke& invoke);
// A raw call's header, percent-decoded by the shell; nothing when absent.
std::optional<std::string> header(const Invoke& invoke, std::string_view name);

// Runs `task` on the runtime for the call answered by `responder`: whatever the task
// throws becomes the call's error reply.
void spawn_for_call(const AppHandle& app, std::shared_ptr<Responder> responder,
                    std::function<void()> task);

// ---- resources

class Resource {
 public:
  virtual ~Resource() = default;
  // Called when the page closes the resource (or the table drops it).
  virtual void close() {}
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // Closes and drops the resource; false when the id names none.
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex m_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
  std::uint32_t next_ = 1;
};

// The application's resource table (created on first use).
ResourceTable& resource_table(const AppHandle& app);

// ---- file-access scope

// The files and folders the page may use through file access. Empty at start; the dialog
// plug-in adds what the user picks. Every entry and every checked path is resolved first
// (absolute, no "." or "..", symbolic links followed), so no path can escape an entry.
class FsScope {
 public:
  // The resolved form of an absolute path; nothing for a relative or empty path.
  static std::optional<std::filesystem::path> resolve(std::string_view path);

  void allow_file(const std::filesystem::path& resolved);
  void allow_directory(const std::filesystem::path& resolved);  // with everything below it
  bool allows(const std::filesystem::path& resolved) const;
  // Resolves `path` and checks it; the error is "forbidden path: <path>".
  Result<std::filesystem::path> check(std::string_view path) const;

 private:
  mutable std::mutex m_;
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> directories_;
};

// The application's file-access scope (created on first use).
FsScope& fs_scope(const AppHandle& app);

}  // namespace wexel::plugins
