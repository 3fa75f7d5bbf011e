// The CPU time that another, running process has spent so far.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

// User plus system seconds of all the threads of `pid` together, to the
// nanosecond: from the scheduler's account of each thread
// (/proc/PID/task/TID/schedstat), which /proc/PID/stat rounds to clock
// ticks of 10 ms, a few of them over a run of a quiet server; from
// /proc/PID/stat where that account is missing. Negative when the
// process is gone.
double ProcessCpuSeconds(pid_t pid);

// The same for several processes, summed; negative when one is gone.
double ProcessesCpuSeconds(const std::vector<pid_t>& pids);

}  // namespace bench
