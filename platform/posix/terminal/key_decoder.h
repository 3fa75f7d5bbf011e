// Bytes from a terminal to the PC's key codes.
//
// A terminal sends a key as one byte, as the bytes of one UTF-8
// character, or as an escape sequence. The decoder is told the bytes read
// so far and answers either that the key needs more bytes or which key
// they begin with and how many of them it takes; the bytes after those
// begin the next key. It keeps nothing between calls.
//
// Codes (high byte the PC's scan code, low byte the character):
//   - a byte gives itself as the character, with its key's scan code
//     (Enter 0x1C0D, Ctrl-C 0x2E03, Backspace's DEL 0x0E7F); the NUL
//     byte is the PC's extended key 0x0300, never 0x0000;
//   - a UTF-8 character gives its first byte as the character, scan 0;
//   - function, cursor and editing keys give 0 and the PC's scan code,
//     with the PC's own codes for Shift, Ctrl and Alt where it has them;
//   - Alt with a key (Esc, then the key's byte) gives 0 and that key's
//     scan code, Alt-1..Alt-= 120..131;
//   - a lone Esc, and a sequence the decoder does not know, give Esc's
//     code 0x011B.
#pragma once

#include <stdint.h>

// Longest escape sequence kept whole; longer ones end there.
constexpr int kMaxKeyBytes = 32;

// An escape sequence that the terminal's description names.
struct KnownSequence {
  uint8_t length;
  uint8_t bytes[kMaxKeyBytes];
  uint16_t key;
};

struct KeyDecoderSetup {
  bool utf8 = false;  // the locale's characters are UTF-8
  // Sequences from the terminal's description; they win over the
  // built-in forms for the same bytes.
  const KnownSequence* known = nullptr;
  int known_count = 0;
};

struct DecodedKey {
  bool need_more;  // the bytes so far may go on: read another and ask again
  uint16_t key;    // else: the key they begin with
  int length;      // and how many bytes it takes (at least 1)
};

// `count` >= 1. `more_may_follow` is false once no further byte came in
// time: the decoder must then decide with what it has.
DecodedKey DecodeKey(const uint8_t* bytes, int count, bool more_may_follow, const KeyDecoderSetup& setup);
