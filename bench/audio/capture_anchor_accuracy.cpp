// Accuracy of the capture-time anchors: a private PulseAudio daemon plays a click into
// a null sink while the virtual microphone on its monitor is captured; the click's start
// found in the captured samples (start time + index / rate) is compared with the time
// the playback stream's clock says it was played. Both are wall-clock milliseconds.
// Prints one line per round and a summary; exits non-zero when no round could run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mic_capture/commands.h"
#include "peers/pulse/pulse_daemon.h"
#include "peers/pulse/pulse_player.h"
#include "platform/pulse/pulse_audio_host.h"

namespace mc = orvik_lib::mic_capture;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::string error;
  auto daemon = quillan_test::PulseDaemon::start(
      quillan_test::PulseScript::speaker_and_mic("float32le", 48000, 1), &error);
  if (!daemon) {
    std::fprintf(stderr, "no daemon: %s\n", error.c_str());
    return 1;
  }
  auto player = quillan_test::PulsePlayer::start(48000, 2, &error);
  if (!player) {
    std::fprintf(stderr, "no player: %s\n", error.c_str());
    return 1;
  }
  const std::size_t lead = 480;  // 10 ms of silence before the click
  std::vector<float> click(2 * (lead + 960), 0.0f);
  for (std::size_t i = lead; i < lead + 48; ++i) click[2 * i] = click[2 * i + 1] = 0.8f;

  std::vector<double> errors;
  for (int r = 0; r < rounds; ++r) {
    auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
    mc::MicCaptureState state;
    auto started = mc::start_mic_capture(*host, state);
    if (!started) {
      std::fprintf(stderr, "start: %s\n", started.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 37 * r % 90));
    player->play(click);
    const auto played = player->played_wall_ms(lead);
    player->wait_until_played(150ms);
    auto reply = mc::stop_mic_capture(
        state, false, [] { return wexel::Result<std::filesystem::path>(wexel::err("unused")); });
    if (!reply || !played) {
      std::fprintf(stderr, "round %d: no reply or no play time\n", r);
      continue;
    }
    double start_ms = 0;
    double rate = 0;
    std::memcpy(&start_ms, reply->data(), 8);
    std::memcpy(&rate, reply->data() + 8, 8);
    const std::size_t n = (reply->size() - 16) / 4;
    std::optional<std::size_t> onset;
    for (std::size_t i = 0; i < n && !onset; ++i) {
      float s = 0;
      std::memcpy(&s, reply->data() + 16 + 4 * i, 4);
      if (std::fabs(s) > 0.4f) onset = i;
    }
    if (!onset) {
      std::fprintf(stderr, "round %d: click not captured\n", r);
      continue;
    }
    const double heard = start_ms + static_cast<double>(*onset) / rate * 1000.0;
    errors.push_back(heard - *played);
    std::printf("round %2d: captured %.3f ms after it was played\n", r, errors.back());
  }
  if (errors.empty()) return 1;
  std::vector<double> sorted = errors;
  std::sort(sorted.begin(), sorted.end());
  double worst = 0;
  double sum = 0;
  for (double e : errors) {
    worst = std::max(worst, std::fabs(e));
    sum += e;
  }
  std::printf("rounds %zu  mean %.3f ms  median %.3f ms  worst |error| %.3f ms  (target 5 ms)\n",
              errors.size(), sum / static_cast<double>(errors.size()), sorted[sorted.size() / 2],
              worst);
  return 0;
}
