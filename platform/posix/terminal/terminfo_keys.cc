#include "platform/posix/terminal/terminfo_keys.h"

#include <string.h>
#include <term.h>

#include "platform/pc/pc_keys.h"

namespace {

// Only the keys whose meaning the description states without doubt: the
// numbering of function keys beyond F12 differs between terminals, and
// the modified forms are decoded from their parameters anyway.
struct Capability {
  const char* name;
  uint16_t key;
};

}  // namespace

int LoadTerminfoKeys(int fd, KnownSequence* table, int capacity) {
  const Capability kCapabilities[] = {
      {"kf1", ExtendedKeyCode(PcKey::kF1, 0)},     {"kf2", ExtendedKeyCode(PcKey::kF2, 0)},
      {"kf3", ExtendedKeyCode(PcKey::kF3, 0)},     {"kf4", ExtendedKeyCode(PcKey::kF4, 0)},
      {"kf5", ExtendedKeyCode(PcKey::kF5, 0)},     {"kf6", ExtendedKeyCode(PcKey::kF6, 0)},
      {"kf7", ExtendedKeyCode(PcKey::kF7, 0)},     {"kf8", ExtendedKeyCode(PcKey::kF8, 0)},
      {"kf9", ExtendedKeyCode(PcKey::kF9, 0)},     {"kf10", ExtendedKeyCode(PcKey::kF10, 0)},
      {"kf11", ExtendedKeyCode(PcKey::kF11, 0)},   {"kf12", ExtendedKeyCode(PcKey::kF12, 0)},
      {"khome", ExtendedKeyCode(PcKey::kHome, 0)}, {"kend", ExtendedKeyCode(PcKey::kEnd, 0)},
      {"kich1", ExtendedKeyCode(PcKey::kInsert, 0)}, {"kdch1", ExtendedKeyCode(PcKey::kDelete, 0)},
      {"kpp", ExtendedKeyCode(PcKey::kPageUp, 0)}, {"knp", ExtendedKeyCode(PcKey::kPageDown, 0)},
      {"kcuu1", ExtendedKeyCode(PcKey::kUp, 0)},   {"kcud1", ExtendedKeyCode(PcKey::kDown, 0)},
      {"kcub1", ExtendedKeyCode(PcKey::kLeft, 0)}, {"kcuf1", ExtendedKeyCode(PcKey::kRight, 0)},
      {"kb2", ExtendedKeyCode(PcKey::kCenter, 0)}, {"kcbt", kShiftTabKey},
  };
  int error = 0;
  // With an error out-parameter setupterm reports instead of printing;
  // 1 there means the description was found.
  if (setupterm(nullptr, fd, &error) != 0 || error != 1) return 0;
  TERMINAL* description = cur_term;
  int count = 0;
  for (const Capability& capability : kCapabilities) {
    if (count == capacity) break;
    const char* sequence = tigetstr(capability.name);
    if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) continue;
    size_t length = strlen(sequence);
    // Only escape sequences: a key that sends a plain byte (some
    // descriptions give Delete as DEL) is read as that character.
    if (length < 2 || length > static_cast<size_t>(kMaxKeyBytes) || sequence[0] != '\033') continue;
    KnownSequence& entry = table[count++];
    entry.length = static_cast<uint8_t>(length);
    memcpy(entry.bytes, sequence, length);
    entry.key = capability.key;
  }
  del_curterm(description);
  return count;
}
