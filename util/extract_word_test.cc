#include "util/extract_word.h"

#include <gtest/gtest.h>

#include "util/test_text.h"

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
