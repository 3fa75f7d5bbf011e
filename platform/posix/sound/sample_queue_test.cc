#include "platform/posix/sound/sample_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/pc/pit_tone.h"
#include "platform/pc/sample_clock.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr int16_t kLevel = 8192;

struct Line {
  uint16_t hz;  // 0: a WAIT line
  uint32_t ms;
};

// The tune as it should sound: every line rendered straight after the
// previous one, each tone from its own first phase.
std::vector<int16_t> IdealTimeline(const std::vector<Line>& lines) {
  std::vector<int16_t> out;
  SampleClock clock;
  clock.rate = kRate;
  for (const Line& line : lines) {
    PitTone tone;
    StartPitTone(&tone, PitDivisor(line.hz));
    std::vector<int16_t> part(AdvanceSampleClock(&clock, line.ms));
    RenderPitTone(&tone, kRate, kLevel, part.data(), static_cast<uint32_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// A sound output that takes `buffer` samples at each callback and keeps
// what it played.
struct Device {
  Device(SampleQueue* played, uint32_t samples) : queue(played), buffer(samples) {}

  SampleQueue* queue;
  uint32_t buffer;
  std::vector<int16_t> heard;
  int callbacks = 0;

  void Callback() {
    std::vector<int16_t> out(buffer, 12345);
    TakeFromQueue(queue, out.data(), buffer);
    heard.insert(heard.end(), out.begin(), out.end());
    ++callbacks;
  }
};

// Plays lines the way the speaker does: each line's samples go into the
// queue within the lead; whenever the queue is that full, the output
// takes a buffer. `between_lines` runs before each line (a late player,
// an early callback).
struct Player {
  Player(SampleQueue* played, Device* output, uint64_t samples) : queue(played), device(output), lead(samples) {}

  SampleQueue* queue;
  Device* device;
  uint64_t lead;
  SampleClock clock{kRate, 0};
  PitTone tone;
  uint64_t most_queued = 0;
  std::function<void(size_t)> between_lines = [](size_t) {};

  static bool Wait(void* context) {
    Player* player = static_cast<Player*>(context);
    player->most_queued = std::max(player->most_queued, QueuedSamples(*player->queue));
    player->device->Callback();
    return true;
  }

  void Play(const std::vector<Line>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      between_lines(i);
      if (lines[i].hz != 0) StartPitTone(&tone, PitDivisor(lines[i].hz));
      uint64_t count = AdvanceSampleClock(&clock, lines[i].ms);
      ASSERT_TRUE(QueueWithinLead(queue, &tone, kRate, kLevel, count, lead, &Wait, this));
      StartPitTone(&tone, 0);
    }
  }

  void Drain() {
    queue->draining.store(true);
    while (QueuedSamples(*queue) > 0) device->Callback();
    device->Callback();
  }
};

// `heard` holds the ideal timeline whole and in place: silence, then
// every sample of it, then silence.
void ExpectHeardWhole(const std::vector<int16_t>& heard, const std::vector<int16_t>& ideal) {
  size_t start = 0;
  while (start < heard.size() && heard[start] == 0) ++start;
  ASSERT_LE(start + ideal.size(), heard.size()) << "the tune was cut short";
  for (size_t i = 0; i < ideal.size(); ++i) {
    ASSERT_EQ(heard[start + i], ideal[i]) << "sample " << i << " of the tune";
  }
  for (size_t i = start + ideal.size(); i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], 0) << "sound after the tune at " << i;
  }
}

const std::vector<Line> kTune = {
    {440, 250}, {0, 100},  {880, 100}, {1000, 50}, {0, 10}, {1000, 50}, {262, 1},
    {262, 1},   {0, 3},    {19, 40},   {65535, 20}, {440, 5}, {440, 5}, {0, 700},
    {523, 1300}, {0, 1},   {659, 7},
};

TEST(SampleQueueTest, PlaysTheTimelineSampleForSample) {
  for (uint32_t buffer : {64u, 441u, 512u, 1024u, 4096u}) {
    auto queue = std::make_unique<SampleQueue>();
    Device device(queue.get(), buffer);
    Player player(queue.get(), &device, 3ull * buffer);
    player.Play(kTune);
    player.Drain();
    SCOPED_TRACE(testing::Message() << "buffer " << buffer);
    ExpectHeardWhole(device.heard, IdealTimeline(kTune));
    EXPECT_LE(player.most_queued, player.lead);
  }
}

TEST(SampleQueueTest, EarlyCallbackWaitsOnePeriodForTheRest) {
  // The output asks for its first buffer while the player has only just
  // queued the first short tone: that remainder waits one period instead
  // of being played with a hole after it.
  auto queue = std::make_unique<SampleQueue>();
  Device device(queue.get(), 512);
  Player player(queue.get(), &device, 1536);
  player.between_lines = [&](size_t line) {
    if (line == 1) device.Callback();
  };
  const std::vector<Line> tune = {{440, 5}, {660, 5}, {880, 50}, {0, 20}, {440, 30}};
  player.Play(tune);
  player.Drain();
  EXPECT_EQ(std::vector<int16_t>(device.heard.begin(), device.heard.begin() + 512), std::vector<int16_t>(512, 0));
  ExpectHeardWhole(device.heard, IdealTimeline(tune));
}

TEST(SampleQueueTest, ShortRemainderIsPlayedAfterOnePeriodOrAtOnceWhenDraining) {
  auto queue = std::make_unique<SampleQueue>();
  PitTone tone;
  StartPitTone(&tone, PitDivisor(440));
  RenderIntoQueue(queue.get(), &tone, kRate, kLevel, 100);
  Device device(queue.get(), 512);
  device.Callback();
  EXPECT_EQ(QueuedSamples(*queue), 100u) << "held for one period";
  device.Callback();
  EXPECT_EQ(QueuedSamples(*queue), 0u) << "then played";
  EXPECT_EQ(device.heard[512], kLevel);
  EXPECT_EQ(device.heard[512 + 100], 0);

  RenderIntoQueue(queue.get(), &tone, kRate, kLevel, 100);
  queue->draining.store(true);
  device.Callback();
  EXPECT_EQ(QueuedSamples(*queue), 0u) << "nothing more comes while draining";
}

TEST(SampleQueueTest, PlayerFallingBehindResyncsWithoutCuttingTones) {
  // After line 2 the player stalls (a tune arriving slowly through a
  // pipe) for ten buffers: the output plays what it has, then silence;
  // the next tone starts when it arrives and is heard whole.
  auto queue = std::make_unique<SampleQueue>();
  Device device(queue.get(), 512);
  Player player(queue.get(), &device, 1536);
  player.between_lines = [&](size_t line) {
    if (line == 2)
      for (int i = 0; i < 10; ++i) device.Callback();
  };
  const std::vector<Line> first = {{440, 100}, {660, 30}};
  const std::vector<Line> second = {{880, 200}, {0, 10}, {440, 20}};
  std::vector<Line> tune = first;
  tune.insert(tune.end(), second.begin(), second.end());
  player.Play(tune);
  player.Drain();

  std::vector<int16_t> ideal_first = IdealTimeline(first), ideal_second = IdealTimeline(second);
  size_t start = 0;
  while (device.heard[start] == 0) ++start;
  std::vector<int16_t> head(device.heard.begin() + start, device.heard.begin() + start + ideal_first.size());
  EXPECT_EQ(head, ideal_first);
  size_t gap_end = start + ideal_first.size();
  while (gap_end < device.heard.size() && device.heard[gap_end] == 0) ++gap_end;
  EXPECT_GE(gap_end - (start + ideal_first.size()), 3u * 512) << "the stall shows as silence";
  std::vector<int16_t> tail(device.heard.begin() + gap_end, device.heard.end());
  ExpectHeardWhole(tail, ideal_second);
}

TEST(SampleQueueTest, GivesUpWhenTheOutputStalls) {
  auto queue = std::make_unique<SampleQueue>();
  PitTone tone;
  StartPitTone(&tone, PitDivisor(440));
  int waits = 0;
  auto stalled = [](void* context) {
    ++*static_cast<int*>(context);
    return false;
  };
  EXPECT_FALSE(QueueWithinLead(queue.get(), &tone, kRate, kLevel, 48000, 1536, stalled, &waits));
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(QueuedSamples(*queue), 1536u);
  EXPECT_TRUE(QueueWithinLead(queue.get(), &tone, kRate, kLevel, 0, 1536, stalled, &waits));
  EXPECT_EQ(waits, 1) << "nothing to queue, nothing to wait for";
}

TEST(SampleQueueTest, MutedSamplesPlayAsSilenceUntilTheNextTone) {
  auto queue = std::make_unique<SampleQueue>();
  PitTone tone;
  StartPitTone(&tone, PitDivisor(440));
  RenderIntoQueue(queue.get(), &tone, kRate, kLevel, 1024);
  Device device(queue.get(), 256);
  device.Callback();
  MuteQueue(queue.get());  // as a signal handler does
  device.Callback();
  EXPECT_EQ(std::vector<int16_t>(device.heard.begin() + 256, device.heard.end()), std::vector<int16_t>(256, 0));

  UnmuteQueue(queue.get());
  StartPitTone(&tone, PitDivisor(880));
  RenderIntoQueue(queue.get(), &tone, kRate, kLevel, 512);
  for (int i = 0; i < 4; ++i) device.Callback();
  std::vector<int16_t> rest_of_old(device.heard.begin() + 512, device.heard.begin() + 1024);
  EXPECT_EQ(rest_of_old, std::vector<int16_t>(512, 0)) << "the silenced tone stays silent";
  std::vector<int16_t> next(device.heard.begin() + 1024, device.heard.begin() + 1536);
  PitTone fresh;
  StartPitTone(&fresh, PitDivisor(880));
  std::vector<int16_t> expected(512);
  RenderPitTone(&fresh, kRate, kLevel, expected.data(), 512);
  EXPECT_EQ(next, expected) << "the next tone is heard from its first sample";
  EXPECT_EQ(QueuedSamples(*queue), 0u);
}

TEST(SampleQueueTest, WrapsAroundTheRing) {
  // Far more samples than the ring holds, in pieces that do not divide it.
  auto queue = std::make_unique<SampleQueue>();
  Device device(queue.get(), 1000);
  Player player(queue.get(), &device, 3000);
  const std::vector<Line> tune = {{440, 3000}, {0, 7}, {1000, 2500}};
  player.Play(tune);
  player.Drain();
  ExpectHeardWhole(device.heard, IdealTimeline(tune));
}

}  // namespace
