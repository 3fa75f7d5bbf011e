// Runs of a program for the benchmark: its wall time, CPU time and
// largest resident size, and the median of a few figures.
#pragma once

#include <string>
#include <vector>

namespace bench {

double NowSeconds();

struct Run {
  bool ok = false;
  double wall = 0;     // seconds, from the fork to the end
  double cpu = 0;      // user + system seconds
  long max_rss_kb = 0;
};

// Runs `args` in a session of its own, without a terminal (so that its
// messages go to standard error, here /dev/null), with `env` applied over
// the environment. Killed after `timeout_s`.
Run Measure(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            double timeout_s = 600);

double Median(std::vector<double> values);

void WriteText(const std::string& path, const std::string& text);

}  // namespace bench
