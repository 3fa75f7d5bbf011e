#include "platform/posix/sound/sound_places.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const char* path) {
  struct stat info;
  return path != nullptr && stat(path, &info) == 0;
}

bool Set(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0';
}

// `dir` joined with `name` into `out`; false when it does not fit.
bool Join(const char* dir, const char* name, char* out, size_t size) {
  if (dir == nullptr || *dir == '\0') return false;
  size_t dir_length = strlen(dir);
  size_t name_length = strlen(name);
  if (dir_length + 1 + name_length + 1 > size) return false;
  memcpy(out, dir, dir_length);
  out[dir_length] = '/';
  memcpy(out + dir_length + 1, name, name_length + 1);
  return true;
}

bool ExistsIn(const char* dir, const char* name) {
  char path[4096];
  return Join(dir, name, path, sizeof path) && Exists(path);
}

// Whether `dir` holds an entry that `wanted` accepts.
template <typename Wanted>
bool HoldsEntry(const char* dir, Wanted wanted) {
  if (dir == nullptr) return false;
  DIR* listing = opendir(dir);
  if (listing == nullptr) return false;
  bool found = false;
  while (!found) {
    dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    found = wanted(entry->d_name);
  }
  closedir(listing);
  return found;
}

bool IsPlaybackNode(const char* name) {
  size_t length = strlen(name);
  return strncmp(name, "pcmC", 4) == 0 && length > 4 && name[length - 1] == 'p';
}

// JACK 2's server sockets (jack_default_1000_0) and JACK 1's folders
// (jack-1000); jack_db-* is the registry that any client leaves behind.
bool IsJackServer(const char* name) {
  return strncmp(name, "jack-", 5) == 0 || (strncmp(name, "jack_", 5) == 0 && strncmp(name, "jack_db", 7) != 0);
}

// Whether the file at `path` has a line that starts, after blanks, with
// `key`. A file that cannot be read has none.
bool HasSetting(const char* path, const char* key) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[8192];
  size_t length = 0;
  for (;;) {
    ssize_t got = read(fd, text + length, sizeof text - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
    if (length == sizeof text - 1) break;
  }
  close(fd);
  text[length] = '\0';
  size_t key_length = strlen(key);
  for (const char* line = text; *line != '\0';) {
    while (*line == ' ' || *line == '\t') ++line;
    if (strncmp(line, key, key_length) == 0) return true;
    const char* end = strchr(line, '\n');
    if (end == nullptr) break;
    line = end + 1;
  }
  return false;
}

bool IsRuntimeLink(const char* name) {
  size_t length = strlen(name);
  return length > 8 && strcmp(name + length - 8, "-runtime") == 0;
}

bool NamesAServer(const char* path) { return HasSetting(path, "default-server"); }

bool AnyConfNamesAServer(const char* dir) {
  if (dir == nullptr) return false;
  DIR* listing = opendir(dir);
  if (listing == nullptr) return false;
  bool found = false;
  char path[4096];
  while (!found) {
    dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    size_t length = strlen(entry->d_name);
    found = length > 5 && strcmp(entry->d_name + length - 5, ".conf") == 0 &&
            Join(dir, entry->d_name, path, sizeof path) && NamesAServer(path);
  }
  closedir(listing);
  return found;
}

}  // namespace

SoundPlaces SystemSoundPlaces() {
  return {"/dev/snd", "/dev/dsp", "/dev/shm", "/etc/asound.conf", getenv("HOME"), getenv("XDG_RUNTIME_DIR"),
          "/run/pulse", "/etc/pulse"};
}

bool PulseMayAnswer(const SoundPlaces& places) {
  if (Set("PULSE_SERVER") || Set("DISPLAY")) return true;
  if (ExistsIn(places.runtime_dir, "pulse/native") || ExistsIn(places.pulse_system, "native")) return true;
  char path[4096];
  // Without XDG_RUNTIME_DIR libpulse keeps its socket behind a link in
  // ~/.config/pulse named for the machine: whatever is there may serve.
  if ((places.runtime_dir == nullptr || *places.runtime_dir == '\0') &&
      Join(places.home, ".config/pulse", path, sizeof path) && HoldsEntry(path, &IsRuntimeLink)) {
    return true;
  }
  const char* own = getenv("PULSE_CLIENTCONFIG");
  if (own != nullptr && *own != '\0') return NamesAServer(own);
  return (Join(places.home, ".config/pulse/client.conf", path, sizeof path) && NamesAServer(path)) ||
         (Join(places.home, ".pulse/client.conf", path, sizeof path) && NamesAServer(path)) ||
         (Join(places.pulse_config, "client.conf", path, sizeof path) && NamesAServer(path)) ||
         (Join(places.pulse_config, "client.conf.d", path, sizeof path) && AnyConfNamesAServer(path));
}

bool SdlMayFindAnOutput(const SoundPlaces& places) {
  if (Set("SDL_AUDIODRIVER")) return true;
  // A sound server that the stream could not use (a library missing, a
  // format refused) may still take SDL's.
  if (Set("PULSE_SERVER") || ExistsIn(places.runtime_dir, "pulse/native")) return true;
  // PipeWire's own protocol.
  if (Set("PIPEWIRE_REMOTE") || ExistsIn(places.runtime_dir, "pipewire-0")) return true;
  // ALSA: a card that plays, or a configuration of the user's or the
  // system's own, which may send it anywhere.
  if (HoldsEntry(places.dev_snd, &IsPlaybackNode)) return true;
  if (Set("ALSA_CONFIG_PATH") || Exists(places.alsa_system) || ExistsIn(places.home, ".asoundrc")) return true;
  // JACK and OSS.
  if (Set("JACK_DEFAULT_SERVER") || HoldsEntry(places.dev_shm, &IsJackServer)) return true;
  return Exists(places.dev_dsp);
}
