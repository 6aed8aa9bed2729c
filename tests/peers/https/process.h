// Starting helper programs from tests: run one to its end, or keep one running and stop it
// by its process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillan::test {

struct ProgramRun {
  int exit_code = -1;  // -1 when it could not start or did not exit normally
  std::string out;     // standard output
};

// Runs a program with `input` on its standard input and waits for it.
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input = {});

// Starts a program that keeps running (its output goes to this process's).
pid_t start_program(const std::vector<std::string>& argv);
// Stops it with SIGTERM (SIGKILL after two seconds) and reaps it.
void stop_program(pid_t pid);

}  // namespace quillan::test
