// Listens to the program's own playback as the sound server plays it, and tells the page when
// its sounds began: the web view says what its audio clock reads, not when the listener hears
// it, and the two drift apart by tens of milliseconds from one start to the next.
//
// Every own playback stream is recorded alone (the beat clicks, a game's hit sounds and a
// fanfare each play from a stream of their own), and its onsets are kept apart: which stream
// carries the beats is for the page to tell.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio_device/audio_clock.h"
#include "audio_device/audio_host.h"

namespace orvik_lib::audio_device {

// What was heard of one own playback stream.
struct HeardStream {
  std::uint32_t stream = 0;           // the server's index of the playback stream
  std::string sink;                   // the sink that plays it
  std::vector<MonotonicTime> onsets;  // when its sounds began as heard, oldest first
};

class OwnOutputListener {
 public:
  // The rate the playback is recorded at.
  static constexpr std::uint32_t kRecordingRate = 48000;
  // How long a stream whose recording failed to start is left before it is tried again.
  static constexpr std::chrono::seconds kRetryAfter{3};

  // Receives a line for the program's log.
  using Note = std::function<void(std::string_view line)>;

  // `note` defaults to the standard error stream. Does not block.
  explicit OwnOutputListener(std::shared_ptr<AudioHost> host, Note note = {},
                             std::chrono::milliseconds retry_after = kRetryAfter);
  // Any thread but the host's audio thread; blocks until every recording has stopped.
  ~OwnOutputListener();
  OwnOutputListener(const OwnOutputListener&) = delete;
  OwnOutputListener& operator=(const OwnOutputListener&) = delete;

  // Records each own playback stream not yet recorded and lets go of those that ended or
  // moved, then answers what was heard of each stream being recorded (a stream that plays
  // nothing yet has no onsets).
  // Contract: any thread, calls may overlap; blocks while the host asks the server, at most
  // the host's limits (seconds), and not at all when another call is already asking; never
  // fails: without a server the list is empty, and the first failure to hear is logged once.
  std::vector<HeardStream> heard();

  // Stops every recording when heard() has not been called for `idle` (the page asks only
  // while a beat clock runs), so that nothing stays open once play ends. True when nothing
  // is recorded any more.
  // Contract: any thread; blocks while recordings stop (each a bounded wait on the server).
  bool stop_when_idle(std::chrono::milliseconds idle);

 private:
  struct Heard;
  struct Recording {
    OwnPlayback playback;
    std::shared_ptr<Heard> heard;
    std::unique_ptr<InputStream> stream;
  };

  void follow_playback();
  void note_once(std::string_view cause);

  std::shared_ptr<AudioHost> host_;
  Note note_;
  std::chrono::milliseconds retry_after_;
  std::mutex lock_;  // guards everything below; never held while the host is asked
  std::map<std::uint32_t, Recording> recordings_;               // by stream index
  std::map<std::uint32_t, MonotonicClock::time_point> failed_;  // stream -> when its start failed
  bool following_ = false;                                      // a call is asking the host
  MonotonicClock::time_point last_call_ = MonotonicClock::now();
  bool noted_ = false;
};

}  // namespace orvik_lib::audio_device
