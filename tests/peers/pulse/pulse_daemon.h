// A private PulseAudio daemon for tests: started with a script of our own on an
// anonymous socket in a temporary runtime folder, stopped by its process id.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillan_test {

// Script lines for the usual set-up.
struct PulseScript {
  // A null sink (the speaker) with this description; float32le stereo at 48 kHz.
  static std::string null_sink(const std::string& name, const std::string& description,
                               unsigned rate = 48000, unsigned channels = 2);
  // A virtual microphone remapped from `master` (e.g. "spk.monitor") with its own
  // sample format (as PulseAudio names it, "s16le"), rate and channel count.
  static std::string remapped_mic(const std::string& name, const std::string& master,
                                  const std::string& format, unsigned rate, unsigned channels);
  static std::string default_source(const std::string& name);
  static std::string default_sink(const std::string& name);
  // A speaker "spk" ("Test Speaker") and a default microphone "mic" from its monitor.
  static std::string speaker_and_mic(const std::string& mic_format = "float32le",
                                     unsigned mic_rate = 48000, unsigned mic_channels = 2);
};

class PulseDaemon {
 public:
  // Starts the daemon with `script` (after the socket module) and waits until it
  // accepts clients; sets PULSE_SERVER and PULSE_COOKIE of this process to reach it.
  // Null with `error` filled when it does not come up.
  static std::unique_ptr<PulseDaemon> start(const std::string& script, std::string* error);
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Runs `pactl` with these arguments against this daemon; true when it succeeds.
  bool pactl(const std::vector<std::string>& args) const;
  // The same, returning what it prints; none when it fails.
  std::optional<std::string> pactl_output(const std::vector<std::string>& args) const;
  // Stops the daemon by its process id (SIGTERM, then SIGKILL) and removes its folder.
  void stop();
  pid_t pid() const { return pid_; }
  const std::string& server() const { return server_; }
  // The daemon's log so far.
  std::string log() const;

 private:
  PulseDaemon() = default;
  pid_t pid_ = -1;
  std::string dir_;
  std::string server_;
};

// Points PULSE_SERVER at a socket where no daemon listens.
void point_at_missing_pulse_server();

}  // namespace quillan_test
