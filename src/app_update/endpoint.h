// The update server's endpoint: built from the page's server address and product slug,
// with the target, architecture and running version left as placeholders.
#pragma once

#include <string>
#include <string_view>

#include "wexel/result.h"

namespace orvik_lib::app_update {

struct UpdateEndpoint {
  std::string url;     // absolute URL, placeholders not yet filled
  std::string scheme;  // lower case, as the URL parser read it
};

// Removes Unicode white space at both ends of a UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// "<server>/api/software/updates/<slug>/{{target}}/{{arch}}/{{current_version}}"
wexel::Result<UpdateEndpoint> update_endpoint(std::string_view server, std::string_view slug);

// Fills the three placeholders, written with braces or with percent-encoded braces.
std::string fill_endpoint(std::string_view url, std::string_view target, std::string_view arch,
                          std::string_view current_version);

}  // namespace orvik_lib::app_update
