#include "util/extract_word.h"

#include <gtest/gtest.h>

#include <random>

#include "util/squeeze_spaces.h"
#include "util/test_text.h"
#include "util/up_str.h"

TEST(ExtractWord, Table) {
  struct Case { std::string line; int16_t n; std::string word; } cases[] = {
      {"TONE 440 10", 1, "TONE"},
      {"TONE 440 10", 2, "440"},
      {"TONE 440 10", 3, "10"},
      {"TONE 440 10", 4, ""},
      {"TONE 440 10", 0, ""},
      {"TONE 440 10", -1, ""},
      {"TONE 440 10", -32768, ""},
      {"TONE 440 10", 32767, ""},
      {"", 1, ""},
      {"", 2, ""},
      {"", 3, ""},
      {"WAIT", 2, ""},
      {"WAIT ", 2, ""},           // the only space is the last character
      {" TONE 440", 1, ""},
      {" TONE 440", 2, "TONE"},
      {"TONE  440", 2, ""},       // two spaces enclose an empty word
      {"TONE  440", 3, "440"},
      {"TONE 4_40 10", 2, "440"}, // characters outside the set are dropped
      {"TONE 4\t4`0\x7f\x80\xff 10", 2, "440"},
      {"TONE_1 2", 1, "TONE_1"},  // word 1 is not filtered
      {"TO\tNE\x80 2", 1, "TO\tNE\x80"},
      {"TONE 440HZ 10", 2, "440HZ"},
      {"TONE $1B8;x 10", 2, "$1B8;x"},
      {"TONE ___ 10", 2, ""},      // filtered to nothing
      {"ABCDEFGHIJKLMNOPQRST 1", 1, "ABCDEFGHIJKLMNO"},
      {"X ABCDEFGHIJKLMNOPQRST", 2, "ABCDEFGHIJKLMNO"},
      {"X A_B_C_D_E_F_G_H_I_J_K_L_M_N_O_P_Q", 2, "ABCDEFGHIJKLMNO"},  // 15 retained
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(ExtractWord(T(c.line), c.n)), c.word) << "[" << c.line << "] n=" << c.n;
  }
}

TEST(ExtractWord, WordCharsHasTheNinetyTwoPrintableCharacters) {
  int members = 0;
  for (int c = 0; c < 256; ++c) {
    bool expected = c > 0x20 && c < 0x7F && c != '_' && c != '`';
    EXPECT_EQ(IsWordChar(static_cast<uint8_t>(c)), expected) << c;
    members += IsWordChar(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(members, 92);
}

TEST(ExtractWord, ReadsNothingBeyondTheLinesLength) {
  ShortText line = T("TONE 440");
  line.chars[8] = ' ';  // stale bytes past the end must not count
  line.chars[9] = '7';
  EXPECT_EQ(S(ExtractWord(line, 3)), "");
  EXPECT_EQ(S(ExtractWord(line, 2)), "440");
}

namespace {

// What the player's lexical rules give for word n of a line.
std::string WordOfTreatedLine(const std::string& line, int16_t n) {
  ShortText treated = UpStr(T(line));
  SqueezeSpaces(treated);
  return S(ExtractWord(treated, n));
}

// Words 2 to n of the line by NextArgument, from the end of word 1.
std::string Argument(const std::string& line, int16_t n) {
  uint16_t length = static_cast<uint16_t>(line.size());
  uint16_t pos = 0;
  while (pos < length && line[pos] != ' ') ++pos;
  std::string word;
  for (int16_t k = 2; k <= n; ++k) word = S(NextArgument(line.data(), length, &pos));
  return word;
}

}  // namespace

TEST(NextArgument, GivesTheWordsOfTheUpperCasedSqueezedLine) {
  struct Case { std::string line; int16_t n; std::string word; } cases[] = {
      {"tone 440 10", 2, "440"},
      {"tone 440 10", 3, "10"},
      {"tone 440 10", 4, ""},
      {"TONE   $1b8    10   ", 2, "$1B8"},
      {"TONE   $1b8    10   ", 3, "10"},
      {"TONE   $1b8    10   ", 4, ""},   // the trailing run is one space, the line's last character
      {"WAIT", 2, ""},
      {"WAIT ", 2, ""},
      {"WAIT     ", 2, ""},
      {"WAIT x_y`z\x80{|}~ 1", 2, "XYZ{|}~"},
      {"WAIT\t5 6", 2, "6"},             // a tab does not separate words
      {"X abcdefghijklmnopqrst", 2, "ABCDEFGHIJKLMNO"},
      {"X a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p", 2, "ABCDEFGHIJKLMNO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Argument(c.line, c.n), c.word) << "[" << c.line << "] n=" << c.n;
    EXPECT_EQ(WordOfTreatedLine(c.line, c.n), c.word) << "[" << c.line << "] n=" << c.n;
  }
}

// Lines made mostly of spaces, letters of both cases, digits and the
// characters that words drop, so that runs, cuts and filters meet in
// every combination.
TEST(NextArgument, AgreesWithTheLexicalRulesOnRandomLines) {
  const char alphabet[] = "    aZz$-09_`\t\x7f\x80\xff{~";
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string line(1, "TtWwx;"[random() % 6]);  // anything but a space first
    size_t length = random() % 2 == 0 ? random() % 24 : random() % 255;
    while (line.size() < length) line += alphabet[random() % (sizeof alphabet - 1)];
    for (int16_t n = 2; n <= 5; ++n) {
      ASSERT_EQ(Argument(line, n), WordOfTreatedLine(line, n)) << "[" << line << "] n=" << n;
    }
  }
}

TEST(NextArgument, ReadsNothingBeyondTheLengthAndStopsAtTheWordsEnd) {
  const char line[] = "TONE   440 10";
  uint16_t pos = 4;
  EXPECT_EQ(S(NextArgument(line, 9, &pos)), "44");
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(S(NextArgument(line, 9, &pos)), "");
  EXPECT_EQ(pos, 9);
  pos = 4;
  EXPECT_EQ(S(NextArgument(line, 13, &pos)), "440");
  EXPECT_EQ(pos, 10);  // on the space before the next word
}
