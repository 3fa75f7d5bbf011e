// A recording followed while it is made, so that a test can act at a
// moment of the sound (a key 25 ms before a tone is heard to end) and
// compare a line's appearance with the sound's end.
//
// Samples arrive in batches (the recorder's fragments, the disk writer's
// file buffer). The last sample of a batch was heard just before the
// batch arrived, the ones before it a sample period earlier each; of all
// batches near a sample, the one that arrived soonest after it tells best
// when it was heard.
#pragma once

#include <stdint.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sound {

using Clock = std::chrono::steady_clock;

class LiveRecording {
 public:
  // Reads raw s16 mono samples at `rate` from `path`: a FIFO that a
  // recorder writes (opened here before the recorder starts), or a file
  // that another process creates and grows.
  LiveRecording(std::string path, uint32_t rate);
  ~LiveRecording();
  LiveRecording(const LiveRecording&) = delete;
  LiveRecording& operator=(const LiveRecording&) = delete;

  // Makes the FIFO at `path` and opens it, so that a recorder can open it
  // for writing; false on failure. For a file, nothing to do.
  bool OpenFifo();
  // Reads the FIFO no faster than the sound plays, as a sound card takes
  // its samples, with room in it for `bytes` (rounded up by the system):
  // a sink that writes into it is then that far ahead of the listener.
  // Before Start; false when the FIFO cannot be given that room.
  bool Pace(int bytes);
  void Start();
  void Stop();

  // Waits until a loud sample (above an eighth of full scale) at or after
  // `from` has arrived; its index, or -1 at the deadline.
  int64_t WaitForSound(int64_t from, std::chrono::milliseconds timeout);
  // Waits until `count` samples have arrived; false at the deadline.
  bool WaitForSamples(int64_t count, std::chrono::milliseconds timeout);

  // When sample `index` was heard, from the batches that have arrived
  // (it must have arrived).
  Clock::time_point HeardAt(int64_t index) const;

  // When sample `index`, which may not have arrived yet, will be heard:
  // on from a recent sample at the rate at which the output's clock has
  // been running over the last 400 ms (SDL's disk writer runs a few
  // percent fast), which must have been all one stream.
  Clock::time_point PredictHeardAt(int64_t index) const;

  std::vector<int16_t> Samples() const;

 private:
  struct Batch {
    int64_t end;  // samples so far, this batch included
    Clock::time_point arrived;
  };
  void Run();
  Clock::time_point HeardAtLocked(int64_t index) const;

  std::string path_;
  uint32_t rate_;
  bool fifo_ = false;
  bool paced_ = false;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  std::vector<Batch> batches_;
  uint8_t odd_byte_ = 0;
  bool has_odd_byte_ = false;
};

// Keeps every core of the machine busy with loops at normal priority
// while it lives.
class BusyCores {
 public:
  BusyCores();
  ~BusyCores();
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace sound
