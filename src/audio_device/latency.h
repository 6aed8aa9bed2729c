// Device latencies in milliseconds from their terms in frames.
#pragma once

#include <optional>

#include "audio_device/audio_host.h"

namespace orvik_lib::audio_device {

// Output: device latency + safety offset + buffer + first stream's latency, over the
// rate; 0 without terms, with a rate not above 0, or outside [0, 600) ms.
double output_latency_ms(const std::optional<LatencyTerms>& terms);

// The output latency of this program's sounds: the device's (as above) plus what the
// system holds for the program's own playback (`own_buffer_ms`, none without a stream);
// a buffer that is not a number or outside [0, 600) ms counts as none, and a sum outside
// [0, 600) ms as the device's alone.
double playback_latency_ms(const std::optional<LatencyTerms>& device,
                           std::optional<double> own_buffer_ms);

// Input estimate: as above without the buffer term, kept only inside [0, 300) ms.
double input_latency_estimate_ms(const std::optional<LatencyTerms>& terms);

}  // namespace orvik_lib::audio_device
