#include "platform/pc/pc_keys.h"

namespace {

struct ExtendedCodes {
  uint8_t plain, shift, ctrl, alt;  // 0: the PC has no such combination
};

// Indexed by PcKey. Shift leaves the grey keys as they are.
constexpr ExtendedCodes kExtended[] = {
    {59, 84, 94, 104},   {60, 85, 95, 105},   {61, 86, 96, 106},   {62, 87, 97, 107},
    {63, 88, 98, 108},   {64, 89, 99, 109},   {65, 90, 100, 110},  {66, 91, 101, 111},
    {67, 92, 102, 112},  {68, 93, 103, 113},  {133, 135, 137, 139}, {134, 136, 138, 140},
    {71, 0, 119, 151},   // Home
    {72, 0, 141, 152},   // Up
    {73, 0, 132, 153},   // PgUp
    {75, 0, 115, 155},   // Left
    {76, 0, 143, 0},     // the keypad's 5
    {77, 0, 116, 157},   // Right
    {79, 0, 117, 159},   // End
    {80, 0, 145, 160},   // Down
    {81, 0, 118, 161},   // PgDn
    {82, 0, 146, 162},   // Ins
    {83, 0, 147, 163},   // Del
};
static_assert(sizeof(kExtended) / sizeof(kExtended[0]) == static_cast<int>(PcKey::kDelete) + 1);

// Scan codes of the keys that give the printable characters 0x20..0x7E,
// shifted or not.
constexpr uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

uint16_t Code(uint8_t scan, uint8_t character) { return static_cast<uint16_t>(scan << 8 | character); }

// The digit row, shifted or not, has Alt codes of its own: 1..9, 0, -, =
// give 120..131.
int AltDigitRowIndex(uint8_t character) {
  static constexpr char kPlain[] = "1234567890-=";
  static constexpr char kShifted[] = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i) {
    if (character == kPlain[i] || character == kShifted[i]) return i;
  }
  return -1;
}

}  // namespace

uint16_t ExtendedKeyCode(PcKey key, uint8_t modifiers) {
  const ExtendedCodes& codes = kExtended[static_cast<int>(key)];
  uint8_t scan = 0;
  if (modifiers & (kAltBit | kMetaBit)) {
    scan = codes.alt;
  } else if (modifiers & kCtrlBit) {
    scan = codes.ctrl;
  } else if (modifiers & kShiftBit) {
    scan = codes.shift;
  }
  return Code(scan != 0 ? scan : codes.plain, 0);
}

uint16_t CharacterKeyCode(uint8_t character) {
  if (character >= 0x20 && character < 0x7F) return Code(kPrintableScan[character - 0x20], character);
  switch (character) {
    case 0x00: return 0x0300;  // Ctrl-@: the PC gives it as an extended key
    case 0x08: return Code(0x0E, character);  // Backspace on many terminals
    case 0x09: return Code(0x0F, character);  // Tab
    case 0x0D: return Code(0x1C, character);  // Enter
    case 0x1B: return kEscKey;
    case 0x1C: return Code(0x2B, character);  // Ctrl-backslash
    case 0x1D: return Code(0x1B, character);  // Ctrl-]
    case 0x1E: return Code(0x07, character);  // Ctrl-^
    case 0x1F: return Code(0x0C, character);  // Ctrl-_
    case 0x7F: return Code(0x0E, character);  // Backspace on most terminals
    default: break;
  }
  if (character >= 0x01 && character <= 0x1A) {
    return Code(kPrintableScan['A' + character - 1 - 0x20], character);  // Ctrl-letter
  }
  return Code(0, character);
}

uint16_t AltKeyCode(uint8_t character) {
  if (character == ' ') return 0x3920;  // the PC gives Alt-Space as a space
  int digit_row = AltDigitRowIndex(character);
  if (digit_row >= 0) return Code(static_cast<uint8_t>(120 + digit_row), 0);
  if (character > 0x20 && character < 0x7F) return Code(kPrintableScan[character - 0x20], 0);
  switch (character) {
    case 0x08:
    case 0x7F: return 0x0E00;  // Alt-Backspace
    case 0x09: return 0xA500;  // Alt-Tab
    case 0x0D: return 0x1C00;  // Alt-Enter
    default: return 0;
  }
}
