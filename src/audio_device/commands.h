#pragma once

#include "wexel/app.h"

namespace orvik_lib::audio_device {

wexel::Result<wexel::OrderedJson> audio_clock_now();
wexel::Result<wexel::OrderedJson> has_audio_input();
wexel::Result<wexel::OrderedJson> audio_output_latency_ms();
// Asynchronous: runs inside its own task.
wexel::Result<wexel::OrderedJson> default_audio_output_name(const wexel::AppHandle& app);
wexel::Result<wexel::OrderedJson> open_microphone_settings();

}  // namespace orvik_lib::audio_device
