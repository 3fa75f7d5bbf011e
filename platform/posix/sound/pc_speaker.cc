/*
 * Finds an input device that can sound tones and drives it by writing pairs of input events to it.
 * The open functions end in Adopt, which silences the device and publishes its descriptor in
 * speaker_fd; tones, silence and close all go through that one atomic, and do nothing while it is
 * -1. Only one device is open at a time, and without the evdev header each open fails.
 */
#include "platform/posix/sound/pc_speaker.h"

#include <atomic>

#if __has_include(<linux/input.h>)
#define ZUNDR_HAVE_EVDEV 1
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Read by the signal handlers, hence atomic.
std::atomic<int> speaker_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");

#if ZUNDR_HAVE_EVDEV

// One sound event and the report that closes it, written in one piece.
struct ToneRecord {
  input_event events[2];
};

// The record is written out as raw bytes, so the timestamps and any padding are cleared first.
ToneRecord MakeRecord(uint16_t hz) {
  ToneRecord record;
  memset(&record, 0, sizeof record);
  record.events[0].type = EV_SND;
  record.events[0].code = SND_TONE;
  record.events[0].value = hz;
  record.events[1].type = EV_SYN;
  record.events[1].code = SYN_REPORT;
  return record;
}

// Built before any signal can need it, so the handler only writes.
const ToneRecord kSilence = MakeRecord(0);

// Only an interrupted write is tried again; other errors are dropped, so a tone may go unheard but
// the caller carries on.
void WriteRecord(int fd, const ToneRecord& record) {
  ssize_t result;
  do {
    result = write(fd, &record, sizeof record);
  } while (result < 0 && errno == EINTR);
}

// O_NONBLOCK makes a FIFO without a reader fail at once instead of blocking the open.
int OpenForWriting(const char* path) {
  int fd;
  do {
    fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool CanSoundTones(int fd) {
  // Rounds up to whole words that hold bits 0 to SND_MAX: with SND_MAX 7 and 64-bit words, (7 +
  // 64) / 64 gives one word.
  unsigned long bits[(SND_MAX + 8 * sizeof(unsigned long)) / (8 * sizeof(unsigned long))] = {};
  if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return false;
  const unsigned per_word = 8 * sizeof(unsigned long);
  return (bits[SND_TONE / per_word] >> (SND_TONE % per_word)) & 1u;
}

bool EndsWith(const char* name, const char* suffix) {
  size_t length = strlen(name), suffix_length = strlen(suffix);
  // The length test comes first, as a name shorter than the suffix would put the pointer before
  // its start.
  return length >= suffix_length && strcmp(name + length - suffix_length, suffix) == 0;
}

// Calls `try_entry` with the full path of each entry of `dir` that
// `wanted` accepts, until it returns true.
template <typename Wanted, typename Try>
bool ScanDirectory(const char* dir, Wanted wanted, Try try_entry) {
  DIR* stream = opendir(dir);
  if (stream == nullptr) return false;
  bool found = false;
  while (!found) {
    errno = 0;
    dirent* entry = readdir(stream);
    if (entry == nullptr) break;
    if (!wanted(entry->d_name)) continue;
    char path[4096];
    size_t dir_length = strlen(dir), name_length = strlen(entry->d_name);
    // The two extra bytes are the slash and the closing NUL; an entry whose path would not fit is
    // passed over.
    if (dir_length + 1 + name_length + 1 > sizeof path) continue;
    memcpy(path, dir, dir_length);
    path[dir_length] = '/';
    memcpy(path + dir_length + 1, entry->d_name, name_length + 1);
    found = try_entry(path);
  }
  closedir(stream);
  return found;
}

// Silence goes out before the descriptor is published, so a tone left sounding by an earlier user
// ends here.
void Adopt(int fd) {
  WriteRecord(fd, kSilence);
  speaker_fd.store(fd, std::memory_order_release);
}

#endif

}  // namespace

bool OpenPcSpeakerAt(const char* path) {
#if ZUNDR_HAVE_EVDEV
  if (PcSpeakerOpen()) return true;
  int fd = OpenForWriting(path);
  if (fd < 0) return false;
  Adopt(fd);
  return true;
#else
  (void)path;
  return false;
#endif
}

bool OpenPcSpeakerIn(const char* by_path_dir, const char* input_dir) {
#if ZUNDR_HAVE_EVDEV
  if (PcSpeakerOpen()) return true;
  // A device found by its name is taken without asking whether it sounds tones; only the second
  // scan asks.
  if (ScanDirectory(
          by_path_dir, [](const char* name) { return EndsWith(name, "-event-spkr"); },
          [](const char* path) { return OpenPcSpeakerAt(path); }))
    return true;
  return ScanDirectory(
      input_dir, [](const char* name) { return strncmp(name, "event", 5) == 0; },
      [](const char* path) {
        int fd = OpenForWriting(path);
        if (fd < 0) return false;
        if (!CanSoundTones(fd)) {
          close(fd);
          return false;
        }
        Adopt(fd);
        return true;
      });
#else
  (void)by_path_dir;
  (void)input_dir;
  return false;
#endif
}

bool OpenPcSpeaker() { return OpenPcSpeakerIn("/dev/input/by-path", "/dev/input"); }

bool PcSpeakerOpen() { return speaker_fd.load(std::memory_order_acquire) >= 0; }

void PcSpeakerTone(uint16_t hz) {
#if ZUNDR_HAVE_EVDEV
  int fd = speaker_fd.load(std::memory_order_acquire);
  if (fd >= 0) WriteRecord(fd, MakeRecord(hz));
#else
  (void)hz;
#endif
}

void SilencePcSpeaker() {
#if ZUNDR_HAVE_EVDEV
  // The write may change errno, which the code interrupted by a signal may be about to read.
  int saved_errno = errno;
  int fd = speaker_fd.load(std::memory_order_acquire);
  if (fd >= 0) WriteRecord(fd, kSilence);
  errno = saved_errno;
#endif
}

void ClosePcSpeaker() {
#if ZUNDR_HAVE_EVDEV
  // Taking the descriptor out before closing it means a handler that runs later finds -1, not a
  // number that may already belong to another file. A second close returns here.
  int fd = speaker_fd.exchange(-1, std::memory_order_acq_rel);
  if (fd < 0) return;
  WriteRecord(fd, kSilence);
  // The descriptor is gone whatever close says; EINTR must not be retried.
  close(fd);
#endif
}
