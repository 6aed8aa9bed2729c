#include "mic_capture/commands.h"

namespace orvik_lib::mic_capture {

wexel::Result<wexel::OrderedJson> start_mic_capture(const wexel::AppHandle&, MicCaptureState&) {
  return wexel::err("nomic");
}
wexel::Result<wexel::Bytes> stop_mic_capture(const wexel::AppHandle&, MicCaptureState&,
                                             std::optional<bool>) {
  return wexel::err("not recording");
}
wexel::Result<wexel::OrderedJson> write_calibration_debug(const wexel::AppHandle&,
                                                          const std::string&) {
  return wexel::err("no log dir");
}

}  // namespace orvik_lib::mic_capture
