/*
 * Fills the state message templates from state.h with the type, field and command names callers
 * pass.
 */
#include "wexel/state.h"

#include "wexel/text.h"

namespace wexel {

std::string state_already_managed_text(std::string_view type) {
  return format_text(kStateAlreadyManaged, {type});
}

std::string state_not_managed_text(std::string_view field, std::string_view command) {
  return format_text(kStateNotManaged, {field, command});
}

}  // namespace wexel
