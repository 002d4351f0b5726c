// One measured run in a child process of its own, so that the peak memory taken is that run's
// alone: the child fills a report, sends it back through a pipe and ends; the parent waits for it
// and takes its wall time and peak resident memory (ru_maxrss).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <type_traits>

namespace bench {

inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How a child run ended.
struct ChildEnd {
  double wall = 0;    // the child's whole life, start-up included
  long peak_kib = 0;  // its peak resident memory
  double cpu = 0;     // its processor time, user and system, all its threads
  bool ok = false;    // it exited with 0 and, where one was awaited, its report came back
  std::string why;    // otherwise how it ended: "ended by signal N", "exit code N" or "no report"
};

// Waits for the child started at `start` (now_seconds) and takes its peak memory.
inline ChildEnd wait_for_child(pid_t pid, double start, bool got_report) {
  ChildEnd end;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  end.wall = now_seconds() - start;
  end.peak_kib = usage.ru_maxrss;
  end.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  end.ok = got_report && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (end.ok) return end;
  if (WIFSIGNALED(status))
    end.why = "ended by signal " + std::to_string(WTERMSIG(status));
  else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    end.why = "exit code " + std::to_string(WEXITSTATUS(status));
  else
    end.why = "no report";
  return end;
}

// Runs `work(report)` in a child process, its address space limited to `limit_mib` MiB first when
// that is above 0, and brings the report it filled back into `report`.
template <class Report, class Work>
ChildEnd run_in_child(Report& report, Work work, long limit_mib = 0) {
  static_assert(std::is_trivially_copyable_v<Report>, "the report crosses a pipe as bytes");
  int fds[2];
  if (pipe(fds) != 0) {
    ChildEnd end;
    end.why = "no pipe";
    return end;
  }
  std::fflush(nullptr);
  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    ChildEnd end;
    end.why = "no child";
    return end;
  }
  if (pid == 0) {
    close(fds[0]);
    if (limit_mib > 0) {
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(limit_mib) << 20;
      setrlimit(RLIMIT_AS, &limit);
    }
    static Report filled{};
    work(filled);
    if (write(fds[1], &filled, sizeof filled) != static_cast<ssize_t>(sizeof filled)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  const bool got = read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  close(fds[0]);
  return wait_for_child(pid, start, got);
}

}  // namespace bench
