#include "platform/pulse/own_process.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orvik_lib::platform_pulse {

namespace {
constexpr int kMaxGenerations = 16;
}

bool descends_from(pid_t pid, pid_t ancestor, const std::function<pid_t(pid_t)>& parent_of) {
  for (int generation = 0; generation <= kMaxGenerations && pid > 0; ++generation) {
    if (pid == ancestor) return true;
    if (pid == 1) return false;
    pid = parent_of(pid);
  }
  return false;
}

pid_t parent_process(pid_t pid) {
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields
  // are read after its last parenthesis.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return fields ? parent : 0;
}

bool is_own_process(pid_t pid) { return descends_from(pid, getpid(), &parent_process); }

}  // namespace orvik_lib::platform_pulse
