// The permission authority: which commands the page may call. Built once from two pieces
// of compiled-in data: the permission manifests of the shell's modules and plug-ins, and
// the resolved table of plug-in commands granted to the window "main".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wexel/authority.h"
#include "wexel/result.h"

namespace orvik_lib::config {

// ---- permission manifests

struct Permission {
  std::vector<std::string> allow;        // command names this permission allows
  std::vector<std::string> deny;         // command names it denies
  std::vector<std::string> scope_paths;  // path patterns (file-access permissions only)
};

struct PermissionSet {
  std::vector<std::string> members;  // permission or set identifiers of the same manifest
};

struct PermissionManifest {
  std::vector<std::string> default_set;  // identifier "default"; empty when there is none
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

// The fifteen manifests, keyed by module name ("core", "core:app", ..., "dialog", "fs").
const std::map<std::string, PermissionManifest>& permission_manifests();

// The permissions granted to the window "main" ("core:default", "dialog:allow-save", ...).
const std::vector<std::string_view>& main_window_permissions();

// Expands permission identifiers through the manifests into full command names
// ("plugin:store|set"), in ascending order. Unknown identifiers are an error.
wexel::Result<std::vector<std::string>> resolve_allowed_commands(
    const std::map<std::string, PermissionManifest>& manifests,
    const std::vector<std::string_view>& permissions);

// The compiled-in grant table: every granted full command name, ascending.
const std::vector<std::string_view>& granted_commands();

// ---- grants

// A window label pattern: "*" any run of characters, "?" one character, "[abc]" a class.
class WindowPattern {
 public:
  static wexel::Result<WindowPattern> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  explicit WindowPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct Grant {
  bool local_origin = true;  // only the application's own pages
  std::vector<WindowPattern> windows;
  std::vector<WindowPattern> webviews;
};

struct ResolvedGrants {
  std::map<std::string, std::vector<Grant>> allowed;  // full command name -> grants
  std::map<std::string, std::vector<Grant>> denied;
  bool app_has_manifest = false;  // true would make the program's own commands checked too
};

class RuntimeAuthority final : public wexel::Authority {
 public:
  RuntimeAuthority(std::map<std::string, PermissionManifest> manifests, ResolvedGrants grants);
  wexel::Status check(std::string_view command, const wexel::CallOrigin& caller) const override;

  const ResolvedGrants& grants() const { return grants_; }
  const std::map<std::string, PermissionManifest>& manifests() const { return manifests_; }

 private:
  std::map<std::string, PermissionManifest> manifests_;
  ResolvedGrants grants_;
};

// Builds the authority from the compiled-in data (called once while the context is built):
// every granted command for the windows matching `window_pattern`.
wexel::Result<std::unique_ptr<RuntimeAuthority>> build_runtime_authority(
    std::string_view window_pattern = "main");
// Same, as the shell's interface.
wexel::Result<std::unique_ptr<wexel::Authority>> make_runtime_authority();

}  // namespace orvik_lib::config
