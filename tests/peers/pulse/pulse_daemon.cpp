/*
 * Runs a private PulseAudio daemon for a test and controls it through the pactl program. Script
 * lines built by PulseScript go to PulseDaemon::start, which writes them into a new temporary
 * folder, spawns the daemon with its home, runtime and configuration folders there, and polls the
 * socket until a connection succeeds. Script, socket and log share that folder, so stop() ends the
 * daemon first and then removes them together. A successful start also changes this process's
 * environment, which is how client code in the same process finds the daemon.
 */
#include "peers/pulse/pulse_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace quillan_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The description sits in double quotes inside a single-quoted property list, so "Test Speaker"
// keeps its space. Nothing is escaped: a quote in an argument would end the string early.
std::string PulseScript::null_sink(const std::string& name, const std::string& description,
                                   unsigned rate, unsigned channels) {
  return "load-module module-null-sink sink_name=" + name +
         " format=float32le rate=" + std::to_string(rate) +
         " channels=" + std::to_string(channels) + " sink_properties='device.description=\"" +
         description + "\"'\n";
}

std::string PulseScript::remapped_mic(const std::string& name, const std::string& master,
                                      const std::string& format, unsigned rate, unsigned channels) {
  return "load-module module-remap-source source_name=" + name + " master=" + master +
         " format=" + format + " rate=" + std::to_string(rate) +
         " channels=" + std::to_string(channels) +
         " source_properties=device.description=Virtual-Microphone\n";
}

std::string PulseScript::default_source(const std::string& name) {
  return "set-default-source " + name + "\n";
}

std::string PulseScript::default_sink(const std::string& name) {
  return "set-default-sink " + name + "\n";
}

// The order matters because the script runs from top to bottom: the sink brings its monitor source
// spk.monitor, the microphone remaps that monitor, and the defaults name both devices once they
// exist.
std::string PulseScript::speaker_and_mic(const std::string& mic_format, unsigned mic_rate,
                                         unsigned mic_channels) {
  return null_sink("spk", "Test Speaker") +
         remapped_mic("mic", "spk.monitor", mic_format, mic_rate, mic_channels) +
         default_sink("spk") + default_source("mic");
}

namespace {

bool socket_accepts(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed struct and the limit of one less than the array keep the path terminated; a longer
  // one would be cut. The paths used here, such as /tmp/quillan-pulse-XXXXXX/native, take 32
  // characters.
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<PulseDaemon> PulseDaemon::start(const std::string& script, std::string* error) {
  char tmpl[] = "/tmp/quillan-pulse-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    if (error) *error = "mkdtemp failed";
    return nullptr;
  }
  // From here on an early return destroys `d`, and its destructor calls stop(), which ends a
  // spawned daemon and removes the folder.
  std::unique_ptr<PulseDaemon> d(new PulseDaemon());
  d->dir_ = tmpl;
  const std::string socket = d->dir_ + "/native";
  {
    std::ofstream out(d->dir_ + "/daemon.pa");
    // The socket opens last, once every other line of the script has run.
    out << script << "load-module module-native-protocol-unix socket=" << socket
        << " auth-anonymous=1\n";
  }

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Inherited values are dropped before the new ones are added, as two entries of one name would
    // leave open which one the daemon reads.
    const bool replaced = entry.starts_with("HOME=") || entry.starts_with("XDG_RUNTIME_DIR=") ||
                          entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("PULSE_");
    if (!replaced) env_strings.emplace_back(entry);
  }
  env_strings.push_back("HOME=" + d->dir_);
  env_strings.push_back("XDG_RUNTIME_DIR=" + d->dir_);
  env_strings.push_back("XDG_CONFIG_HOME=" + d->dir_ + "/config");
  // Pointers are taken once env_strings is complete; a later push_back could move the strings and
  // leave them dangling.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // With -n the default script is skipped, so just daemon.pa is run. Staying in the foreground
  // keeps pid_ the daemon's own id, which waitpid and kill rely on.
  std::vector<std::string> args = {"pulseaudio",
                                   "-n",
                                   "--daemonize=no",
                                   "--system=no",
                                   "--exit-idle-time=-1",
                                   "--disallow-exit",
                                   "--use-pid-file=no",
                                   "--log-target=stderr",
                                   "-F",
                                   d->dir_ + "/daemon.pa"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log_path = d->dir_ + "/daemon.log";
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // File actions run in the order added: descriptor 1 must already be the log when 2 becomes its
  // copy.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int rc = posix_spawnp(&d->pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno. Resetting pid_ keeps stop()
  // from signalling an undefined id.
  if (rc != 0) {
    d->pid_ = -1;
    if (error) *error = std::string("cannot start pulseaudio: ") + std::strerror(rc);
    return nullptr;
  }

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!socket_accepts(socket)) {
    int status = 0;
    // If this returns the daemon's id, the daemon has been reaped, so pid_ is cleared before
    // stop() could signal a reused one. The log goes into the message while the folder still
    // exists.
    if (::waitpid(d->pid_, &status, WNOHANG) == d->pid_) {
      d->pid_ = -1;
      if (error) *error = "pulseaudio ended: " + d->log();
      return nullptr;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      if (error) *error = "pulseaudio did not come up: " + d->log();
      return nullptr;
    }
    std::this_thread::sleep_for(10ms);
  }
  // A line of the script that failed shows in the log.
  if (const auto log = d->log(); log.find("\nE: ") != std::string::npos || log.starts_with("E: ")) {
    if (error) *error = "pulseaudio script failed: " + log;
    return nullptr;
  }
  d->server_ = "unix:" + socket;
  ::setenv("PULSE_SERVER", d->server_.c_str(), 1);
  ::setenv("PULSE_COOKIE", (d->dir_ + "/client-cookie").c_str(), 1);
  return d;
}

PulseDaemon::~PulseDaemon() { stop(); }

// Clearing pid_ and dir_ makes a second call do nothing, so an explicit stop() and the destructor
// can follow each other.
void PulseDaemon::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

bool PulseDaemon::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"pactl", "--server=" + server_};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, "pactl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Collects pactl's standard output through a pipe, reading to its end before waitpid: a child
// blocked on a full pipe would not exit.
std::optional<std::string> PulseDaemon::pactl_output(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"pactl", "--server=" + server_};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "pactl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  if (spawned == 0) {
    char chunk[4096];
    // A read of 0 means that the child's end is closed, which can be seen because the parent
    // closed its own write end above.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof(chunk))) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::string PulseDaemon::log() const {
  std::ifstream in(dir_ + "/daemon.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void point_at_missing_pulse_server() {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/quillan-no-pulse/native", 1);
  ::setenv("PULSE_COOKIE", "/tmp/quillan-no-pulse-cookie", 1);
}

}  // namespace quillan_test
