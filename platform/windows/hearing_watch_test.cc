#include "platform/windows/hearing_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kMs = 1000000;
constexpr uint32_t kRate = 48000;
constexpr uint64_t kFramesPerMs = kRate / 1000;
constexpr int64_t kStall = 500 * kMs;

// One look at the stream during a wait that began at 0 for 1000 frames
// written, of which at most 0 may be left.
struct Look {
  int64_t now_ms;
  uint64_t heard;
  Hearing expected;
  int64_t wake_ms;  // when waiting
};

struct WatchCase {
  const char* name;
  int64_t sound_ms;  // the sound the wait is for, from 0
  std::vector<Look> looks;
};
void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.name; }

class HearingWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(HearingWatchTest, FollowsTheListenerAndGivesUpInTime) {
  const WatchCase& c = GetParam();
  const uint64_t written = static_cast<uint64_t>(c.sound_ms) * kFramesPerMs;
  HearingWatch watch = StartHearingWatch(0, HearingBound(0, c.sound_ms * kMs, kStall), kStall);
  for (const Look& look : c.looks) {
    int64_t wake = -1;
    Hearing got = LookAtHearing(&watch, look.now_ms * kMs, look.heard, written, 0, kRate, &wake);
    EXPECT_EQ(got, look.expected) << "at " << look.now_ms << " ms, heard " << look.heard;
    if (got == Hearing::kWaiting && look.expected == Hearing::kWaiting) {
      EXPECT_EQ(wake, look.wake_ms * kMs) << "at " << look.now_ms << " ms";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HearingWatchTest,
    ::testing::Values(
        // The listener keeps up: each look sleeps until the rest is heard.
        WatchCase{"InStep",
                  100,
                  {{0, 0, Hearing::kWaiting, 100},
                   {60, 60 * kFramesPerMs, Hearing::kWaiting, 100},
                   {100, 100 * kFramesPerMs, Hearing::kThere, 0}}},
        // A place past what was written (a stream padded with silence)
        // counts as everything heard.
        WatchCase{"PastTheEnd", 100, {{10, 200 * kFramesPerMs, Hearing::kThere, 0}}},
        // The stream starts late: no progress yet, but within the window.
        WatchCase{"LateStart",
                  100,
                  {{0, 0, Hearing::kWaiting, 100},
                   {400, 0, Hearing::kWaiting, 500},
                   {480, 10 * kFramesPerMs, Hearing::kWaiting, 570},
                   {600, 100 * kFramesPerMs, Hearing::kThere, 0}}},
        // The place stands still for longer than the window.
        WatchCase{"Stopped",
                  1000,
                  {{0, 0, Hearing::kWaiting, 1000},
                   {200, 200 * kFramesPerMs, Hearing::kWaiting, 1000},
                   {600, 200 * kFramesPerMs, Hearing::kWaiting, 1400},
                   {701, 200 * kFramesPerMs, Hearing::kStalled, 0}}},
        // The place creeps on, a frame now and then: never still for a
        // window, yet it never gets there. The bound ends the wait, and
        // no sleep reaches past it.
        WatchCase{"Creeping",
                  100,
                  {{0, 0, Hearing::kWaiting, 100},
                   {300, 90 * kFramesPerMs, Hearing::kWaiting, 310},
                   {595, 90 * kFramesPerMs + 1, Hearing::kWaiting, 600},
                   {599, 90 * kFramesPerMs + 2, Hearing::kWaiting, 600},
                   {600, 90 * kFramesPerMs + 3, Hearing::kStalled, 0}}},
        // A long line's bound is its own length plus the window.
        WatchCase{"LongLine",
                  60000,
                  {{59000, 59000 * kFramesPerMs, Hearing::kWaiting, 60000},
                   {60499, 59990 * kFramesPerMs, Hearing::kWaiting, 60500},
                   {60500, 59990 * kFramesPerMs + 1, Hearing::kStalled, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HearingWatchTest, TheTargetIsWhatMayBeLeft) {
  HearingWatch watch = StartHearingWatch(0, HearingBound(0, 100 * kMs, kStall), kStall);
  const uint64_t written = 100 * kFramesPerMs, target = 15 * kFramesPerMs;
  int64_t wake = -1;
  ASSERT_EQ(LookAtHearing(&watch, 0, 0, written, target, kRate, &wake), Hearing::kWaiting);
  EXPECT_EQ(wake, 85 * kMs);
  EXPECT_EQ(LookAtHearing(&watch, 84 * kMs, written - target - 1, written, target, kRate, &wake), Hearing::kWaiting);
  EXPECT_EQ(LookAtHearing(&watch, 85 * kMs, written - target, written, target, kRate, &wake), Hearing::kThere);
}

TEST(HearingWatchTest, ABufferThatNeverMakesRoomIsGivenUpAtTheBound) {
  HearingWatch watch = StartHearingWatch(1000 * kMs, HearingBound(1000 * kMs, 30 * kMs, kStall), kStall);
  EXPECT_TRUE(WithinHearingBound(watch, 1000 * kMs));
  EXPECT_TRUE(WithinHearingBound(watch, 1529 * kMs));
  EXPECT_FALSE(WithinHearingBound(watch, 1530 * kMs));
}

}  // namespace
