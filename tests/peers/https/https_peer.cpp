/*
 * Runs a local HTTPS server as a child process and exchanges data with it through files in one
 * temporary folder: certificate, key, port number, routes, served files and request log. Startup
 * must write the routes and certificate before launching the server, then wait for the port file.
 * Later calls only read or write that folder, and the destructor stops the server before deleting
 * it.
 */
#include "peers/https/https_peer.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "peers/https/process.h"

namespace quillan::test {

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::unique_ptr<HttpsPeer> HttpsPeer::start(std::string* error) {
  // Callers may pass no error string, so the text is stored only when there is somewhere to put
  // it.
  auto fail = [&](std::string text) -> std::unique_ptr<HttpsPeer> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  std::string dir = (std::filesystem::temp_directory_path() / "quillan-https-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return fail("cannot make a temporary folder");
  std::unique_ptr<HttpsPeer> peer(new HttpsPeer);
  peer->root_ = dir;
  peer->set_routes(nlohmann::json::object());

  const auto cert = peer->root_ / "cert.pem", key = peer->root_ / "key.pem";
  auto made = run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                           "-keyout", key.string(), "-out", cert.string()});
  if (made.exit_code != 0) return fail("openssl could not make the test certificate");

  const auto port_file = peer->root_ / "port";
  peer->pid_ = start_program({"/usr/bin/python3", QUILLAN_HTTPS_PEER_SCRIPT, "--root",
                              peer->root_.string(), "--cert", cert.string(), "--key", key.string(),
                              "--port-file", port_file.string()});
  if (peer->pid_ <= 0) return fail("cannot start the HTTPS server");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // The port file's appearance is the ready signal, polled every 20 ms for up to 15 seconds.
  while (!std::filesystem::exists(port_file)) {
    if (std::chrono::steady_clock::now() > deadline) return fail("the HTTPS server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  peer->port_ = std::stoi(read_text(port_file));
  return peer;
}

HttpsPeer::~HttpsPeer() {
  stop_program(pid_);
  std::error_code ec;
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

std::string HttpsPeer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsPeer::set_routes(const nlohmann::json& routes) const {
  // The table is written aside and renamed within the same folder, so a reader sees the old or the
  // new version, not half of one.
  const auto tmp = root_ / "routes.json.tmp";
  std::ofstream(tmp) << routes.dump();
  std::filesystem::rename(tmp, root_ / "routes.json");
}

void HttpsPeer::write_file(const std::string& name, const std::string& bytes) const {
  std::ofstream(root_ / name, std::ios::binary) << bytes;
}

void HttpsPeer::copy_file(const std::string& name, const std::filesystem::path& from) const {
  std::filesystem::copy_file(from, root_ / name, std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> HttpsPeer::requests() const {
  std::vector<std::string> lines;
  // A log that does not exist yet reads as empty text and gives an empty list.
  std::istringstream in(read_text(root_ / "requests.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void HttpsPeer::clear_requests() const {
  std::error_code ec;
  std::filesystem::remove(root_ / "requests.log", ec);
}

}  // namespace quillan::test
