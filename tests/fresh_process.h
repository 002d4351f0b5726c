// One test of the running test program run again in a fresh process: for work that must start
// from a process's first state (an address-space limit measured from what the process holds),
// whatever the tests before it left in this one (free heap, the arenas of their threads). And the
// stack made ready for such a limit.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// Starts this test program again with a filter naming `test` and `spec` in the environment
// variable `variable`, its standard output quieted, and waits for it. Gives its wait status, or
// -1 when it could not be started. Everything the child needs is made before the fork, so that
// the child only starts the program.
inline int run_in_fresh_process(const std::string& test, const std::string& variable, const std::string& spec) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, variable.c_str(), variable.size()) != 0 || (*e)[variable.size()] != '=') env.push_back(*e);
  env.push_back(variable + "=" + spec);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string name = "tests", filter = "--gtest_filter=" + test;
  char* argv[] = {name.data(), filter.data(), nullptr};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// Maps `bytes` of the calling thread's stack below this call, to be done before an address-space
// limit is set: a stack that needs to grow past the limit ends the process with SIGSEGV, whatever
// the work under the limit does, and how deep it must grow depends on where the stack began (the
// size of the program's arguments and environment).
[[gnu::noinline]] inline void map_stack(std::size_t bytes = std::size_t{1} << 20) {
  volatile char* const below = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t at = bytes; at >= 4096; at -= 4096) below[at - 1] = 0;  // downwards, a page at a time
}

}  // namespace test_support
