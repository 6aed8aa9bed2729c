/*
 * Decides which commands a window may call. Module tables are turned once into manifests of
 * permissions and sets, and resolve_allowed_commands() flattens a list of permission identifiers
 * into full command names. The runtime authority does not expand anything: it gives each name from
 * granted_commands() to one window pattern on the application's own origin. Its check() then looks
 * for a matching denial, next for a matching grant, and refuses when it finds neither.
 */
#include "config/authority.h"

#include <algorithm>
#include <set>

#include "wexel/text.h"

namespace orvik_lib::config {

namespace {

constexpr std::string_view kAppOrigin = "wexel://localhost";
constexpr std::string_view kAclDenied = "Command {} not allowed by ACL";
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kUnknownPermission = "unknown permission: {}";
constexpr std::string_view kBadPattern = "invalid window pattern: {}";

#include "config/permissions/modules.inc"

// Permission identifiers use hyphens where commands have underscores: read_dir is granted by
// allow-read-dir.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<std::string> strings(std::initializer_list<std::string_view> items) {
  return {items.begin(), items.end()};
}

// Has to run after the per-command permissions are made, because its first two assignments replace
// the single-command lists of those names with wider ones.
void add_fs_permissions(PermissionManifest& m) {
  // Reading by lines takes a second command for the following lines, so one permission grants the
  // pair.
  m.permissions["allow-read-text-file-lines"].allow =
      strings({"read_text_file_lines", "read_text_file_lines_next"});
  m.permissions["allow-write-file"].allow = strings({"write_file", "open", "write"});

  const auto read_meta = strings({"exists", "fstat", "lstat", "read_link", "size", "stat"});
  const auto read_files = strings({"open", "read", "read_file", "read_text_file",
                                   "read_text_file_lines", "read_text_file_lines_next", "seek"});
  const auto read_dirs = strings({"read_dir"});
  const auto write_files = strings({"copy_file", "create", "ftruncate", "open", "remove", "rename",
                                    "truncate", "write", "write_file", "write_text_file"});
  auto read_all = read_files;
  read_all.insert(read_all.end(), read_dirs.begin(), read_dirs.end());
  read_all.insert(read_all.end(), read_meta.begin(), read_meta.end());
  read_all.insert(read_all.end(), {"watch", "unwatch"});
  auto write_all = write_files;
  write_all.insert(write_all.end(), {"mkdir", "set_permissions", "set_times"});

  m.permissions["read-meta"].allow = read_meta;
  m.permissions["read-files"].allow = read_files;
  m.permissions["read-dirs"].allow = read_dirs;
  m.permissions["read-all"].allow = read_all;
  m.permissions["write-files"].allow = write_files;
  m.permissions["write-all"].allow = write_all;
  m.permissions["create-app-specific-dirs"].allow = strings({"mkdir"});
  m.permissions["read-app-specific-dirs-recursive"].allow = read_all;
  m.permissions["deny-webview-data"].scope_paths = strings({"$APPDATA/webview/**"});

  // Each base directory gets three scopes: the plain one covers the directory and its direct
  // entries, -index the directory itself, and -recursive the whole tree below it. The six sets
  // then pair a group of commands with a scope. Scopes carry paths and no commands, so expand()
  // draws a set's commands from read-meta, read-all or write-all.
  for (const auto& [dir, variable] : fs_base_directories()) {
    const std::string d(dir), v(variable);
    m.permissions["scope-" + d].scope_paths = {v, v + "/*"};
    m.permissions["scope-" + d + "-index"].scope_paths = {v};
    m.permissions["scope-" + d + "-recursive"].scope_paths = {v, v + "/**"};
    m.sets["allow-" + d + "-meta"].members = {"read-meta", "scope-" + d + "-index"};
    m.sets["allow-" + d + "-meta-recursive"].members = {"read-meta", "scope-" + d + "-recursive"};
    m.sets["allow-" + d + "-read"].members = {"read-all", "scope-" + d};
    m.sets["allow-" + d + "-read-recursive"].members = {"read-all", "scope-" + d + "-recursive"};
    m.sets["allow-" + d + "-write"].members = {"write-all", "scope-" + d};
    m.sets["allow-" + d + "-write-recursive"].members = {"write-all", "scope-" + d + "-recursive"};
  }
  m.sets["deny-default"].members = {"deny-webview-data"};
}

std::map<std::string, PermissionManifest> build_manifests() {
  std::map<std::string, PermissionManifest> out;
  for (const auto& module : module_commands()) {
    PermissionManifest& m = out[std::string(module.module)];
    m.default_set.assign(module.default_set.begin(), module.default_set.end());
    // Each command yields an allow- and a deny- permission; the command inside keeps its
    // underscores, as callers send it.
    for (auto command : module.commands) {
      m.permissions["allow-" + hyphenated(command)].allow = {std::string(command)};
      m.permissions["deny-" + hyphenated(command)].deny = {std::string(command)};
    }
    // Both aliases stand for the message command, so allow-ask resolves to plugin:dialog|message.
    if (module.module == "dialog") {
      for (std::string_view alias : {"ask", "confirm"}) {
        m.permissions["allow-" + std::string(alias)].allow = {"message"};
        m.permissions["deny-" + std::string(alias)].deny = {"message"};
      }
    }
    if (module.module == "fs") add_fs_permissions(m);
  }
  return out;
}

// "plugin:<name>|<command>" for a command of the manifest `module` ("core:app" -> "app").
std::string full_command_name(std::string_view module, std::string_view command) {
  constexpr std::string_view core = "core:";
  if (module.substr(0, core.size()) == core) module.remove_prefix(core.size());
  return std::string(kPluginPrefix) + std::string(module) + "|" + std::string(command);
}

// Splits "core:webview:allow-x" into the longest manifest name and the local identifier.
bool split_identifier(const std::map<std::string, PermissionManifest>& manifests,
                      std::string_view id, std::string& module, std::string& local) {
  // Goes from the last colon to the left, so the longest manifest name wins: "core:webview" is
  // tried before "core". A colon at position 0 ends the search, as colon - 1 would wrap around. On
  // failure, module and local keep their values.
  for (auto colon = id.rfind(':'); colon != std::string_view::npos;
       colon = colon == 0 ? std::string_view::npos : id.rfind(':', colon - 1)) {
    if (manifests.count(std::string(id.substr(0, colon)))) {
      module = std::string(id.substr(0, colon));
      local = std::string(id.substr(colon + 1));
      return true;
    }
  }
  return false;
}

// Adds the commands behind one identifier to the set, following sets recursively. An identifier
// without a colon belongs to the module whose set named it; at the top level the module is empty,
// so identifiers there need their manifest prefix. After an error the set may be partly filled,
// and resolve_allowed_commands() drops it.
wexel::Status expand(const std::map<std::string, PermissionManifest>& manifests,
                     const std::string& module, const std::string& id,
                     std::set<std::string>& commands, int depth) {
  // Ends the recursion if sets name each other in a circle.
  if (depth > 16) return wexel::err(wexel::format_text(kUnknownPermission, {id}));
  std::string m = module, local = id;
  if (id.find(':') != std::string::npos && !split_identifier(manifests, id, m, local))
    return wexel::err(wexel::format_text(kUnknownPermission, {id}));
  const auto found = manifests.find(m);
  if (found == manifests.end()) return wexel::err(wexel::format_text(kUnknownPermission, {id}));
  const PermissionManifest& manifest = found->second;

  const std::vector<std::string>* members = nullptr;
  // An empty default list is passed over, and "default" is then looked up as an ordinary set or
  // permission.
  if (local == "default" && !manifest.default_set.empty()) {
    members = &manifest.default_set;
  } else if (auto set = manifest.sets.find(local); set != manifest.sets.end()) {
    members = &set->second.members;
  }
  if (members) {
    for (const auto& member : *members)
      if (auto s = expand(manifests, m, member, commands, depth + 1); !s) return s;
    return {};
  }
  const auto permission = manifest.permissions.find(local);
  if (permission == manifest.permissions.end())
    return wexel::err(wexel::format_text(kUnknownPermission, {m + ":" + local}));
  // Just the allow list is read, so a deny- permission or a pure scope resolves without error and
  // adds no command.
  for (const auto& command : permission->second.allow)
    commands.insert(full_command_name(m, command));
  return {};
}

// Matches the whole text: '*' stands for any run, even an empty one, '?' for one character, and
// [abc] for one of those listed, without ranges. After a mismatch the last '*' takes one more
// character and matching resumes behind it. For "ma*n" and "main", the star first takes nothing,
// 'n' fails against 'i', the star takes the 'i', and 'n' then matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  // Moves its position past the ']' whether or not the character is listed, so the caller passes a
  // copy. It relies on the closing bracket that WindowPattern::compile() has checked.
  auto class_match = [&](std::size_t& at, char c) {
    const auto close = pattern.find(']', at + 1);
    const auto body = pattern.substr(at + 1, close - at - 1);
    at = close + 1;
    return body.find(c) != std::string_view::npos;
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == '[') {
      std::size_t next = p;
      if (class_match(next, text[t])) {
        p = next;
        ++t;
      } else if (star != std::string_view::npos) {
        p = star + 1;
        t = ++resume;
      } else {
        return false;
      }
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover stars match nothing and were skipped; any other leftover means the text ended too
  // early.
  return p == pattern.size();
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid.
const std::map<std::string, PermissionManifest>& permission_manifests() {
  static const auto manifests = build_manifests();
  return manifests;
}

const std::vector<std::string_view>& main_window_permissions() {
  return main_window_permission_list();
}

const std::vector<std::string_view>& granted_commands() { return granted_command_list(); }

wexel::Result<std::vector<std::string>> resolve_allowed_commands(
    const std::map<std::string, PermissionManifest>& manifests,
    const std::vector<std::string_view>& permissions) {
  // The set removes commands reached through several permissions and returns the rest in sorted
  // order.
  std::set<std::string> commands;
  for (auto id : permissions)
    if (auto s = expand(manifests, "", std::string(id), commands, 0); !s)
      return wexel::err(s.error());
  return std::vector<std::string>(commands.begin(), commands.end());
}

// Refuses an empty pattern, a '[' that is never closed and an empty "[]", so that glob_match() can
// take brackets for granted.
wexel::Result<WindowPattern> WindowPattern::compile(std::string_view pattern) {
  if (pattern.empty()) return wexel::err(wexel::format_text(kBadPattern, {pattern}));
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    const auto close = pattern.find(']', i + 1);
    if (close == std::string_view::npos || close == i + 1)
      return wexel::err(wexel::format_text(kBadPattern, {pattern}));
    // Jumps over the class, so a '[' inside it does not count as a new opening: "[[]" is accepted.
    i = close;
  }
  return WindowPattern(std::string(pattern));
}

bool WindowPattern::matches(std::string_view label) const { return glob_match(text_, label); }

RuntimeAuthority::RuntimeAuthority(std::map<std::string, PermissionManifest> manifests,
                                   ResolvedGrants grants)
    : manifests_(std::move(manifests)), grants_(std::move(grants)) {}

// A denial outranks a grant for the same command, and a command found in neither list is refused.
wexel::Status RuntimeAuthority::check(std::string_view command,
                                      const wexel::CallOrigin& caller) const {
  // An exact comparison: another host, or even a trailing slash, makes the caller a remote one.
  const bool local = caller.origin == kAppOrigin;
  const bool plugin = command.substr(0, kPluginPrefix.size()) == kPluginPrefix;
  // The program's own commands are the application's business on its own pages.
  if (!plugin && local && !grants_.app_has_manifest) return {};

  // A grant counts when it is for the caller's kind of origin and one of its patterns fits the
  // window label; without patterns it applies to no window.
  auto applies = [&](const Grant& g) {
    if (g.local_origin != local) return false;
    return std::any_of(g.windows.begin(), g.windows.end(),
                       [&](const WindowPattern& w) { return w.matches(caller.window_label); });
  };
  const std::string name(command);
  if (auto denied = grants_.denied.find(name); denied != grants_.denied.end())
    if (std::any_of(denied->second.begin(), denied->second.end(), applies))
      return wexel::err(wexel::format_text(kAclDenied, {command}));
  if (auto allowed = grants_.allowed.find(name); allowed != grants_.allowed.end())
    if (std::any_of(allowed->second.begin(), allowed->second.end(), applies)) return {};
  return wexel::err(wexel::format_text(kAclDenied, {command}));
}

wexel::Result<std::unique_ptr<RuntimeAuthority>> build_runtime_authority(
    std::string_view window_pattern) {
  ResolvedGrants grants;
  for (auto name : granted_commands()) {
    auto pattern = WindowPattern::compile(window_pattern);
    if (!pattern) return wexel::err(pattern.error());
    Grant grant;
    grant.local_origin = true;
    grant.windows.push_back(std::move(*pattern));
    // The key must be the full name as the caller sends it, since check() looks it up unchanged.
    grants.allowed[std::string(name)] = {std::move(grant)};
  }
  // Lets the program's own commands through on local pages without a grant. A remote page gets
  // nothing from this authority, since each grant above is for the local origin.
  grants.app_has_manifest = false;
  return std::make_unique<RuntimeAuthority>(permission_manifests(), std::move(grants));
}

wexel::Result<std::unique_ptr<wexel::Authority>> make_runtime_authority() {
  // The pattern has no wildcard, so the grants reach the window labelled "main" and no other.
  auto authority = build_runtime_authority(kMainWindow);
  if (!authority) return wexel::err(std::move(authority).error());
  return std::unique_ptr<wexel::Authority>(std::move(*authority));
}

}  // namespace orvik_lib::config
