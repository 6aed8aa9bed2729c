// Which processes are this program's: itself and every process it started, through any
// number of generations (the web view plays its sounds from a process of its own).
#pragma once

#include <sys/types.h>

#include <functional>

namespace orvik_lib::platform_pulse {

// Whether `pid` is `ancestor` or a process it started, given each process's parent (0 for a
// process that is gone). Looks through at most 16 generations.
bool descends_from(pid_t pid, pid_t ancestor, const std::function<pid_t(pid_t)>& parent_of);

// The parent of a running process as the system lists it; 0 when it is gone.
pid_t parent_process(pid_t pid);

// Whether `pid` is this process or one it started.
bool is_own_process(pid_t pid);

}  // namespace orvik_lib::platform_pulse
