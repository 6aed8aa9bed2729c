// The updater's HTTPS client (libcurl). Only https is spoken, certificates are always checked;
// the environment setting QUILLAN_UPDATE_CA_FILE names a CA bundle to trust instead of the
// system's (tests use it for their own server).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "wexel/result.h"

namespace orvik_lib::app_update {

inline constexpr const char* kCaFileSetting = "QUILLAN_UPDATE_CA_FILE";

struct HttpOptions {
  std::string accept;
  std::chrono::milliseconds timeout{0};  // whole request; 0: none
  std::chrono::seconds stall_limit{0};   // fails when no byte arrives for this long; 0: none
};

struct HttpHead {
  long status = 0;
  std::string reason;                           // from the status line, may be empty
  std::optional<std::uint64_t> content_length;  // when announced as a decimal number
};

struct HttpBodySink {
  // Called once with the final response's head, before any body piece (also for an empty
  // body). An error stops the transfer and becomes the request's error.
  std::function<wexel::Status(const HttpHead&)> on_head;
  // Called for every piece of the body as it arrives.
  std::function<wexel::Status(std::span<const std::uint8_t>)> on_piece;
};

// Streams one GET request's body into `sink`.
wexel::Result<HttpHead> http_get(const std::string& url, const HttpOptions& options,
                                 const HttpBodySink& sink);

// "404 Not Found": the status code with its standard reason phrase.
std::string status_text(long status, std::string_view reason = {});

}  // namespace orvik_lib::app_update
