#include "platform/posix/sound/clock_timeline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

namespace {

constexpr int64_t kMs = 1000000;

TEST(ClockTimelineTest, DeadlinesFollowTheNominalLengths) {
  struct Step {
    int64_t now_ns;       // when the wait starts
    uint32_t ms;
    int64_t deadline_ns;  // where it must end
  };
  const int64_t t = 1000 * kMs;
  const Step steps[] = {
      {t, 100, t + 100 * kMs},                       // the first wait starts the timeline
      {t + 100 * kMs + 50000, 10, t + 110 * kMs},    // parsing and waking late are taken out
      {t + 110 * kMs + kClockResyncNs, 10, t + 120 * kMs},  // as late as still counts as on time
      {t + 119 * kMs, 5, t + 125 * kMs},             // early (never happens, but harmless)
      {t + 500 * kMs, 10, t + 510 * kMs},            // far behind: start again from now
      {t + 510 * kMs, 65535, t + 510 * kMs + 65535 * kMs},
  };
  ClockTimeline timeline;
  for (const Step& step : steps) {
    EXPECT_EQ(NextClockDeadline(&timeline, step.now_ns, step.ms), step.deadline_ns) << step.now_ns;
  }
}

TEST(ClockTimelineTest, ManyShortLinesDoNotAccumulateLateness) {
  ClockTimeline timeline;
  int64_t now = 0;
  int64_t deadline = 0;
  for (int line = 0; line < 1000; ++line) {
    deadline = NextClockDeadline(&timeline, now, 10);
    now = deadline + 150000;  // every wake-up 0.15 ms late
  }
  EXPECT_EQ(deadline, 1000 * 10 * kMs);
}

volatile sig_atomic_t ticks = 0;
void CountTick(int) { ticks = ticks + 1; }

TEST(ClockTimelineTest, SleepIsNotCutShortBySignals) {
  struct sigaction action = {};
  action.sa_handler = &CountTick;
  sigemptyset(&action.sa_mask);
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval every_ms = {{0, 1000}, {0, 1000}};
  itimerval stop = {};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);

  int64_t deadline = MonotonicNowNs() + 60 * kMs;
  SleepUntilNs(deadline);
  int64_t woke = MonotonicNowNs();

  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(woke, deadline);
  EXPECT_GT(ticks, 5) << "the signals did arrive during the sleep";
}

TEST(ClockTimelineTest, PastDeadlinesReturnAtOnce) {
  int64_t before = MonotonicNowNs();
  SleepUntilNs(before - 1000 * kMs);
  SleepUntilNs(-5);
  EXPECT_LT(MonotonicNowNs() - before, 50 * kMs);
}

}  // namespace
