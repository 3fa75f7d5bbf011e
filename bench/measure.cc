/*
 * Forks a program with its standard streams on /dev/null, then polls until it ends or its time
 * runs out. Wall time comes from the monotonic clock, CPU time and memory from the usage that
 * wait4 hands over on reaping the child. A failed fork or a timeout returns the defaults of Run,
 * ok false.
 */
#include "bench/measure.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/pty/child_vectors.h"

namespace bench {

double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

Run Measure(const std::vector<std::string>& args, const std::vector<std::string>& env, double timeout_s) {
  // Built before the fork, so the child has nothing to allocate before execve.
  pty::ChildVectors vectors(args, env);
  Run run;
  double start = NowSeconds();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    setsid();
    execve(vectors.argv()[0], vectors.argv(), vectors.envp());
    // Reached only when execve fails; the nonzero status then leaves ok false.
    _exit(127);
  }
  if (pid < 0) return run;
  for (;;) {
    int status = 0;
    rusage usage;
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run.wall = NowSeconds() - start;
      run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                usage.ru_stime.tv_usec / 1e6;
      run.max_rss_kb = usage.ru_maxrss;
      run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      return run;
    }
    if (NowSeconds() - start > timeout_s) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so that no zombie stays behind.
      waitpid(pid, nullptr, 0);
      return run;
    }
    // Short naps: the start-up runs last about a millisecond.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value; of four, takes index 2, the upper middle.
  return values[values.size() / 2];
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace bench
