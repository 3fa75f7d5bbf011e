#include "app/keyboard_abort.h"

#include <atomic>

#include "app/format_seconds.h"
#include "app/message_lines.h"
#include "app/program_end.h"
#include "app/tune_total.h"
#include "platform/platform.h"
#include "util/text_file.h"

namespace {

// Set by the Ctrl-Break handler, which may run between any two
// instructions of the main flow; read and cleared only by ReadKeyCode.
std::atomic<bool> BreakRequest{false};
// A 386 lacks compare-exchange, so bool is only "sometimes" lock-free
// there; the store and exchange used here are single instructions.
static_assert(ATOMIC_BOOL_LOCK_FREE != 0);

// The scan code of an extended key whose 0 has been read.
bool scan_held = false;
uint8_t held_scan = 0;

}  // namespace

void ResetKeyboardAbort() {
  BreakRequest.store(false, std::memory_order_relaxed);
  scan_held = false;
}

void OnKeyboardBreak() { BreakRequest.store(true, std::memory_order_relaxed); }

bool KeyAvailable() { return scan_held || KeyWaiting(); }

uint8_t ReadKeyCode() {
  uint8_t code;
  if (scan_held) {
    scan_held = false;
    code = held_scan;
  } else {
    uint16_t key = TakeKey();
    uint8_t character = static_cast<uint8_t>(key & 0xFF);
    uint8_t scan = static_cast<uint8_t>(key >> 8);
    if (character != 0) {
      code = character;
    } else if (scan == 0) {
      code = 3;  // the key that a Ctrl-Break leaves
    } else {
      code = 0;
      scan_held = true;
      held_scan = scan;
    }
  }
  if (BreakRequest.exchange(false, std::memory_order_relaxed)) {
    DiscardKeys();
    WriteBreakMark();
    RaiseSystemBreak();
  }
  return code;
}

void CheckAbortKey() {
  if (!KeyAvailable()) return;
  StopTone();
  ReadKeyCode();
  if (KeyAvailable()) ReadKeyCode();  // the rest of an extended key; no more
  CloseTextFile();
  WriteCheckedLine("", kBlankBeforeAbort);
  MessageText report;
  report.Append("Aborted after ");
  report.Append(FormatSeconds(TotalMs));
  report.Append(" seconds.");
  WriteCheckedLine(report, kAbortReport);
  EndProgram(0);
}
