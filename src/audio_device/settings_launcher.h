// Opens the desktop's sound input settings, where the user picks and unmutes the
// microphone.
#pragma once

#include <string_view>

#include "wexel/result.h"

namespace orvik_lib::audio_device {

// The fixed settings program (found through PATH) and its one argument, which opens
// its input devices page.
inline constexpr std::string_view kSoundSettingsProgram = "pavucontrol";
inline constexpr std::string_view kSoundSettingsInputPage = "--tab=4";

// Starts the settings program without a shell and does not wait for it; children that
// have ended since earlier calls are reaped here. The error is the system's text for a
// program that cannot be started.
wexel::Status open_sound_input_settings();

}  // namespace orvik_lib::audio_device
