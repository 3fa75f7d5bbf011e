// Random signals at random moments on the real binary, each trial in a
// pseudo-terminal of its own under a job shell that, unlike bash, never
// repairs the terminal after a job. After every trial the terminal's
// settings must be exactly those from before, the exit status the one
// that the signal calls for, and no process of the run may be left.
//
// Seeded: ZUNDR_CAMPAIGN_SEED repeats a campaign (the seed is printed with
// every failure), ZUNDR_CAMPAIGN_TRIALS sets the number of trials. On a
// slow machine (a sanitized build under load) the campaign stops starting
// trials after kBudget, so that it stays within its time.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

enum class Act { kSend, kTypeQuit, kTypeQuitTwice, kStopAndContinue, kStopHardThenEndInBackground };

struct SignalKind {
  const char* name;
  Act act;
  int signal;  // for kSend
  // The ends the trial may come to. A signal that comes before the
  // program has set up its handlers (the first fraction of a millisecond)
  // has its default action; nothing is touched by then.
  std::vector<ExitStatus> ends;
  bool then_key;  // the tune goes on: a typed key ends it with the abort report
};

std::vector<SignalKind> Kinds() {
  return {
      {"SIGINT", Act::kSend, SIGINT, {ExitStatus::Code(255), ExitStatus::Signal(SIGINT)}, false},
      {"SIGQUIT", Act::kSend, SIGQUIT, {ExitStatus::Code(255), ExitStatus::Signal(SIGQUIT)}, false},
      {"SIGTERM", Act::kSend, SIGTERM, {ExitStatus::Signal(SIGTERM)}, false},
      {"SIGHUP", Act::kSend, SIGHUP, {ExitStatus::Signal(SIGHUP)}, false},
      {"SIGUSR1", Act::kSend, SIGUSR1, {ExitStatus::Signal(SIGUSR1)}, false},
      {"SIGALRM", Act::kSend, SIGALRM, {ExitStatus::Signal(SIGALRM)}, false},
      {"SIGWINCH", Act::kSend, SIGWINCH, {ExitStatus::Code(0)}, true},
      {"SIGTSTP+SIGCONT", Act::kStopAndContinue, SIGTSTP, {ExitStatus::Code(0)}, true},
      {"signal 32", Act::kSend, 32, {ExitStatus::Signal(32)}, false},
      // The C library drops a 33 from outside in the few microseconds of
      // the start-up between its handler and the program's (the
      // program's first thread); the tune then plays to its end.
      {"signal 33", Act::kSend, 33, {ExitStatus::Signal(33), ExitStatus::Code(0)}, false},
      // Stopped where no handler sees it, continued with bg, ended there.
      {"SIGSTOP+bg+SIGTERM", Act::kStopHardThenEndInBackground, SIGTERM, {ExitStatus::Signal(SIGTERM)}, false},
      {"Ctrl-\\ typed", Act::kTypeQuit, 0, {ExitStatus::Code(255), ExitStatus::Signal(SIGQUIT)}, false},
      {"Ctrl-\\ typed twice", Act::kTypeQuitTwice, 0, {ExitStatus::Code(255), ExitStatus::Signal(SIGQUIT)}, false},
  };
}

uint64_t CampaignSeed() {
  if (const char* text = std::getenv("ZUNDR_CAMPAIGN_SEED")) return std::strtoull(text, nullptr, 10);
  return std::random_device{}();
}

int CampaignTrials() {
  if (const char* text = std::getenv("ZUNDR_CAMPAIGN_TRIALS")) return std::atoi(text);
  return 300;
}

// The moment of the signal: a third in the first milliseconds (start-up,
// set-up, the banner), a third while the first lines are read and
// played, a third well into the tune.
std::chrono::microseconds PickMoment(std::mt19937_64& random) {
  int range = static_cast<int>(random() % 3);
  int limit_us = range == 0 ? 3000 : range == 1 ? 30000 : 200000;
  return std::chrono::microseconds(random() % limit_us);
}

constexpr std::chrono::seconds kBudget{40};

bool ProcessGroupGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

class SignalCampaignTest : public ZundrTest {};

TEST_F(SignalCampaignTest, RandomSignalsAtRandomMoments) {
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT before the set-up would dump one
  // Thirty-millisecond tones, a key check after each, for three seconds:
  // longer than any trial needs to reach its signal.
  std::string tune;
  for (int i = 0; i < 100; ++i) tune += "TONE 440 3\r\n";
  WriteFile("t.tun", tune);

  const uint64_t seed = CampaignSeed();
  const int trials = CampaignTrials();
  std::mt19937_64 random(seed);
  const std::vector<SignalKind> kinds = Kinds();
  SCOPED_TRACE("campaign seed " + std::to_string(seed) + " (ZUNDR_CAMPAIGN_SEED=" + std::to_string(seed) +
               " repeats it)");
  const auto started = std::chrono::steady_clock::now();
  int failures = 0;
  int ran = 0;
  for (int trial = 0; trial < trials && failures < 3 && std::chrono::steady_clock::now() - started < kBudget;
       ++trial, ++ran) {
    const SignalKind& kind = kinds[random() % kinds.size()];
    const std::chrono::microseconds moment = PickMoment(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + kind.name + " after " + std::to_string(moment.count()) +
                 " us");
    SessionOptions options = Options({"t.tun"});
    options.job = Job::kForeground;
    PtySession session(options);
    Start(session);
    std::this_thread::sleep_for(moment);
    switch (kind.act) {
      case Act::kSend:
        session.Signal(kind.signal);
        break;
      case Act::kTypeQuit:
        session.Type("\x1c");
        break;
      case Act::kTypeQuitTwice:
        session.Type("\x1c\x1c");
        break;
      case Act::kStopAndContinue:
        session.Signal(SIGTSTP);
        EXPECT_TRUE(session.WaitForStop(kShowTimeout)) << "SIGTSTP did not stop the program";
        session.Continue(true);
        break;
      case Act::kStopHardThenEndInBackground:
        session.Signal(SIGSTOP);
        EXPECT_TRUE(session.WaitForStop(kShowTimeout)) << "SIGSTOP did not stop the program";
        session.Continue(false);
        std::this_thread::sleep_for(moment);
        session.Signal(kind.signal);
        break;
    }
    if (kind.then_key) session.Type("x");
    ExitStatus end = session.Wait(kEndTimeout);
    bool expected = false;
    for (const ExitStatus& allowed : kind.ends) expected = expected || end == allowed;
    EXPECT_TRUE(expected) << "ended as " << Describe(end) << "\n" << Visible(session.TerminalOutput());
    EXPECT_EQ(DescribeSettings(session.SettingsAfter()), DescribeSettings(session.SettingsBefore()))
        << "the terminal was not put back";
    EXPECT_TRUE(ProcessGroupGone(session.pid())) << "a process of the run is left";
    if (::testing::Test::HasFailure()) ++failures;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::printf("signal campaign: %d trials in %lld ms, seed %llu\n", ran, static_cast<long long>(took.count()),
              static_cast<unsigned long long>(seed));
}

}  // namespace
}  // namespace e2e
