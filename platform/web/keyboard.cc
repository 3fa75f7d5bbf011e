// The keyboard: the PC's keyboard buffer, filled by the page's key events.
//
// The page turns each browser key into the PC's code (web/key_map.js,
// with the PC's tables of pc_keys.h exported below) and types it into
// the buffer between two steps of the core, never inside one: the core
// runs to its next wait, and the page's events run while it waits.
#include "platform/pc/pc_keys.h"
#include "platform/pc_facts.h"
#include "platform/platform.h"
#include "platform/web/keyboard.h"
#include "platform/web/page_imports.h"

namespace {

// The PC's BIOS keeps 15 keys; further ones are dropped until some are read.
constexpr uint32_t kBufferKeys = 16;
uint16_t buffer[kBufferKeys];
uint32_t head = 0;   // next key to read
uint32_t count = 0;  // keys waiting

void (*keyboard_break)() = nullptr;

void Push(uint16_t key) {
  if (count == kBufferKeys - 1) return;
  buffer[(head + count) % kBufferKeys] = key;
  ++count;
}

// True while the key of an earlier Ctrl-Break waits: the core has not
// checked that break yet.
bool BreakKeyWaiting() {
  for (uint32_t i = 0; i < count; ++i) {
    if (buffer[(head + i) % kBufferKeys] == kBreakKey) return true;
  }
  return false;
}

}  // namespace

void SetKeyboardBreakHandler(void (*handler)()) { keyboard_break = handler; }

// A key typed on the page, as the PC codes it.
ZUNDR_PAGE_EXPORT(zundr_type_key) void ZundrTypeKey(uint32_t key) { Push(static_cast<uint16_t>(key)); }

// Ctrl-Break on the page: as the PC's BIOS, the buffer is emptied, the
// break handler runs, and the break's own key (0 with scan code 0) waits.
// Returns 1, with nothing done, when an earlier break still waits: the
// core may not come to a check soon (a long wait, a line without an
// end), so the page ends the run at once, as the Linux program does.
ZUNDR_PAGE_EXPORT(zundr_ctrl_break) uint32_t ZundrCtrlBreak() {
  if (BreakKeyWaiting()) return 1;
  count = 0;
  if (keyboard_break != nullptr) keyboard_break();
  Push(kBreakKey);
  return 0;
}

// The PC's codes of keys, for the page's key map; 0 where the PC has none.
ZUNDR_PAGE_EXPORT(zundr_character_key) uint32_t ZundrCharacterKey(uint32_t character) {
  return CharacterKeyCode(static_cast<uint8_t>(character));
}
ZUNDR_PAGE_EXPORT(zundr_alt_key) uint32_t ZundrAltKey(uint32_t character) {
  return AltKeyCode(static_cast<uint8_t>(character));
}
ZUNDR_PAGE_EXPORT(zundr_extended_key) uint32_t ZundrExtendedKey(uint32_t key, uint32_t modifiers) {
  if (key > static_cast<uint32_t>(PcKey::kDelete)) return 0;
  return ExtendedKeyCode(static_cast<PcKey>(key), static_cast<uint8_t>(modifiers));
}

bool KeyWaiting() { return count > 0; }

uint16_t TakeKey() {
  while (count == 0) PageWaitKey();
  uint16_t key = buffer[head];
  head = (head + 1) % kBufferKeys;
  --count;
  return key;
}

void DiscardKeys() { count = 0; }

void WriteBreakMark() {
  static const char kMark[] = "^C\r\n";
  PageShow(kMark, 4, ScreenStream::kConsole);
}
