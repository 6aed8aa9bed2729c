// A real HTTPS server on 127.0.0.1 for tests (server.py under /usr/bin/python3), with a
// certificate made at start with openssl. It serves the routes the test writes; the test's
// process trusts the certificate through the updater's CA-file setting.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillan::test {

class HttpsPeer {
 public:
  // Makes the certificate, starts the server and waits until it listens; nullptr (with
  // `error` filled) when that fails.
  static std::unique_ptr<HttpsPeer> start(std::string* error = nullptr);
  ~HttpsPeer();
  HttpsPeer(const HttpsPeer&) = delete;
  HttpsPeer& operator=(const HttpsPeer&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path ca_file() const { return root_ / "cert.pem"; }
  // "https://127.0.0.1:<port>"
  std::string base_url() const;

  // Route table: path -> {"status", "file", "mode", "pieces"} (see server.py).
  void set_routes(const nlohmann::json& routes) const;
  void write_file(const std::string& name, const std::string& bytes) const;
  void copy_file(const std::string& name, const std::filesystem::path& from) const;
  // Every request so far, as "<path> <Accept header>".
  std::vector<std::string> requests() const;
  void clear_requests() const;

 private:
  HttpsPeer() = default;
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quillan::test
