// The audio host over the session's PulseAudio server (also served by PipeWire).
#pragma once

#include <memory>

#include "audio_device/audio_host.h"

namespace orvik_lib::platform_pulse {

// A host talking to the server named by PULSE_SERVER, else the session's default one;
// it never starts a server. It connects on first use and keeps that connection, making a
// new one after a failure; every wait on the server (connecting, each query, starting a
// stream) is bounded in time, and a server that stops answering holds up one call, not
// every call (later calls fail at once until it answers again).
std::shared_ptr<audio_device::AudioHost> make_pulse_audio_host();

// The program's one host, made on first use and kept for the whole run: the commands
// share its connection instead of connecting on every call.
std::shared_ptr<audio_device::AudioHost> shared_pulse_audio_host();

}  // namespace orvik_lib::platform_pulse
