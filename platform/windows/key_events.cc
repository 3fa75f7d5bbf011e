#include "platform/windows/key_events.h"

#include "platform/pc/pc_keys.h"

namespace {

struct ExtendedKey {
  uint16_t virtual_key;
  PcKey key;
};

// Windows' virtual keys of the keys without a character. The keypad's
// keys with Num Lock off give the same virtual keys.
constexpr ExtendedKey kExtended[] = {
    {0x70, PcKey::kF1},     {0x71, PcKey::kF2},     {0x72, PcKey::kF3},     {0x73, PcKey::kF4},
    {0x74, PcKey::kF5},     {0x75, PcKey::kF6},     {0x76, PcKey::kF7},     {0x77, PcKey::kF8},
    {0x78, PcKey::kF9},     {0x79, PcKey::kF10},    {0x7A, PcKey::kF11},    {0x7B, PcKey::kF12},
    {0x24, PcKey::kHome},   {0x26, PcKey::kUp},     {0x21, PcKey::kPageUp}, {0x25, PcKey::kLeft},
    {0x0C, PcKey::kCenter}, {0x27, PcKey::kRight},  {0x23, PcKey::kEnd},    {0x28, PcKey::kDown},
    {0x22, PcKey::kPageDown}, {0x2D, PcKey::kInsert}, {0x2E, PcKey::kDelete},
};

uint8_t ModifiersOf(uint32_t control_keys) {
  uint8_t modifiers = 0;
  if (control_keys & kShiftPressed) modifiers |= kShiftBit;
  if (control_keys & (kLeftCtrlPressed | kRightCtrlPressed)) modifiers |= kCtrlBit;
  if (control_keys & (kLeftAltPressed | kRightAltPressed)) modifiers |= kAltBit;
  return modifiers;
}

}  // namespace

bool PcKeyCodeOf(const ConsoleKey& key, uint16_t* code) {
  uint8_t modifiers = ModifiersOf(key.control_keys);
  if (key.character != 0) {
    // Ctrl and Alt together are AltGr on many layouts: the character is
    // what was typed.
    bool alt_alone = (modifiers & kAltBit) && !(modifiers & kCtrlBit);
    if (alt_alone && key.character < 0x80) {
      uint16_t alt = AltKeyCode(key.character);
      if (alt != 0) {
        *code = alt;
        return true;
      }
    }
    if (key.character >= 0x80 || key.scan_code == 0) {
      // A character of the code page, or a key whose scan code the
      // console did not tell: the PC's key for an ASCII character.
      *code = key.character < 0x80 ? CharacterKeyCode(key.character)
                                   : static_cast<uint16_t>(key.scan_code << 8 | key.character);
      return true;
    }
    *code = static_cast<uint16_t>((key.scan_code & 0xFF) << 8 | key.character);
    return true;
  }
  for (const ExtendedKey& extended : kExtended) {
    if (extended.virtual_key == key.virtual_key) {
      *code = ExtendedKeyCode(extended.key, modifiers);
      return true;
    }
  }
  // Ctrl-@ (Ctrl-2 on the PC) gives the NUL character: the PC's 0300h.
  if (key.virtual_key == '2' && (modifiers & kCtrlBit)) {
    *code = 0x0300;
    return true;
  }
  return false;
}
