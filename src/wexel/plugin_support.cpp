/*
 * Reads the arguments of page calls, runs tasks on their behalf, and keeps two pieces of
 * per-application state: open resources addressed by number, and the paths file access may touch.
 * The argument readers all start from json_args and return either a value or a finished error text
 * that the caller can pass to the responder. Both state objects are created through app_singleton
 * when first asked for, and each guards its containers with its own mutex. A path has to go
 * through FsScope::resolve before it is stored or compared, because the comparison works on path
 * components alone.
 */
#include "wexel/plugin_support.h"

#include "wexel/plugin_texts.h"
#include "wexel/text.h"

namespace wexel::plugins {

namespace {

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

// Managed state gives each application its own table and scope.
template <class T>
T& app_singleton(const AppHandle& app) {
  if (auto found = app.try_state<T>()) return *found;
  app.manage(std::make_shared<T>());
  return *app.try_state<T>();
}

}  // namespace

std::string invalid_args(const Invoke& invoke, std::string_view key, std::string_view cause) {
  return format_text(texts::kInvalidArgs, {key, invoke.request.cmd, cause});
}

// The returned reference points into the request body or to a shared static object, so it must not
// be used after `invoke` is gone.
const Json& json_args(const Invoke& invoke) {
  if (const auto* json = std::get_if<Json>(&invoke.request.body); json && json->is_object())
    return *json;
  return empty_object();
}

std::optional<std::uint64_t> whole_number(const Json& value) {
  // The unsigned form is tried first: a value above INT64_MAX read as signed would look negative.
  // 7 gives 7, while -1, 7.0 and "7" give nothing.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

Result<std::string> string_arg(const Invoke& invoke, std::string_view key) {
  const Json& args = json_args(invoke);
  const auto it = args.find(key);
  // An explicit null counts as missing; an empty string is a valid value.
  if (it == args.end() || it->is_null())
    return err(invalid_args(invoke, key, format_text(texts::kMissingField, {key})));
  if (!it->is_string())
    return err(invalid_args(invoke, key, format_text(texts::kWrongType, {"a string"})));
  return it->get<std::string>();
}

Result<std::uint32_t> rid_arg(const Invoke& invoke) {
  const Json& args = json_args(invoke);
  const auto it = args.find("rid");
  if (it == args.end() || it->is_null())
    return err(invalid_args(invoke, "rid", format_text(texts::kMissingField, {"rid"})));
  const auto rid = whole_number(*it);
  // The range is checked before the cast, as 4294967297 would otherwise shrink to 1 and name a
  // different resource.
  if (!rid || *rid > UINT32_MAX)
    return err(invalid_args(invoke, "rid", format_text(texts::kWrongType, {"a resource id"})));
  return static_cast<std::uint32_t>(*rid);
}

std::optional<std::string> header(const Invoke& invoke, std::string_view name) {
  const auto it = invoke.request.headers.find(std::string(name));
  if (it == invoke.request.headers.end()) return std::nullopt;
  return it->second;
}

void spawn_for_call(const AppHandle& app, std::shared_ptr<Responder> responder,
                    std::function<void()> task) {
  // The closure owns the responder, so it can still answer after the caller has returned. A task
  // that ends normally must have sent its own reply, as none is sent here.
  app.runtime().spawn([responder = std::move(responder), task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      responder->reject(e.what());
    } catch (...) {
      responder->reject("unknown exception");
    }
  });
}

// ---- ResourceTable

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(m_);
  // Ids start at 1, and close() does not hand an id back for reuse.
  const auto rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(m_);
  const auto it = items_.find(rid);
  // The caller shares ownership, so the object outlives a close() that happens while it is in use.
  return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  // The entry is removed under the lock but closed after it is released, so a resource's close()
  // may call back into this table without deadlocking.
  std::shared_ptr<Resource> taken;
  {
    std::lock_guard lock(m_);
    const auto it = items_.find(rid);
    if (it == items_.end()) return false;
    taken = std::move(it->second);
    items_.erase(it);
  }
  taken->close();
  return true;
}

ResourceTable& resource_table(const AppHandle& app) { return app_singleton<ResourceTable>(app); }

// ---- FsScope

std::optional<std::filesystem::path> FsScope::resolve(std::string_view path) {
  // System calls stop at a NUL, so the path checked would differ from the path opened.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path p(path);
  if (!p.is_absolute()) return std::nullopt;
  std::error_code ec;
  // Follows every symbolic link of the part that exists, then folds "." and "..".
  auto resolved = std::filesystem::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  resolved = resolved.lexically_normal();
  // A trailing slash adds an empty last component that would spoil the comparison in allows():
  // "/data/new/" becomes "/data/new". The root has no relative part and stays as it is.
  if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
  return resolved;
}

void FsScope::allow_file(const std::filesystem::path& resolved) {
  std::lock_guard lock(m_);
  files_.insert(resolved);
}

void FsScope::allow_directory(const std::filesystem::path& resolved) {
  std::lock_guard lock(m_);
  directories_.insert(resolved);
}

bool FsScope::allows(const std::filesystem::path& resolved) const {
  std::lock_guard lock(m_);
  if (files_.count(resolved)) return true;
  for (const auto& dir : directories_) {
    // Whole components are compared, not text: an entry "/data/notes" admits itself and
    // "/data/notes/a.txt", but not "/data/notes2". An empty entry would match everything, so add
    // only results of resolve().
    auto d = dir.begin();
    auto r = resolved.begin();
    while (d != dir.end() && r != resolved.end() && *d == *r) ++d, ++r;
    if (d == dir.end()) return true;
  }
  return false;
}

Result<std::filesystem::path> FsScope::check(std::string_view path) const {
  // No lock is held here because allows() takes the mutex itself, and it is not recursive.
  auto resolved = resolve(path);
  if (!resolved || !allows(*resolved)) return err(format_text(texts::kForbiddenPath, {path}));
  return *resolved;
}

FsScope& fs_scope(const AppHandle& app) { return app_singleton<FsScope>(app); }

}  // namespace wexel::plugins
