/*
 * Checks that upper-casing changes only "a" to "z" and leaves the argument as it was, first on
 * chosen texts, then with every byte value at every place; the last test covers texts too long to
 * fit.
 */
#include "util/up_str.h"

#include <gtest/gtest.h>

#include "util/test_text.h"

TEST(UpStr, RaisesOnlyAsciiLetters) {
  struct Case { std::string in, out; } cases[] = {
      {"Tone 440 10", "TONE 440 10"},
      {"", ""},
      {"az AZ @[`{", "AZ AZ @[`{"},  // the neighbours of the letters stay
      {"0123 ;$-+_\t", "0123 ;$-+_\t"},
      {"\xe4\xf6\xfc\xe9\x80\xff", "\xe4\xf6\xfc\xe9\x80\xff"},  // no case above 0x7F
  };
  for (const auto& c : cases) {
    auto in = T(c.in);
    EXPECT_EQ(S(UpStr(in)), c.out) << c.in;
    EXPECT_EQ(S(in), c.in) << "the argument is a private copy";
  }
}

// Every byte value at every place of texts from 1 to 40 characters.
TEST(UpStr, EveryByteAtEveryOffset) {
  for (uint16_t length = 1; length <= 40; ++length) {
    for (uint16_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        // The "q" neighbours must all rise too, so a byte that stops the loop early shows: "q{q"
        // must give "Q{Q".
        std::string in(length, 'q');
        in[at] = static_cast<char>(byte);
        std::string out(length, 'Q');
        out[at] = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
        ASSERT_EQ(S(UpStr(T(in))), out) << length << " " << at << " " << byte;
      }
    }
  }
}

TEST(ShortText, StoringBeyondTheMaximumKeepsTheFirstCharacters) {
  Text<15> word;
  word.Append("abcdefghijklmnopqrst");
  EXPECT_EQ(S(word), "abcdefghijklmno");
  // A length wrapped at 256 would be 44 here; 255 shows a cut.
  ShortText line = T(std::string(300, 'x'));
  EXPECT_EQ(line.length, 255);
}
