// The start time of a capture and the raw reply block that carries it to the page.
#pragma once

#include <vector>

#include "mic_capture/state.h"
#include "wexel/json.h"

namespace orvik_lib::mic_capture {

// The median of the start estimates (the upper middle one for an even count, after a
// sort in which a NaN follows every number), else the first capture time.
// Requires first_capture_ms.
double capture_start_time_ms(const MicCaptureBuffer& buffer);

// Start time and sample rate as binary64, then every sample as binary32, all
// little-endian: 16 + 4n bytes.
wexel::Bytes encode_capture_reply(double start_ms, double sample_rate, const SampleStore& samples);

}  // namespace orvik_lib::mic_capture
