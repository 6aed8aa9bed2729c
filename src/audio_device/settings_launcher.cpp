/*
 * Launches the settings program and keeps its process id in a list, so that a later launch can
 * collect the exit status once the program has ended. One mutex covers the list through both
 * steps.
 */
#include "audio_device/settings_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace orvik_lib::audio_device {

namespace {

std::mutex children_lock;
std::vector<pid_t> children;  // started and not yet reaped

void reap_ended_children() {
  std::erase_if(children, [](pid_t pid) {
    // With WNOHANG a child that still runs answers 0 and stays listed; ECHILD means there is
    // nothing left to wait for, so that id goes too.
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

}  // namespace

wexel::Status open_sound_input_settings() {
  std::lock_guard lock(children_lock);
  reap_ended_children();
  std::string program(kSoundSettingsProgram);
  std::string page(kSoundSettingsInputPage);
  char* argv[] = {program.data(), page.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp hands back the error number itself, so errno is not consulted.
  if (rc != 0) return wexel::err(std::error_code(rc, std::generic_category()).message());
  children.push_back(pid);
  return {};
}

}  // namespace orvik_lib::audio_device
