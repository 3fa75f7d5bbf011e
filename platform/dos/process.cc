// The handlers of the run and the end of the process.
#include "platform/dos/dos.h"
#include "platform/pc_codes.h"
#include "platform/platform.h"

void (*zundr_on_system_break)() = nullptr;
void (*zundr_on_keyboard_break)() = nullptr;

namespace {

constexpr uint8_t kKeyboardBreak = 0x1B;
constexpr uint8_t kSystemBreak = 0x23;
constexpr uint8_t kCriticalError = 0x24;

FarAddress old_keyboard_break;
FarAddress old_system_break;
FarAddress old_critical_error;
bool installed = false;

FarAddress Own(void (*isr)()) { return FarAddress{Offset(reinterpret_cast<const void*>(isr)), CodeSegment()}; }

}  // namespace

void InstallHandlers(void (*on_system_break)(), void (*on_keyboard_break)()) {
  zundr_on_system_break = on_system_break;
  zundr_on_keyboard_break = on_keyboard_break;
  old_system_break = GetVector(kSystemBreak);
  old_critical_error = GetVector(kCriticalError);
  old_keyboard_break = GetVector(kKeyboardBreak);
  installed = true;
  SetVector(kSystemBreak, Own(zundr_system_break_isr));
  SetVector(kCriticalError, Own(zundr_critical_error_isr));

  PrepareDisplay();
  SetVector(kKeyboardBreak, Own(zundr_keyboard_break_isr));
}

void RestoreHandlers() {
  if (!installed) return;
  // The break handler goes back last: a break that comes before it ends
  // the program through its own handler, which restores all three again.
  SetVector(kKeyboardBreak, old_keyboard_break);
  SetVector(kCriticalError, old_critical_error);
  SetVector(kSystemBreak, old_system_break);
  installed = false;
}

void RaiseSystemBreak() {
  asm volatile("int $0x23" : : : "memory");
  ExitProcess(kBreakExitCode);  // only if the handler was not in place
}

void ExitProcess(uint8_t code) {
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}
