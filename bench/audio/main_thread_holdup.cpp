// How long the inline audio commands hold up the main thread when the sound server does not
// answer: `has_audio_input` and `start_mic_capture` called one after another, as the page
// would, against
//   1. a socket that accepts connections and never answers, and
//   2. a private PulseAudio daemon that answered the first calls and is then stopped
//      (SIGSTOP), and finally resumed (SIGCONT).
// Prints, per command and case, the first call, the longest call and the median of the
// calls after the first, in milliseconds.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio_device/commands.h"
#include "mic_capture/commands.h"
#include "peers/pulse/pulse_daemon.h"
#include "wexel/headless.h"

namespace ad = orvik_lib::audio_device;
namespace mc = orvik_lib::mic_capture;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCalls = 6;

// A listening socket whose connections are accepted and then left unanswered.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    ::unlink(path.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(fd_, 64) != 0) {
      std::perror("silent server");
      std::exit(1);
    }
    acceptor_ = std::thread([this] {
      while (!stop_) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) held_.push_back(c);
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread acceptor_;
};

double ms_of(const std::function<void()>& call) {
  const auto t0 = Clock::now();
  call();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(const std::string& scenario, const char* command, std::vector<double> ms) {
  const double first = ms.front();
  const double longest = *std::max_element(ms.begin(), ms.end());
  std::vector<double> rest(ms.begin() + 1, ms.end());
  std::sort(rest.begin(), rest.end());
  std::printf("%-44s %-18s first %8.1f ms  longest %8.1f ms  median after first %8.1f ms\n",
              scenario.c_str(), command, first, longest, rest[rest.size() / 2]);
}

enum class Lead { Input, Capture };

// Calls the two commands in turns, `lead` first in every turn.
void run_calls(const std::string& scenario, const wexel::AppHandle& app, Lead lead) {
  std::vector<double> input;
  std::vector<double> capture;
  for (int i = 0; i < kCalls; ++i) {
    mc::MicCaptureState state;
    const auto call_input = [&] { input.push_back(ms_of([] { (void)ad::has_audio_input(); })); };
    const auto call_capture = [&] {
      capture.push_back(ms_of([&] { (void)mc::start_mic_capture(app, state); }));
    };
    if (lead == Lead::Input) {
      call_input();
      call_capture();
    } else {
      call_capture();
      call_input();
    }
    std::lock_guard lock(state.lock);
    state.session.reset();
  }
  report(scenario, "has_audio_input", input);
  report(scenario, "start_mic_capture", capture);
}

const char* name_of(Lead lead) {
  return lead == Lead::Input ? "has_audio_input" : "start_mic_capture";
}

}  // namespace

int main() {
  auto app = wexel::make_headless_app();
  const auto dir =
      std::filesystem::temp_directory_path() / ("quillan-holdup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Lead lead : {Lead::Input, Lead::Capture}) {
    const auto socket = (dir / (lead == Lead::Input ? "silent-1" : "silent-2")).string();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SilentServer silent(socket);
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    run_calls(std::string("silent socket, ") + name_of(lead) + " first", app, lead);
  }

  std::string error;
  auto daemon =
      quillan_test::PulseDaemon::start(quillan_test::PulseScript::speaker_and_mic(), &error);
  if (!daemon) {
    std::fprintf(stderr, "no PulseAudio daemon: %s\n", error.c_str());
    return 1;
  }
  run_calls("daemon answering", app, Lead::Input);
  for (const Lead lead : {Lead::Input, Lead::Capture}) {
    ::kill(daemon->pid(), SIGSTOP);
    run_calls(std::string("daemon stopped, ") + name_of(lead) + " first", app, lead);
    ::kill(daemon->pid(), SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run_calls("daemon resumed", app, lead);
  }
  daemon->stop();
  std::filesystem::remove_all(dir);
  return 0;
}
