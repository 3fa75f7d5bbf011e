#include "bench/process_cpu.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace {

// utime and stime of /proc/PID/stat, fields 14 and 15, counted after the
// command's closing parenthesis (the command may hold spaces).
double StatSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // From the state, field 3, up to stime, field 15.
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double ProcessCpuSeconds(pid_t pid) {
  std::error_code failed;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", failed);
  if (failed) return -1;
  double seconds = 0;
  for (const auto& task : tasks) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (!(in >> ns)) return StatSeconds(pid);
    seconds += static_cast<double>(ns) / 1e9;
  }
  return seconds;
}

double ProcessesCpuSeconds(const std::vector<pid_t>& pids) {
  double sum = 0;
  for (pid_t pid : pids) {
    double seconds = ProcessCpuSeconds(pid);
    if (seconds < 0) return -1;
    sum += seconds;
  }
  return sum;
}

}  // namespace bench
