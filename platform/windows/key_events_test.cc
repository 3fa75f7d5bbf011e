/*
 * Runs PcKeyCodeOf over a table of console key events, once per row. A row pairs an event with the
 * BIOS code it must give, or with none when the key is no key to the BIOS. In the plain rows the
 * code is the scan code in the high byte and the character in the low one; some Ctrl, Alt, Shift
 * and function key rows expect another high byte, such as 0x8D for Ctrl with cursor up.
 */
#include "platform/windows/key_events.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Virtual keys of the Windows console.
constexpr uint16_t kVkReturn = 0x0D, kVkEscape = 0x1B, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12,
                   kVkCapital = 0x14, kVkUp = 0x26, kVkDelete = 0x2E, kVkF1 = 0x70, kVkF11 = 0x7A, kVkLwin = 0x5B;
constexpr uint32_t kCtrl = kLeftCtrlPressed, kAlt = kLeftAltPressed, kShift = kShiftPressed;
constexpr uint32_t kNumLockOn = 0x0020, kEnhanced = 0x0100;

// The name becomes part of the test's name, so it must be unique in the table and hold no spaces
// or punctuation.
struct EventCase {
  const char* name;
  ConsoleKey event;
  std::optional<uint16_t> code;  // none: not a key
};

class PcKeyCodeTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(PcKeyCodeTest, GivesTheBiosCode) {
  const EventCase& c = GetParam();
  // No row expects 0xFFFF, so a key reported without its code written fails the comparison.
  uint16_t code = 0xFFFF;
  bool is_key = PcKeyCodeOf(c.event, &code);
  ASSERT_EQ(is_key, c.code.has_value());
  if (c.code) {
    EXPECT_EQ(code, *c.code) << std::hex << code;
  }
}

// Alt drops the character: 'x' with scan code 0x2D gives 0x2D00. Ctrl with the right Alt is AltGr
// and keeps it: '@' on 0x10 gives 0x1040.
INSTANTIATE_TEST_SUITE_P(
    Events, PcKeyCodeTest,
    ::testing::Values(
        EventCase{"Letter", {'A', 0x1E, 'a', 0}, 0x1E61},
        EventCase{"ShiftedLetter", {'A', 0x1E, 'A', kShift}, 0x1E41},
        EventCase{"Enter", {kVkReturn, 0x1C, '\r', 0}, 0x1C0D},
        EventCase{"Escape", {kVkEscape, 0x01, 0x1B, 0}, 0x011B},
        EventCase{"CtrlCAsAKey", {'C', 0x2E, 0x03, kCtrl}, 0x2E03},
        EventCase{"NumLockChangesNothing", {'A', 0x1E, 'a', kNumLockOn}, 0x1E61},
        // A console that tells no scan code: the PC's key for the character.
        EventCase{"NoScanCodeTold", {0, 0, 'q', 0}, 0x1071},
        EventCase{"CodePageCharacter", {0xDE, 0x28, 0x84, 0}, 0x2884},
        EventCase{"AltLetter", {'X', 0x2D, 'x', kAlt}, 0x2D00},
        EventCase{"AltDigitRow", {'1', 0x02, '1', kAlt}, 0x7800},
        EventCase{"AltGrCharacterIsTheCharacter", {'Q', 0x10, '@', kCtrl | kRightAltPressed}, 0x1040},
        EventCase{"CursorUp", {kVkUp, 0x48, 0, kEnhanced}, 0x4800},
        EventCase{"CtrlCursorUp", {kVkUp, 0x48, 0, kEnhanced | kRightCtrlPressed}, 0x8D00},
        EventCase{"Delete", {kVkDelete, 0x53, 0, kEnhanced}, 0x5300},
        EventCase{"F1", {kVkF1, 0x3B, 0, 0}, 0x3B00},
        EventCase{"ShiftF1", {kVkF1, 0x3B, 0, kShift}, 0x5400},
        EventCase{"AltF1", {kVkF1, 0x3B, 0, kAlt}, 0x6800},
        EventCase{"F11", {kVkF11, 0x57, 0, 0}, 0x8500},
        EventCase{"CtrlAt", {'2', 0x03, 0, kCtrl}, 0x0300},
        EventCase{"ShiftAlone", {kVkShift, 0x2A, 0, kShift}, std::nullopt},
        EventCase{"CtrlAlone", {kVkControl, 0x1D, 0, kCtrl}, std::nullopt},
        EventCase{"AltAlone", {kVkMenu, 0x38, 0, kAlt}, std::nullopt},
        EventCase{"CapsLock", {kVkCapital, 0x3A, 0, 0}, std::nullopt},
        EventCase{"WindowsKey", {kVkLwin, 0x5B, 0, kEnhanced}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
