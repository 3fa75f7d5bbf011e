#include "platform/posix/terminal/key_decoder.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// A byte string that may hold NUL.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

struct Case {
  std::string bytes;
  uint16_t key;
  int length;  // bytes the key takes; the rest begin the next key
};

DecodedKey Decode(const std::string& bytes, bool more_may_follow, const KeyDecoderSetup& setup) {
  return DecodeKey(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                   more_may_follow, setup);
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    char hex[8];
    snprintf(hex, sizeof hex, c >= 0x21 && c < 0x7F ? "%c" : "\\x%02X", c);
    shown += hex;
  }
  return shown;
}

// Every case as a terminal delivers it: the whole key at once, and no
// more byte after it for now.
void ExpectKeys(const std::vector<Case>& cases, const KeyDecoderSetup& setup) {
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    DecodedKey decoded = Decode(c.bytes, true, setup);
    if (decoded.need_more) decoded = Decode(c.bytes, false, setup);
    EXPECT_FALSE(decoded.need_more);
    EXPECT_EQ(decoded.key, c.key) << std::hex << "got 0x" << decoded.key << ", want 0x" << c.key;
    EXPECT_EQ(decoded.length, c.length);
  }
}

KeyDecoderSetup Utf8() {
  KeyDecoderSetup setup;
  setup.utf8 = true;
  return setup;
}

TEST(KeyDecoderTest, CharactersGiveTheirCodeAndTheirKeysScanCode) {
  ExpectKeys(
      {
          {"a", 0x1E61, 1},        {"A", 0x1E41, 1},       {"z", 0x2C7A, 1},     {"1", 0x0231, 1},
          {"!", 0x0221, 1},        {" ", 0x3920, 1},       {"~", 0x297E, 1},     {"\\", 0x2B5C, 1},
          {"\r", 0x1C0D, 1},       {"\t", 0x0F09, 1},      {"\x7F", 0x0E7F, 1},  {"\b", 0x0E08, 1},
          {"\x03", 0x2E03, 1},     {"\x1A", 0x2C1A, 1},    {"\x13", 0x1F13, 1},  {"\x11", 0x1011, 1},
          {"\x0A", 0x240A, 1},     {"\x1C", 0x2B1C, 1},    {"\x1F", 0x0C1F, 1},
          // Ctrl-@ is an extended key on the PC; 0x0000 is the break's key alone.
          {Bytes("\0"), 0x0300, 1},
          // One key, never the bytes after it.
          {"ab", 0x1E61, 1},       {"\r\r", 0x1C0D, 1},
      },
      Utf8());
}

TEST(KeyDecoderTest, Utf8CharacterIsOneKeyGivingItsFirstByte) {
  ExpectKeys(
      {
          {"\xC3\xA9", 0x00C3, 2},             // é
          {"\xE2\x82\xAC", 0x00E2, 3},         // €
          {"\xF0\x9F\x98\x80", 0x00F0, 4},     // an emoji
          {"\xC3\xA9x", 0x00C3, 2},            // and nothing after it
          // Broken characters: the byte that breaks one begins the next key.
          {"\xC3" "A", 0x00C3, 1},
          {"\xE2\x82" "A", 0x00E2, 2},
          {"\xC3\xC3\xA9", 0x00C3, 1},
          {"\x80", 0x0080, 1},                 // a stray continuation byte
          {"\xFF", 0x00FF, 1},
          {"\xC0\x80", 0x00C0, 1},             // overlong forms begin nothing
          {"\xE0\x80\x80", 0x00E0, 1},
          {"\xED\xA0\x80", 0x00ED, 1},         // a surrogate
          {"\xF4\x90\x80\x80", 0x00F4, 1},     // beyond U+10FFFF
          // Cut short by the time-out: what came is the key.
          {"\xE2\x82", 0x00E2, 2},
      },
      Utf8());
}

TEST(KeyDecoderTest, WithoutUtf8EveryByteIsAKey) {
  ExpectKeys({{"\xC3\xA9", 0x00C3, 1}, {"\xE9", 0x00E9, 1}, {"\x1B[A", 0x4800, 3}}, KeyDecoderSetup{});
}

TEST(KeyDecoderTest, FunctionAndCursorKeysOfXtermLinuxTmuxAndScreen) {
  ExpectKeys(
      {
          // F1..F4 as SS3 (xterm, tmux, screen), F1..F5 on the Linux console.
          {"\x1BOP", 0x3B00, 3}, {"\x1BOQ", 0x3C00, 3}, {"\x1BOR", 0x3D00, 3}, {"\x1BOS", 0x3E00, 3},
          {"\x1B[[A", 0x3B00, 4}, {"\x1B[[B", 0x3C00, 4}, {"\x1B[[C", 0x3D00, 4}, {"\x1B[[D", 0x3E00, 4},
          {"\x1B[[E", 0x3F00, 4},
          // The VT220 numbers.
          {"\x1B[11~", 0x3B00, 5}, {"\x1B[12~", 0x3C00, 5}, {"\x1B[13~", 0x3D00, 5}, {"\x1B[14~", 0x3E00, 5},
          {"\x1B[15~", 0x3F00, 5}, {"\x1B[17~", 0x4000, 5}, {"\x1B[18~", 0x4100, 5}, {"\x1B[19~", 0x4200, 5},
          {"\x1B[20~", 0x4300, 5}, {"\x1B[21~", 0x4400, 5}, {"\x1B[23~", 0x8500, 5}, {"\x1B[24~", 0x8600, 5},
          // Cursor keys, normal and application mode.
          {"\x1B[A", 0x4800, 3}, {"\x1B[B", 0x5000, 3}, {"\x1B[C", 0x4D00, 3}, {"\x1B[D", 0x4B00, 3},
          {"\x1BOA", 0x4800, 3}, {"\x1BOB", 0x5000, 3}, {"\x1BOC", 0x4D00, 3}, {"\x1BOD", 0x4B00, 3},
          {"\x1B[H", 0x4700, 3}, {"\x1B[F", 0x4F00, 3}, {"\x1BOH", 0x4700, 3}, {"\x1BOF", 0x4F00, 3},
          {"\x1B[E", 0x4C00, 3}, {"\x1B[G", 0x4C00, 3},  // the keypad's 5
          // Editing keys.
          {"\x1B[1~", 0x4700, 4}, {"\x1B[2~", 0x5200, 4}, {"\x1B[3~", 0x5300, 4}, {"\x1B[4~", 0x4F00, 4},
          {"\x1B[5~", 0x4900, 4}, {"\x1B[6~", 0x5100, 4}, {"\x1B[7~", 0x4700, 4}, {"\x1B[8~", 0x4F00, 4},
          {"\x1B[Z", 0x0F00, 3},  // Shift-Tab
          // The keypad in application mode.
          {"\x1BOp", 0x5230, 3}, {"\x1BOy", 0x4939, 3}, {"\x1BOM", 0xE00D, 3}, {"\x1BOk", 0x4E2B, 3},
          // A sequence is taken whole and never beyond.
          {"\x1BOPx", 0x3B00, 3}, {"\x1B[15~\x1B[15~", 0x3F00, 5},
      },
      Utf8());
}

TEST(KeyDecoderTest, ModifiedKeysGiveThePcsCodesForThem) {
  ExpectKeys(
      {
          // Shift, Ctrl and Alt with F1..F12.
          {"\x1B[1;2P", 0x5400, 6}, {"\x1B[1;5P", 0x5E00, 6}, {"\x1B[1;3P", 0x6800, 6},
          {"\x1B[1;2S", 0x5700, 6}, {"\x1B[15;2~", 0x5800, 7}, {"\x1B[21;5~", 0x6700, 7},
          {"\x1B[21;3~", 0x7100, 7}, {"\x1B[23;2~", 0x8700, 7}, {"\x1B[24;2~", 0x8800, 7},
          {"\x1B[23;5~", 0x8900, 7}, {"\x1B[24;5~", 0x8A00, 7}, {"\x1B[23;3~", 0x8B00, 7},
          {"\x1B[24;3~", 0x8C00, 7},
          {"\x1BO5P", 0x5E00, 4}, {"\x1BO2Q", 0x5500, 4},  // older SS3 forms
          {"\x1B[25~", 0x5400, 5}, {"\x1B[34~", 0x5B00, 5},  // the Linux console's shifted keys
          // Ctrl with the cursor and editing keys.
          {"\x1B[1;5A", 0x8D00, 6}, {"\x1B[1;5B", 0x9100, 6}, {"\x1B[1;5C", 0x7400, 6},
          {"\x1B[1;5D", 0x7300, 6}, {"\x1B[1;5H", 0x7700, 6}, {"\x1B[1;5F", 0x7500, 6},
          {"\x1B[5;5~", 0x8400, 6}, {"\x1B[6;5~", 0x7600, 6}, {"\x1B[2;5~", 0x9200, 6},
          {"\x1B[3;5~", 0x9300, 6}, {"\x1B[1;5E", 0x8F00, 6},
          // Alt with them.
          {"\x1B[1;3A", 0x9800, 6}, {"\x1B[1;3B", 0xA000, 6}, {"\x1B[1;3C", 0x9D00, 6},
          {"\x1B[1;3D", 0x9B00, 6}, {"\x1B[1;3H", 0x9700, 6}, {"\x1B[1;3F", 0x9F00, 6},
          {"\x1B[5;3~", 0x9900, 6}, {"\x1B[6;3~", 0xA100, 6}, {"\x1B[2;3~", 0xA200, 6},
          {"\x1B[3;3~", 0xA300, 6},
          // Shift leaves the grey keys as they are; the PC has no code
          // for Alt with the keypad's 5.
          {"\x1B[1;2A", 0x4800, 6}, {"\x1B[3;2~", 0x5300, 6}, {"\x1B[1;3E", 0x4C00, 6},
          // Alt wins over Ctrl, Ctrl over Shift; Meta counts as Alt.
          {"\x1B[1;7A", 0x9800, 6}, {"\x1B[1;6C", 0x7400, 6}, {"\x1B[1;9A", 0x9800, 6},
          {"\x1B[1;8P", 0x6800, 6},
          // rxvt's forms.
          {"\x1B[2$", 0x5200, 4}, {"\x1B[11^", 0x5E00, 5}, {"\x1B[11@", 0x5E00, 5}, {"\x1B[a", 0x4800, 3},
          {"\x1BOd", 0x7300, 3},
          // Sub-parameters carry nothing the PC can tell.
          {"\x1B[1;5:1A", 0x8D00, 8},
      },
      Utf8());
}

TEST(KeyDecoderTest, AltWithAKeyGivesThatKeysScanCode) {
  ExpectKeys(
      {
          {"\x1B" "a", 0x1E00, 2}, {"\x1B" "A", 0x1E00, 2}, {"\x1Bz", 0x2C00, 2}, {"\x1B" "1", 0x7800, 2},
          {"\x1B" "0", 0x8100, 2}, {"\x1B-", 0x8200, 2},    {"\x1B=", 0x8300, 2}, {"\x1B!", 0x7800, 2},
          {"\x1B;", 0x2700, 2},    {"\x1B/", 0x3500, 2},    {"\x1B ", 0x3920, 2}, {"\x1B\x7F", 0x0E00, 2},
          {"\x1B\r", 0x1C00, 2},   {"\x1B\t", 0xA500, 2},
          // Esc [ and Esc O with nothing after them in time.
          {"\x1B[", 0x1A00, 2},    {"\x1BO", 0x1800, 2},
      },
      Utf8());
}

TEST(KeyDecoderTest, LoneEscAndBytesThatContinueNoSequence) {
  ExpectKeys(
      {
          {"\x1B", 0x011B, 1},
          // A second Esc, a control character or a UTF-8 byte after Esc
          // begins the next key.
          {"\x1B\x1B", 0x011B, 1},
          {"\x1B\x1B[A", 0x011B, 1},
          {"\x1B\x03", 0x011B, 1},
          {"\x1B\xC3\xA9", 0x011B, 1},
          {Bytes("\x1B\0"), 0x011B, 1},
          {"\x1B[\r", 0x1A00, 2},
          {"\x1BO\x1B", 0x1800, 2},
          // A broken sequence is a key up to the byte that breaks it.
          {"\x1B[1\x1B[A", 0x011B, 3},
          {"\x1B[1;5\r", 0x011B, 5},
          {"\x1B[[Z", 0x011B, 3},
          {"\x1B[[", 0x011B, 3},
          // Cut short by the time-out: taken whole all the same.
          {"\x1B[1;5", 0x011B, 5},
          {"\x1B[2", 0x011B, 3},
      },
      Utf8());
}

TEST(KeyDecoderTest, UnknownSequencesAreTakenWholeAsEsc) {
  ExpectKeys(
      {
          {"\x1B[200~", 0x011B, 6},     // start of a paste
          {"\x1B[99~", 0x011B, 5},
          {"\x1B[?1;2c", 0x011B, 7},    // private parameters
          {"\x1B[1 q", 0x011B, 5},      // intermediate bytes
          {"\x1B[27;5;9~", 0x011B, 9},
          {"\x1B[5u", 0x011B, 4},
          {"\x1BOz", 0x011B, 3},
      },
      Utf8());
}

TEST(KeyDecoderTest, OverlongSequenceEndsAtTheLimit) {
  std::string bytes = "\x1B[" + std::string(40, '1') + "~";
  DecodedKey decoded = Decode(bytes, true, Utf8());
  EXPECT_FALSE(decoded.need_more);
  EXPECT_EQ(decoded.key, 0x011B);
  EXPECT_EQ(decoded.length, kMaxKeyBytes);
}

// What the reading loop relies on: every proper beginning of a key asks
// for more, so the key is never cut while its bytes are still coming.
TEST(KeyDecoderTest, EveryBeginningOfASequenceAsksForMore) {
  const char* const kSequences[] = {
      "\x1BOP", "\x1B[[A", "\x1B[15~", "\x1B[1;5A", "\x1B[24;3~", "\x1BO5P", "\x1B[2$",
      "\xF0\x9F\x98\x80", "\xE2\x82\xAC", "\x1B[200~",
  };
  for (const char* sequence : kSequences) {
    std::string whole = sequence;
    for (size_t length = 1; length < whole.size(); ++length) {
      SCOPED_TRACE(Shown(whole.substr(0, length)));
      EXPECT_TRUE(Decode(whole.substr(0, length), true, Utf8()).need_more);
    }
    SCOPED_TRACE(Shown(whole));
    DecodedKey decoded = Decode(whole, true, Utf8());
    EXPECT_FALSE(decoded.need_more);
    EXPECT_EQ(decoded.length, static_cast<int>(whole.size()));
  }
}

KnownSequence Known(const char* bytes, uint16_t key) {
  KnownSequence known{};
  known.length = static_cast<uint8_t>(strlen(bytes));
  memcpy(known.bytes, bytes, known.length);
  known.key = key;
  return known;
}

TEST(KeyDecoderTest, SequencesFromTheTerminalsDescriptionWin) {
  const KnownSequence known[] = {
      Known("\x1Bp", 0x3B00),      // a terminal whose F1 looks like Alt-p
      Known("\x1BZ", 0x3D00),      // and one sequence that begins another
      Known("\x1BZZ", 0x3E00),
      Known("\x1B[11~", 0x3B00),   // the same as built in
  };
  KeyDecoderSetup setup = Utf8();
  setup.known = known;
  setup.known_count = 4;
  ExpectKeys(
      {
          {"\x1Bp", 0x3B00, 2},
          {"\x1BZZ", 0x3E00, 3},
          {"\x1BZq", 0x3D00, 2},
          {"\x1BZ", 0x3D00, 2},
          {"\x1B[11~", 0x3B00, 5},
          {"\x1Bq", 0x1000, 2},    // the rest as built in
          {"\x1B[A", 0x4800, 3},
      },
      setup);
  EXPECT_TRUE(Decode("\x1BZ", true, setup).need_more);
}

}  // namespace
