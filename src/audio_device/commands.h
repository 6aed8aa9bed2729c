#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio_device/audio_host.h"
#include "audio_device/own_output_listener.h"
#include "wexel/app.h"

namespace orvik_lib::audio_device {

wexel::Result<wexel::OrderedJson> audio_clock_now();
wexel::Result<wexel::OrderedJson> has_audio_input();
// The latency (ms) the page adds to what its audio clock says is playing: the default output
// device's, plus the most audio the system holds for one of this program's own playback
// streams. Runs inside its own task (it asks the sound server).
wexel::Result<wexel::OrderedJson> audio_output_latency_ms();
// When the program's own sounds were heard, per own playback stream being heard:
// {"streams": [{"stream": index, "sink": name, "onsets": [monotonic ms, oldest first]}],
//  "now": monotonic ms as the reply leaves}
// (see OwnOutputListener). Runs inside its own task; blocks for a bounded time; never fails.
// The recordings stop two seconds after the last call (a thread of `app`'s runtime watches).
wexel::Result<wexel::OrderedJson> audio_output_onsets(const wexel::AppHandle& app);
// Asynchronous: runs inside its own task.
wexel::Result<wexel::OrderedJson> default_audio_output_name(const wexel::AppHandle& app);
wexel::Result<wexel::OrderedJson> open_microphone_settings();
// The page's process cannot open its sound output again (its sound connection ended with a
// sound server that has come back): the page is loaded again in a new process. Replies null;
// the page learns why through its restart reason "soundOutput".
wexel::Result<wexel::OrderedJson> restart_page_for_sound(const wexel::AppHandle& app);

// The same commands over a given audio host or listener.
wexel::Result<wexel::OrderedJson> audio_output_onsets(OwnOutputListener& listener);
wexel::Result<wexel::OrderedJson> has_audio_input(AudioHost& host);
wexel::Result<wexel::OrderedJson> audio_output_latency_ms(AudioHost& host);
// Reads the name on the runtime's blocking pool and waits for it at most `limit`.
wexel::Result<wexel::OrderedJson> default_audio_output_name(wexel::Runtime& runtime,
                                                            std::shared_ptr<AudioHost> host,
                                                            wexel::Clock::duration limit);

// The default output device's name, or none. Blocks for a bounded time.
std::optional<std::string> read_default_output(AudioHost& host);

}  // namespace orvik_lib::audio_device
