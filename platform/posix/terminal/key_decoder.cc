#include "platform/posix/terminal/key_decoder.h"

#include <string.h>

#include "platform/pc/pc_keys.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

DecodedKey NeedMore() { return {true, 0, 0}; }
DecodedKey Key(uint16_t key, int length) { return {false, key, length}; }

// ---- characters ----------------------------------------------------------

// The bytes that may follow a UTF-8 lead byte: continuation bytes, with
// the ranges narrowed after some leads so that overlong forms, surrogates
// and code points above U+10FFFF begin no character.
DecodedKey DecodeUtf8(const uint8_t* bytes, int count, bool more_may_follow) {
  uint8_t lead = bytes[0];
  int total;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    total = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    total = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    total = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Key(CharacterKeyCode(lead), 1);  // ASCII, or a byte that begins nothing
  }
  for (int i = 1; i < total; ++i) {
    if (i >= count) return more_may_follow ? NeedMore() : Key(lead, i);
    uint8_t next = bytes[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
      return Key(lead, i);  // the byte that breaks the character begins the next key
    }
  }
  return Key(lead, total);
}

// ---- escape sequences ----------------------------------------------------

bool IsParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

struct Parameters {
  bool plain = true;  // digits and separators only, no private marker
  int count = 0;
  int value[4] = {};  // -1 where a parameter is left out
};

Parameters ParseParameters(const uint8_t* text, int length) {
  Parameters p;
  if (length > 0 && text[0] >= '<' && text[0] <= '?') p.plain = false;
  int current = -1;
  bool in_sub_parameter = false;  // after ':': detail that the PC cannot tell
  for (int i = 0; i < length && p.plain; ++i) {
    uint8_t c = text[i];
    if (c >= '0' && c <= '9') {
      if (!in_sub_parameter && current < 10000) current = (current < 0 ? 0 : current * 10) + (c - '0');
    } else if (c == ';') {
      if (p.count < 4) p.value[p.count] = current;
      ++p.count;
      current = -1;
      in_sub_parameter = false;
    } else if (c == ':') {
      in_sub_parameter = true;
    } else {
      p.plain = false;
    }
  }
  if (length > 0) {
    if (p.count < 4) p.value[p.count] = current;
    ++p.count;
  }
  return p;
}

uint8_t ModifierBits(int parameter) {
  return parameter > 1 ? static_cast<uint8_t>((parameter - 1) & 0x0F) : 0;
}

// The modifier of a key named by its final byte: CSI 1;5A, or the older
// forms CSI 5A and SS3 5P.
uint8_t LetterKeyModifiers(const Parameters& p) {
  if (p.count >= 2) return ModifierBits(p.value[1]);
  if (p.count == 1) return ModifierBits(p.value[0]);
  return 0;
}

bool LetterKey(uint8_t final_byte, PcKey* key) {
  switch (final_byte) {
    case 'A': *key = PcKey::kUp; return true;
    case 'B': *key = PcKey::kDown; return true;
    case 'C': *key = PcKey::kRight; return true;
    case 'D': *key = PcKey::kLeft; return true;
    case 'H': *key = PcKey::kHome; return true;
    case 'F': *key = PcKey::kEnd; return true;
    case 'E':
    case 'G': *key = PcKey::kCenter; return true;  // G: the Linux console's
    case 'P': *key = PcKey::kF1; return true;
    case 'Q': *key = PcKey::kF2; return true;
    case 'R': *key = PcKey::kF3; return true;
    case 'S': *key = PcKey::kF4; return true;
    default: return false;
  }
}

// The numbered keys of CSI n ~ (VT220 and its followers, the Linux
// console's shifted function keys 25..34 included).
bool NumberedKey(int number, PcKey* key, uint8_t* modifiers) {
  static constexpr struct {
    uint8_t number;
    PcKey key;
    uint8_t modifiers;
  } kNumbered[] = {
      {1, PcKey::kHome, 0},  {2, PcKey::kInsert, 0},  {3, PcKey::kDelete, 0},   {4, PcKey::kEnd, 0},
      {5, PcKey::kPageUp, 0}, {6, PcKey::kPageDown, 0}, {7, PcKey::kHome, 0},   {8, PcKey::kEnd, 0},
      {11, PcKey::kF1, 0},   {12, PcKey::kF2, 0},     {13, PcKey::kF3, 0},      {14, PcKey::kF4, 0},
      {15, PcKey::kF5, 0},   {17, PcKey::kF6, 0},     {18, PcKey::kF7, 0},      {19, PcKey::kF8, 0},
      {20, PcKey::kF9, 0},   {21, PcKey::kF10, 0},    {23, PcKey::kF11, 0},     {24, PcKey::kF12, 0},
      {25, PcKey::kF1, kShiftBit}, {26, PcKey::kF2, kShiftBit}, {28, PcKey::kF3, kShiftBit},
      {29, PcKey::kF4, kShiftBit}, {31, PcKey::kF5, kShiftBit}, {32, PcKey::kF6, kShiftBit},
      {33, PcKey::kF7, kShiftBit}, {34, PcKey::kF8, kShiftBit},
  };
  for (const auto& entry : kNumbered) {
    if (entry.number == number) {
      *key = entry.key;
      *modifiers |= entry.modifiers;
      return true;
    }
  }
  return false;
}

uint16_t CsiKey(const Parameters& p, uint8_t final_byte) {
  if (!p.plain) return kEscKey;
  PcKey key;
  if (LetterKey(final_byte, &key)) return ExtendedKeyCode(key, LetterKeyModifiers(p));
  if (final_byte == 'Z') return kShiftTabKey;
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt's shifted arrows
    LetterKey(static_cast<uint8_t>(final_byte - 'a' + 'A'), &key);
    return ExtendedKeyCode(key, kShiftBit);
  }
  uint8_t modifiers;
  switch (final_byte) {
    case '~': modifiers = p.count >= 2 ? ModifierBits(p.value[1]) : 0; break;
    case '$': modifiers = kShiftBit; break;  // rxvt's modified forms
    case '^': modifiers = kCtrlBit; break;
    case '@': modifiers = kCtrlBit | kShiftBit; break;
    default: return kEscKey;
  }
  if (p.count < 1 || !NumberedKey(p.value[0], &key, &modifiers)) return kEscKey;
  return ExtendedKeyCode(key, modifiers);
}

// SS3 (Esc O): the first function keys, the cursor keys in application
// mode, and the keypad in application mode.
uint16_t Ss3Key(const Parameters& p, uint8_t final_byte) {
  if (!p.plain) return kEscKey;
  PcKey key;
  if (LetterKey(final_byte, &key)) return ExtendedKeyCode(key, LetterKeyModifiers(p));
  if (final_byte >= 'a' && final_byte <= 'd') {  // rxvt's Ctrl-arrows
    LetterKey(static_cast<uint8_t>(final_byte - 'a' + 'A'), &key);
    return ExtendedKeyCode(key, kCtrlBit);
  }
  static constexpr uint8_t kKeypadDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (final_byte >= 'p' && final_byte <= 'y') {
    int digit = final_byte - 'p';
    return static_cast<uint16_t>(kKeypadDigitScan[digit] << 8 | ('0' + digit));
  }
  switch (final_byte) {
    case 'j': return 0x372A;  // keypad *
    case 'k': return 0x4E2B;  // keypad +
    case 'm': return 0x4A2D;  // keypad -
    case 'n': return 0x532E;  // keypad .
    case 'o': return 0xE02F;  // keypad /
    case 'M': return 0xE00D;  // keypad Enter
    case 'l': return CharacterKeyCode(',');
    case 'X': return CharacterKeyCode('=');
    default: return kEscKey;
  }
}

// Esc [ or Esc O and what follows: a control sequence, with its
// parameter bytes, intermediate bytes and final byte.
DecodedKey DecodeIntroduced(const uint8_t* bytes, int count, bool more_may_follow) {
  bool csi = bytes[1] == '[';
  uint16_t alt_alone = AltKeyCode(bytes[1]);  // nothing follows: Alt-[ or Alt-O
  if (count == 2) return more_may_follow ? NeedMore() : Key(alt_alone, 2);

  if (csi && bytes[2] == '[') {  // the Linux console's F1..F5: Esc [ [ A..E
    if (count == 3) return more_may_follow ? NeedMore() : Key(kEscKey, 3);
    if (bytes[3] >= 'A' && bytes[3] <= 'E') {
      return Key(ExtendedKeyCode(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + bytes[3] - 'A'), 0), 4);
    }
    return Key(kEscKey, 3);
  }

  int i = 2;
  while (i < count && IsParameter(bytes[i])) ++i;
  int parameters_end = i;
  // rxvt ends Shift-modified keys with '$', which is otherwise an
  // intermediate byte.
  bool dollar_final = csi && i < count && bytes[i] == '$' && parameters_end > 2;
  if (!dollar_final) {
    while (i < count && IsIntermediate(bytes[i])) ++i;
  }
  if (i == count) return more_may_follow ? NeedMore() : Key(kEscKey, count);

  uint8_t final_byte = bytes[i];
  if (dollar_final || IsFinal(final_byte)) {
    if (i != parameters_end) return Key(kEscKey, i + 1);  // intermediates: nothing a key sends
    Parameters p = ParseParameters(bytes + 2, parameters_end - 2);
    return Key(csi ? CsiKey(p, final_byte) : Ss3Key(p, final_byte), i + 1);
  }
  // A byte that cannot go on the sequence ends it unfinished and begins
  // the next key.
  return Key(i == 2 ? alt_alone : kEscKey, i);
}

DecodedKey DecodeEscape(const uint8_t* bytes, int count, bool more_may_follow) {
  if (count == 1) return more_may_follow ? NeedMore() : Key(kEscKey, 1);
  uint8_t second = bytes[1];
  if (second == '[' || second == 'O') return DecodeIntroduced(bytes, count, more_may_follow);
  // Alt with a key; a second Esc, and bytes that no Alt key gives,
  // begin the next key.
  uint16_t alt = second < 0x80 && second != kEsc ? AltKeyCode(second) : 0;
  return alt != 0 ? Key(alt, 2) : Key(kEscKey, 1);
}

// The longest known sequence that the bytes begin with, and whether more
// bytes could still make a known sequence.
const KnownSequence* MatchKnown(const uint8_t* bytes, int count, const KeyDecoderSetup& setup, bool* could_extend) {
  const KnownSequence* best = nullptr;
  *could_extend = false;
  for (int k = 0; k < setup.known_count; ++k) {
    const KnownSequence& known = setup.known[k];
    if (known.length > count) {
      if (memcmp(known.bytes, bytes, count) == 0) *could_extend = true;
    } else if (memcmp(known.bytes, bytes, known.length) == 0) {
      if (best == nullptr || known.length > best->length) best = &known;
    }
  }
  return best;
}

}  // namespace

DecodedKey DecodeKey(const uint8_t* bytes, int count, bool more_may_follow, const KeyDecoderSetup& setup) {
  if (count >= kMaxKeyBytes) {
    count = kMaxKeyBytes;
    more_may_follow = false;
  }
  if (bytes[0] != kEsc) {
    return setup.utf8 ? DecodeUtf8(bytes, count, more_may_follow) : Key(CharacterKeyCode(bytes[0]), 1);
  }
  bool could_extend;
  const KnownSequence* known = MatchKnown(bytes, count, setup, &could_extend);
  if (could_extend && more_may_follow) return NeedMore();
  if (known != nullptr) return Key(known->key, known->length);
  return DecodeEscape(bytes, count, more_may_follow);
}
