// The key decoder on any bytes a terminal could send.
//
// Input: byte 0 bit 0 says whether the locale is UTF-8, bits 1..2 how
// many sequences the terminal's description names (each: a length byte,
// that many bytes, two bytes of key code); the rest are the bytes typed.
//
// The bytes are taken as the keyboard takes them: one at a time while
// the decoder asks for more, and with no more to come at the end. Checked
// for each key: a sane length; no request for more once none can come; and
// the same key whether the decoder sees just the bytes it asked for or
// everything that follows them too (a key once decided stays decided).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/posix/terminal/key_decoder.h"

namespace {

[[noreturn]] void Fail(const char* what, size_t at) {
  fprintf(stderr, "key decoder: %s at byte %zu\n", what, at);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  KeyDecoderSetup setup;
  setup.utf8 = (data[0] & 1) != 0;
  KnownSequence known[3];
  int known_count = 0;
  size_t pos = 1;
  for (int wanted = (data[0] >> 1) & 3; known_count < wanted && pos < size; ++known_count) {
    KnownSequence& k = known[known_count];
    uint8_t length = static_cast<uint8_t>(1 + data[pos++] % kMaxKeyBytes);
    if (pos + length + 2 > size) break;
    k.length = length;
    for (int i = 0; i < length; ++i) k.bytes[i] = data[pos++];
    k.key = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
    pos += 2;
  }
  setup.known = known;
  setup.known_count = known_count;

  const uint8_t* typed = data + pos;
  size_t left = size - pos;
  size_t at = 0;
  while (at < left) {
    const size_t rest = left - at;
    // As the keyboard reads: byte by byte while more is asked for.
    int count = 1;
    DecodedKey key = DecodeKey(typed + at, count, count < static_cast<int>(rest), setup);
    while (key.need_more) {
      if (count >= kMaxKeyBytes || count >= static_cast<int>(rest)) {
        key = DecodeKey(typed + at, count, false, setup);
        if (key.need_more) Fail("more asked for when none can come", at);
        break;
      }
      ++count;
      key = DecodeKey(typed + at, count, count < static_cast<int>(rest), setup);
    }
    if (key.length < 1 || key.length > count) Fail("a length outside the bytes given", at);
    // The same bytes with everything after them in view.
    int all = rest < static_cast<size_t>(kMaxKeyBytes) ? static_cast<int>(rest) : kMaxKeyBytes;
    if (all > count) {
      DecodedKey seen_more = DecodeKey(typed + at, all, all < static_cast<int>(rest), setup);
      if (!seen_more.need_more && (seen_more.key != key.key || seen_more.length != key.length)) {
        Fail("a decided key changed when more bytes were in view", at);
      }
    }
    at += static_cast<size_t>(key.length);
  }
  return 0;
}
