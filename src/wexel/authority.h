// The permission check for every command the page sends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "wexel/result.h"

namespace wexel {

struct CallOrigin {
  std::string window_label;  // the calling window's label
  std::string origin;        // the page origin that sent the call, e.g. "wexel://localhost"
};

class Authority {
 public:
  virtual ~Authority() = default;
  // Decides whether `command` ("name" for the program's own commands,
  // "plugin:<plugin>|<command>" for a plug-in's) may run for this caller.
  // The error is the refusal text the page receives.
  virtual Status check(std::string_view command, const CallOrigin& caller) const = 0;
};

}  // namespace wexel
