// A scripted machine for the tests: a virtual clock, a recorded speaker
// timeline, scripted keys and breaks, and injected faults.
//
// Begin() sets the machine up for a Script, and RunToEnd() runs code on
// it until that returns or the program ends: ExitProcess jumps back into
// RunToEnd(), so each test can run the program many times. What runs the
// program itself on the machine is the tests' (tests/fake_run).
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace fake {

struct SpeakerChange {
  int64_t at_ms;
  uint16_t hz;  // 0: the speaker fell silent
  bool operator==(const SpeakerChange&) const = default;
};

struct ScriptedKey {
  int64_t at_ms;
  uint16_t key;        // BIOS form: scan code << 8 | character
  bool is_break = false;  // Ctrl-Break instead of a key
};

struct Script {
  std::vector<std::string> args;                 // without the program's name
  std::map<std::string, std::string> files;      // files that exist
  std::vector<ScriptedKey> keys;
  uint16_t read_block = 7;  // bytes one read returns at most

  // Faults: 0 means none.
  uint16_t open_console_error = 0;
  int fail_console_write = 0;          // the n-th console write (from 1) fails
  uint16_t console_write_error = 0;
  std::string vanishing_file;          // found by the probe, gone at the open
  uint16_t open_tune_error = 0;        // the open of the tune file fails
  int fail_read = 0;                   // the n-th read (from 1) fails
  // The read that would return the byte at this offset fails, with
  // read_error; reads before it stop short of it, so that the failure
  // comes at the same place in the file whatever the block size.
  int64_t fail_read_at = -1;
  uint16_t read_error = 0;
  uint16_t close_tune_error = 0;
};

struct Outcome {
  int exit_code = -1;
  std::string screen;            // everything the console showed, break mark included
  std::string standard_output;
  std::vector<SpeakerChange> speaker;
  int64_t end_ms = 0;
  std::vector<uint16_t> keys_left;  // keys still waiting after the end
  bool tune_file_open_at_end = false;
  bool handlers_restored = false;
  bool console_closed = false;
  std::vector<std::string> probed;  // names handed to the file test
};

// Sets the machine up for `script`; `out` collects what is done on it and
// must outlive the calls.
void Begin(const Script& script, Outcome& out);

// Calls `body` on the machine. Returns when it returns, or when the
// program ends (ExitProcess, a break handler that returned, a wait for a
// key that never comes); then fills in `out`'s figures at the end.
void RunToEnd(void (*body)());

}  // namespace fake
