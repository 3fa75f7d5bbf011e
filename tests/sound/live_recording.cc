#include "tests/sound/live_recording.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace sound {

namespace {
constexpr int16_t kLoud = 32767 / 8;
}

LiveRecording::LiveRecording(std::string path, uint32_t rate) : path_(std::move(path)), rate_(rate) {}

LiveRecording::~LiveRecording() {
  Stop();
  if (fd_ >= 0) close(fd_);
}

bool LiveRecording::OpenFifo() {
  fifo_ = true;
  if (mkfifo(path_.c_str(), 0600) != 0) return false;
  fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd_ >= 0;
}

bool LiveRecording::Pace(int bytes) {
  paced_ = true;
  return fd_ >= 0 && fcntl(fd_, F_SETPIPE_SZ, bytes) >= bytes;
}

void LiveRecording::Start() { thread_ = std::thread([this] { Run(); }); }

void LiveRecording::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void LiveRecording::Run() {
  uint8_t buffer[65536];
  // Paced: what the sound has played since the last read may be taken,
  // never more than 10 ms of it at once, so no backlog builds up while
  // nothing is written.
  const double bytes_per_ns = rate_ * 2 / 1e9;
  const double most = rate_ * 2 / 100.0;
  double may_take = 0;
  Clock::time_point paced_at = Clock::now();
  while (!stop_) {
    if (fd_ < 0) {
      // The file appears when the player opens its output.
      fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) {
        usleep(500);
        continue;
      }
    }
    if (fifo_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 5) <= 0) continue;
    }
    size_t want = sizeof buffer;
    if (paced_) {
      usleep(1000);
      Clock::time_point at = Clock::now();
      may_take += std::chrono::duration<double, std::nano>(at - paced_at).count() * bytes_per_ns;
      if (may_take > most) may_take = most;
      paced_at = at;
      want = static_cast<size_t>(may_take) & ~static_cast<size_t>(1);
      if (want == 0) continue;
    }
    ssize_t got = read(fd_, buffer, want);
    Clock::time_point now = Clock::now();
    if (paced_ && got > 0) may_take -= static_cast<double>(got);
    if (got <= 0) {
      if (got < 0 && errno != EAGAIN && errno != EINTR) break;
      // A file at its end, or a FIFO without a writer yet.
      usleep(500);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ssize_t at = 0;
    if (has_odd_byte_) {
      samples_.push_back(static_cast<int16_t>(odd_byte_ | (buffer[0] << 8)));
      has_odd_byte_ = false;
      at = 1;
    }
    for (; at + 1 < got; at += 2) samples_.push_back(static_cast<int16_t>(buffer[at] | (buffer[at + 1] << 8)));
    if (at < got) {
      odd_byte_ = buffer[at];
      has_odd_byte_ = true;
    }
    batches_.push_back({static_cast<int64_t>(samples_.size()), now});
  }
}

int64_t LiveRecording::WaitForSound(int64_t from, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  int64_t looked = from;
  while (Clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (; looked < static_cast<int64_t>(samples_.size()); ++looked) {
        int16_t sample = samples_[static_cast<size_t>(looked)];
        if (sample > kLoud || sample < -kLoud) return looked;
      }
    }
    usleep(200);
  }
  return -1;
}

bool LiveRecording::WaitForSamples(int64_t count, std::chrono::milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (static_cast<int64_t>(samples_.size()) >= count) return true;
    }
    usleep(200);
  }
  return false;
}

Clock::time_point LiveRecording::HeardAt(int64_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return HeardAtLocked(index);
}

Clock::time_point LiveRecording::PredictHeardAt(int64_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (batches_.empty()) return Clock::time_point::max();
  // Anchored 50 ms back, where several batches tell when it was heard;
  // the output's pace from there and 400 ms before, where they told too.
  int64_t anchor = batches_.back().end - 1 - rate_ / 20;
  if (anchor < 0) anchor = 0;
  int64_t earlier = anchor - static_cast<int64_t>(rate_) * 4 / 10;
  double rate = rate_;
  if (earlier >= 0) {
    double span_s = std::chrono::duration<double>(HeardAtLocked(anchor) - HeardAtLocked(earlier)).count();
    if (span_s > 0) rate = (anchor - earlier) / span_s;
  }
  auto ahead = std::chrono::duration<double>((index - anchor) / rate);
  return HeardAtLocked(anchor) + std::chrono::duration_cast<Clock::duration>(ahead);
}

Clock::time_point LiveRecording::HeardAtLocked(int64_t index) const {
  Clock::time_point best = Clock::time_point::max();
  // Batches within 100 ms after the sample: further ones would carry the
  // difference between the output's clock and ours into the figure.
  for (const Batch& batch : batches_) {
    if (batch.end <= index) continue;
    if (batch.end - index > rate_ / 10 && best != Clock::time_point::max()) break;
    auto before = std::chrono::nanoseconds((batch.end - 1 - index) * 1000000000LL / rate_);
    Clock::time_point heard = batch.arrived - std::chrono::duration_cast<Clock::duration>(before);
    if (heard < best) best = heard;
  }
  return best;
}

std::vector<int16_t> LiveRecording::Samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

BusyCores::BusyCores() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < cores; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      // Ends with the test even if the test is killed: the parent's death
      // closes nothing here, so the loop checks its parent.
      pid_t parent = getppid();
      volatile unsigned long spin = 0;
      for (unsigned long n = 0;; ++n) {
        spin = spin + 1;
        if ((n & 0xFFFFF) == 0 && getppid() != parent) _exit(0);
      }
    }
    if (pid > 0) pids_.push_back(pid);
  }
}

BusyCores::~BusyCores() {
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace sound
