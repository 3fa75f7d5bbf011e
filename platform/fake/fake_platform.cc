/*
 * Runs a program against one shared in-memory machine instead of hardware. Begin resets the state
 * and binds it to a script and an outcome; RunToEnd then calls the body, whose platform calls take
 * their inputs and faults from the script and record their effects in the outcome. Time advances
 * only in DelayMs, and keys and breaks fall due by that clock. Calls that end the program jump
 * back into RunToEnd, so they need it still on the stack.
 */
#include "platform/fake/fake_platform.h"

#include <setjmp.h>

#include <algorithm>
#include <deque>

#include "platform/pc_codes.h"
#include "platform/pc_facts.h"
#include "platform/platform.h"

namespace fake {
namespace {

struct State {
  const Script* script = nullptr;
  Outcome* out = nullptr;
  jmp_buf end;
  int64_t now_ms = 0;
  bool sounding = false;
  size_t next_key = 0;           // first scripted key not yet typed
  std::deque<uint16_t> buffer;   // the keyboard buffer
  void (*system_break)() = nullptr;
  void (*keyboard_break)() = nullptr;
  bool console_open = false;
  int console_writes = 0;
  const std::string* tune = nullptr;
  size_t tune_pos = 0;
  bool tune_open = false;
  int reads = 0;
} state;

// Types every scripted key whose moment has come; a break empties the
// buffer first and leaves its own key, as the PC's keyboard does.
void TypeKeysUpToNow() {
  const auto& keys = state.script->keys;
  while (state.next_key < keys.size() && keys[state.next_key].at_ms <= state.now_ms) {
    const ScriptedKey& k = keys[state.next_key++];
    if (k.is_break) {
      state.buffer.clear();
      // The key index has already moved on, so a hook that jumps out of the run does not meet the
      // same break again; its break key is then never buffered.
      if (state.keyboard_break != nullptr) state.keyboard_break();
      state.buffer.push_back(kBreakKey);
    } else {
      state.buffer.push_back(k.key);
    }
  }
}

}  // namespace

void Begin(const Script& script, Outcome& out) {
  state = State{};
  state.script = &script;
  state.out = &out;
  TypeKeysUpToNow();
}

void RunToEnd(void (*body)()) {
  if (setjmp(state.end) == 0) body();
  Outcome& out = *state.out;
  out.end_ms = state.now_ms;
  // A break hook that ended the run left the typing loop midway; this types the remaining keys
  // that were already due.
  TypeKeysUpToNow();
  out.keys_left.assign(state.buffer.begin(), state.buffer.end());
  out.tune_file_open_at_end = state.tune_open;
  out.console_closed = !state.console_open;
}

}  // namespace fake

using fake::state;

// ---- the operations of platform/platform.h --------------------------------

namespace {
int fake_argc = 0;
char** fake_argv = nullptr;
}  // namespace

void RecordCommandLine(int argc, char** argv) {
  fake_argc = argc;
  fake_argv = argv;
}

int ArgumentCount() {
  int count = 0;
  for (int i = 1; i < fake_argc; ++i) count += fake_argv[i][0] != '\0';
  return count;
}

TextLength CopyArgument(int index, char* out, TextLength capacity) {
  for (int i = 1; i < fake_argc; ++i) {
    // The index drops only at non-empty arguments, in step with ArgumentCount: for "a", "", "b",
    // index 1 gives "b".
    if (fake_argv[i][0] == '\0' || index-- != 0) continue;
    std::string arg = fake_argv[i];
    TextLength n = static_cast<TextLength>(std::min<size_t>(arg.size(), capacity));
    arg.copy(out, n);
    return n;
  }
  return 0;
}

void InstallHandlers(void (*on_system_break)(), void (*on_keyboard_break)()) {
  state.system_break = on_system_break;
  state.keyboard_break = on_keyboard_break;
}

void RestoreHandlers() {
  state.system_break = nullptr;
  state.keyboard_break = nullptr;
  state.out->handlers_restored = true;
}

void RaiseSystemBreak() {
  state.system_break();
  longjmp(state.end, 1);  // a break handler that returned: end anyway
}

void ExitProcess(uint8_t code) {
  state.out->exit_code = code;
  longjmp(state.end, 1);
}

uint16_t OpenConsole() {
  if (state.script->open_console_error != 0) return state.script->open_console_error;
  state.console_open = true;
  return 0;
}

uint16_t WriteConsole(const char* bytes, TextLength count) {
  if (!state.console_open) return kInvalidHandle;
  // Counting starts at 1, so a scripted 0 never matches. The failing write leaves nothing on the
  // screen, and later ones succeed again.
  if (++state.console_writes == state.script->fail_console_write) return state.script->console_write_error;
  state.out->screen.append(bytes, count);
  return 0;
}

void CloseConsole() { state.console_open = false; }

uint16_t WriteStandardOutput(const char* bytes, uint16_t count) {
  state.out->standard_output.append(bytes, count);
  return 0;
}

uint16_t ProbeFile(const char* name, TextLength length) {
  std::string n(name, length);
  state.out->probed.push_back(n);
  return state.script->files.count(n) != 0 ? 0 : kFileNotFound;
}

uint16_t OpenTuneFile(const char* name, TextLength length) {
  std::string n(name, length);
  if (state.script->open_tune_error != 0) return state.script->open_tune_error;
  auto it = state.script->files.find(n);
  // ProbeFile still reports the vanishing file as present if the script lists it; only the open
  // misses it.
  if (it == state.script->files.end() || n == state.script->vanishing_file) return kFileNotFound;
  state.tune = &it->second;
  state.tune_pos = 0;
  state.tune_open = true;
  return 0;
}

uint16_t ReadTuneFile(uint8_t* buffer, uint16_t capacity, uint16_t* count) {
  *count = 0;
  if (!state.tune_open) return kInvalidHandle;
  // Opening a file again does not reset this count, so the n-th read is counted over the whole
  // run.
  if (++state.reads == state.script->fail_read) return state.script->read_error;
  size_t left = state.tune->size() - state.tune_pos;
  int64_t fail_at = state.script->fail_read_at;
  if (fail_at >= 0 && static_cast<size_t>(fail_at) < state.tune->size()) {
    if (state.tune_pos >= static_cast<size_t>(fail_at)) return state.script->read_error;
    // With a fault at offset 10, blocks of 7 and enough capacity, the reads give 7 bytes, then 3,
    // then the error.
    left = static_cast<size_t>(fail_at) - state.tune_pos;
  }
  // At the end of the file this is 0, returned as a success with no bytes.
  size_t n = std::min<size_t>({size_t{capacity}, size_t{state.script->read_block}, left});
  state.tune->copy(reinterpret_cast<char*>(buffer), n, state.tune_pos);
  state.tune_pos += n;
  *count = static_cast<uint16_t>(n);
  return 0;
}

uint16_t CloseTuneFile() {
  if (!state.tune_open) return kInvalidHandle;
  // The file counts as closed even when the script makes the close report an error.
  state.tune_open = false;
  return state.script->close_tune_error;
}

void StartTone(uint16_t hz) {
  // A rest records nothing and leaves a sounding tone on; only StopTone records silence.
  if (hz <= kHighestRestHz) return;
  state.sounding = true;
  state.out->speaker.push_back({state.now_ms, hz});
}

void StopTone() {
  if (!state.sounding) return;
  state.sounding = false;
  state.out->speaker.push_back({state.now_ms, 0});
}

void DelayMs(uint16_t ms) {
  // The clock jumps over the whole wait first, so a break due at 100 ms in a 500 ms wait from 0
  // reaches its hook at 500.
  state.now_ms += ms;
  fake::TypeKeysUpToNow();
}

bool KeyWaiting() {
  fake::TypeKeysUpToNow();
  return !state.buffer.empty();
}

uint16_t TakeKey() {
  fake::TypeKeysUpToNow();
  // The program asks only when a key waits; a wait for a key that never
  // comes would hang the test, so it ends it instead.
  if (state.buffer.empty()) {
    // ExitProcess takes a uint8_t, so no real exit code can be mistaken for this one.
    state.out->exit_code = -3;
    longjmp(state.end, 1);
  }
  uint16_t key = state.buffer.front();
  state.buffer.pop_front();
  return key;
}

void DiscardKeys() { state.buffer.clear(); }

void WriteBreakMark() { state.out->screen += "^C\r\n"; }
