// Keys from the console's input: its key events, one key at a time.
//
// Only the key events that are keys to the PC count; everything else in
// the input (key releases, a modifier pressed alone, focus, mouse and
// window events) is taken out as it is met, so that a waiting key is
// always the first event. Keys the program does not take stay in the
// console's input for whatever reads it next.
#include <atomic>

#include "platform/pc_facts.h"
#include "platform/platform.h"
#include "platform/windows/console.h"
#include "platform/windows/console_modes.h"
#include "platform/windows/key_events.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/speaker.h"

namespace {

// While waiting for a key, how often the break's key is looked for.
constexpr DWORD kWaitSliceMs = 100;

std::atomic<bool> break_key_waiting{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// An event with a repeat count stands for that many presses: the key and
// how many of them are still to be given.
uint16_t repeated_key = 0;
WORD repeats_left = 0;

uint8_t OemCharacter(wchar_t character) {
  if (character == 0) return 0;
  if (character < 0x80) return static_cast<uint8_t>(character);
  char converted = 0;
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(CP_OEMCP, 0, &character, 1, &converted, 1, nullptr, &lossy) != 1 || lossy) return '?';
  return static_cast<uint8_t>(converted);
}

bool KeyOf(const INPUT_RECORD& record, uint16_t* code) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  ConsoleKey key{event.wVirtualKeyCode, event.wVirtualScanCode, OemCharacter(event.uChar.UnicodeChar),
                 event.dwControlKeyState};
  return PcKeyCodeOf(key, code);
}

// The first key in the console's input, taken out when `take` is set;
// false when none waits.
bool FirstKey(bool take, uint16_t* code) {
  HANDLE input = ConsoleInput();
  if (input == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!PeekConsoleInputW(input, &record, 1, &count) || count == 0) return false;
    bool is_key = KeyOf(record, code);
    if (is_key && !take) return true;
    if (!ReadConsoleInputW(input, &record, 1, &count)) return false;
    if (is_key) {
      WORD repeats = record.Event.KeyEvent.wRepeatCount;
      if (repeats > 1) {
        repeated_key = *code;
        repeats_left = static_cast<WORD>(repeats - 1);
      }
      return true;
    }
  }
}

}  // namespace

void MarkBreakKey() { break_key_waiting.store(true); }

bool BreakKeyWaiting() { return break_key_waiting.load(); }

bool KeyWaiting() {
  uint16_t ignored;
  return break_key_waiting.load() || repeats_left > 0 || FirstKey(false, &ignored);
}

uint16_t TakeKey() {
  for (;;) {
    if (break_key_waiting.exchange(false)) {
      repeats_left = 0;
      return kBreakKey;
    }
    if (repeats_left > 0) {
      --repeats_left;
      return repeated_key;
    }
    uint16_t code;
    if (FirstKey(true, &code)) return code;
    HANDLE input = ConsoleInput();
    if (input == INVALID_HANDLE_VALUE) {
      Sleep(kWaitSliceMs);  // no console: only the break's key can come
    } else {
      WaitForSingleObject(input, kWaitSliceMs);
    }
  }
}

void DiscardKeys() {
  break_key_waiting.store(false);
  repeats_left = 0;
  HANDLE input = ConsoleInput();
  if (input != INVALID_HANDLE_VALUE) FlushConsoleInputBuffer(input);
}

namespace {

constexpr char kMark[] = "^C\r\n";

// The screen, or Console when there is no console.
void WriteMark() {
  HANDLE screen = ConsoleScreen();
  if (WriteAllTo(screen, kMark, sizeof kMark - 1) == 0) return;
  WriteAllTo(ConsoleHandle(), kMark, sizeof kMark - 1);
}

}  // namespace

void WriteBreakMark() {
  WaitUntilHeard();  // the mark follows the tone it stopped after
  WriteMark();
}

void WriteBreakMarkNow() { WriteMark(); }
