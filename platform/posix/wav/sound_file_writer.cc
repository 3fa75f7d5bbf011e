// The sound file: written under a name of its own in the folder of the
// name asked for, and renamed to it once it is whole and on the disk, so
// that the name shows either the whole earlier file or the whole new one,
// never a part of one.
#include "platform/posix/wav/sound_file_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>

#include "platform/pc/wav_header.h"
#include "platform/pc_codes.h"
#include "platform/posix/error_codes.h"
#include "platform/posix/write_fully.h"
#include "platform/sound_file.h"

namespace {

char final_path[ZUNDR_FILE_NAME_MAX + 1];
// The folder part of the final name and a name of this process's own.
char temporary_path[ZUNDR_FILE_NAME_MAX + 64];
int fd = -1;
// Set while the temporary file may exist, for the signal handlers.
std::atomic<bool> unfinished{false};
static_assert(std::atomic<bool>::is_always_lock_free);

uint16_t first_error = 0;
uint64_t samples_written = 0;

// Samples as the file holds them, little-endian, written in large pieces.
constexpr uint32_t kBufferBytes = 64 * 1024;
char buffer[kBufferBytes];
uint32_t buffered = 0;

void Flush() {
  if (buffered == 0) return;
  if (first_error == 0) first_error = WriteFullyCode(fd, buffer, buffered);
  buffered = 0;
}

uint16_t CodeOf(int error_number) { return ErrorCodeOf(error_number, IoDirection::kWrite); }

// Every signal held back while the temporary file comes into being, so
// that no handler finds it made but not yet marked, or marked but made by
// someone else.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Creates a fresh temporary file beside the final name: the folder is the
// same, so the rename is one step of the file system.
int CreateTemporary() {
  const char* slash = strrchr(final_path, '/');
  size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - final_path) + 1;
  memcpy(temporary_path, final_path, folder);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    snprintf(temporary_path + folder, sizeof(temporary_path) - folder, ".zundr-wav-%ld-%u.tmp",
             static_cast<long>(getpid()), attempt);
    SignalsHeld held;
    int created;
    do {
      created = open(temporary_path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    } while (created < 0 && errno == EINTR);
    if (created >= 0) {
      unfinished.store(true);
      return created;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void CloseAndDiscard() {
  if (fd >= 0) close(fd);
  fd = -1;
  DiscardSoundFile();
}

}  // namespace

uint16_t CreateSoundFile(const char* name, TextLength length) {
  if (length > ZUNDR_FILE_NAME_MAX) length = ZUNDR_FILE_NAME_MAX;
  memcpy(final_path, name, length);
  final_path[length] = '\0';
  first_error = 0;
  samples_written = 0;
  buffered = 0;
  // Only a plain file is replaced. A folder would refuse the rename only
  // after the whole tune has been rendered; a device, a FIFO or a socket
  // (/dev/null, say) would be replaced by a plain file, for root even
  // the system's own.
  struct stat info;
  if (stat(final_path, &info) == 0 && !S_ISREG(info.st_mode)) return kAccessDenied;
  fd = CreateTemporary();
  if (fd < 0) return CodeOf(errno);
  // The header's place; its sizes are known at the end.
  uint8_t header[kWavHeaderBytes];
  FillWavHeader(header, kWavRate, 0);
  uint16_t code = WriteFullyCode(fd, reinterpret_cast<const char*>(header), kWavHeaderBytes);
  if (code != 0) CloseAndDiscard();
  return code;
}

void WriteSoundSamples(const int16_t* samples, uint32_t count) {
  if (first_error != 0 || fd < 0) return;
  if (samples_written + count > kWavMaxSamples) {
    first_error = kDiskFull;  // as a file system would say of a file too large
    return;
  }
  samples_written += count;
  for (uint32_t i = 0; i < count; ++i) {
    if (buffered == kBufferBytes) Flush();
    uint16_t sample = static_cast<uint16_t>(samples[i]);
    if constexpr (std::endian::native == std::endian::big) sample = static_cast<uint16_t>(sample << 8 | sample >> 8);
    memcpy(buffer + buffered, &sample, 2);
    buffered += 2;
  }
}

uint16_t FinishSoundFile() {
  if (fd < 0) return kInvalidHandle;
  Flush();
  uint16_t code = first_error;
  if (code == 0) {
    uint8_t header[kWavHeaderBytes];
    FillWavHeader(header, kWavRate, static_cast<uint32_t>(samples_written));
    ssize_t put;
    do {
      put = pwrite(fd, header, kWavHeaderBytes, 0);
    } while (put < 0 && errno == EINTR);
    if (put < 0) {
      code = CodeOf(errno);
    } else if (put != static_cast<ssize_t>(kWavHeaderBytes)) {
      code = kWriteFault;
    }
  }
  // On the disk before it takes the name: after a crash the name holds
  // the whole new file or the earlier one.
  if (code == 0 && fsync(fd) != 0 && errno != EINVAL) code = CodeOf(errno);
  if (code == 0) {
    int closing = fd;
    fd = -1;
    if (close(closing) != 0 && errno != EINTR) code = CodeOf(errno);
  }
  if (code == 0 && rename(temporary_path, final_path) != 0) code = CodeOf(errno);
  if (code != 0) {
    CloseAndDiscard();
    return code;
  }
  unfinished.store(false);
  return 0;
}

void DiscardSoundFile() {
  if (unfinished.exchange(false)) unlink(temporary_path);
}
