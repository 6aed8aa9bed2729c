/*
 * Starts child programs in two ways: run to completion with input and captured output, or left
 * running until stopped by pid. Both look the program up in PATH and pass on the current
 * environment. A pid from start_program should end up in stop_program, which also reaps it.
 */
#include "peers/https/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace quillan::test {

namespace {

// The result borrows argv's strings and ends with the null that exec needs, so argv must outlive
// it.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input) {
  ProgramRun run;
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends; a stray write end there
  // would hold back end of file.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return run;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  auto args = c_args(argv);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc == 0) {
    // Inputs are small: a password line, well under the pipe's capacity.
    (void)!::write(in_pipe[1], input.data(), input.size());
  }
  ::close(in_pipe[1]);
  char buffer[4096];
  // Output is drained before waiting, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  if (rc != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal leaves the exit code at its initial value.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

pid_t start_program(const std::vector<std::string>& argv) {
  auto args = c_args(argv);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

void stop_program(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int status = 0;
  // Zero means still running; after two seconds the child is killed and reaped.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quillan::test
