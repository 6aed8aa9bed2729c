// Listens to the program's own playback as the system plays it, and tells the page when its
// sounds began: the web view says what its audio clock reads, not when the listener hears
// it, and the two drift apart by tens of milliseconds from one start to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio_device/audio_host.h"
#include "audio_device/output_onsets.h"

namespace orvik_lib::audio_device {

class OwnOutputListener {
 public:
  // The rate the playback is recorded at.
  static constexpr std::uint32_t kRecordingRate = 48000;

  explicit OwnOutputListener(std::shared_ptr<AudioHost> host);
  ~OwnOutputListener();
  OwnOutputListener(const OwnOutputListener&) = delete;
  OwnOutputListener& operator=(const OwnOutputListener&) = delete;

  // The onsets found in the program's newest playback stream, on the wall clock (ms since
  // the epoch) as a listener hears them, oldest first. Starts recording that stream (or moves
  // to it from an older one) when not yet recording it; empty while there is none.
  std::vector<double> heard_onsets_wall_ms();

 private:
  struct Heard;

  std::mutex lock_;
  std::shared_ptr<AudioHost> host_;
  std::optional<std::uint32_t> recorded_;
  std::shared_ptr<Heard> heard_;
  std::unique_ptr<InputStream> stream_;
  double delay_ms_ = 0;
};

}  // namespace orvik_lib::audio_device
