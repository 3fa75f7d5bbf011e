// The whole program on the fake machine, driven by the input.
//
// The input is an eight-byte header, up to eight key events, and the tune:
//
//   byte 0      the block size of reads, 1 + byte (1..256)
//   byte 1      what goes wrong or differs (bits): 0 a read fails, 1 the
//               close of the tune fails, 2 a console write fails, 3 the
//               open of the tune fails, 4 no argument, 5 no such file,
//               6 the file is gone between the test and the open
//   bytes 2, 3  where: the offset of the failing read (little-endian),
//               the number of the failing console write (byte 2, 1..16)
//   byte 4      the error code of the faults, 1 + byte
//   byte 5      the number of key events, 0..8 (byte mod 9)
//   bytes 6, 7  unused
//   then        3 bytes per key event: the moment in units of 4 ms
//               (little-endian), and the key: 0xFF Ctrl-Break, 0xFE F1
//               (two codes), 0xFD Ctrl-C, any other byte that character
//   the rest    the tune file
//
// Every input runs twice: with its block size and with one-byte reads.
// Both must give the same screen, standard output, speaker timeline,
// virtual time and exit code: the bulk pass over idle lines and the
// reading of whole blocks change nothing that a user can see or hear.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tests/fake_run/fake_run.h"

namespace {

constexpr size_t kHeader = 8;
constexpr size_t kKeyEvent = 3;

bool Parse(const uint8_t* data, size_t size, fake::Script* script) {
  if (size < kHeader) return false;
  const uint8_t flags = data[1];
  const uint16_t where = static_cast<uint16_t>(data[2] | data[3] << 8);
  const uint16_t error = static_cast<uint16_t>(1 + data[4]);
  size_t events = data[5] % 9;
  size_t pos = kHeader;
  if (size < pos + events * kKeyEvent) events = (size - pos) / kKeyEvent;
  script->read_block = static_cast<uint16_t>(1 + data[0]);
  for (size_t i = 0; i < events; ++i, pos += kKeyEvent) {
    fake::ScriptedKey key;
    key.at_ms = 4 * static_cast<int64_t>(data[pos] | data[pos + 1] << 8);
    uint8_t k = data[pos + 2];
    key.is_break = k == 0xFF;
    key.key = k == 0xFE ? 0x3B00 : k == 0xFD ? 0x2E03 : k;
    script->keys.push_back(key);
  }
  // Keys are typed in order of time.
  for (size_t i = 1; i < script->keys.size(); ++i) {
    for (size_t j = i; j > 0 && script->keys[j - 1].at_ms > script->keys[j].at_ms; --j) {
      std::swap(script->keys[j - 1], script->keys[j]);
    }
  }
  const std::string name = "t.tun";
  if (!(flags & 0x10)) script->args.push_back(name);
  if (!(flags & 0x20)) script->files[name] = std::string(reinterpret_cast<const char*>(data + pos), size - pos);
  if (flags & 0x01) {
    script->fail_read_at = where;
    script->read_error = error;
  }
  if (flags & 0x02) script->close_tune_error = error;
  if (flags & 0x04) {
    script->fail_console_write = 1 + data[2] % 16;
    script->console_write_error = error;
  }
  if (flags & 0x08) script->open_tune_error = error;
  if (flags & 0x40) script->vanishing_file = name;
  return true;
}

// Control bytes as \xNN, so that a report shows every byte.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

[[noreturn]] void Differ(const char* what, const std::string& bulk, const std::string& single) {
  fprintf(stderr, "%s differs between whole blocks and one-byte reads:\n  blocks: %s\n  bytes:  %s\n", what,
          Visible(bulk).c_str(), Visible(single).c_str());
  abort();
}

std::string Timeline(const fake::Outcome& out) {
  std::string text;
  for (const fake::SpeakerChange& change : out.speaker) {
    text += std::to_string(change.at_ms) + ":" + std::to_string(change.hz) + " ";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fake::Script script;
  if (!Parse(data, size, &script)) return -1;  // not kept in the corpus
  const fake::Outcome bulk = fake::Run(script);
  script.read_block = 1;
  const fake::Outcome single = fake::Run(script);

  if (bulk.exit_code < 0) Differ("an end that is none", std::to_string(bulk.exit_code), "");
  if (bulk.exit_code != single.exit_code) {
    Differ("exit code", std::to_string(bulk.exit_code), std::to_string(single.exit_code));
  }
  if (bulk.screen != single.screen) Differ("screen", bulk.screen, single.screen);
  if (bulk.standard_output != single.standard_output) {
    Differ("standard output", bulk.standard_output, single.standard_output);
  }
  if (bulk.speaker != single.speaker) Differ("speaker", Timeline(bulk), Timeline(single));
  if (bulk.end_ms != single.end_ms) Differ("virtual time", std::to_string(bulk.end_ms), std::to_string(single.end_ms));
  return 0;
}
