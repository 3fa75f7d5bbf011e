#include "util/squeeze_spaces.h"

#include <gtest/gtest.h>

#include "util/test_text.h"

TEST(SqueezeSpaces, Table) {
  struct Case { std::string in, out; } cases[] = {
      {"TONE   440    10", "TONE 440 10"},
      {"WAIT 10   ", "WAIT 10 "},
      {"     ", "  "},          // the first character is never removed
      {" TONE", " TONE"},
      {"  TONE", "  TONE"},
      {"   TONE", "  TONE"},
      {"", ""},
      {" ", " "},
      {"x", "x"},
      {"A\t\t  B", "A\t\t B"},  // a tab is not a space
      {"A \t  B", "A \t B"},
      {"  ", "  "},
      {"A  ", "A "},
  };
  for (const auto& c : cases) {
    ShortText line = T(c.in);
    SqueezeSpaces(line);
    EXPECT_EQ(S(line), c.out) << "[" << c.in << "]";
  }
}
