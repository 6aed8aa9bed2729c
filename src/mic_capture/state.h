// Managed state of the microphone capture.
#pragma once

#include <mutex>

namespace orvik_lib::mic_capture {

struct MicCaptureState {
  std::mutex lock;
};

}  // namespace orvik_lib::mic_capture
