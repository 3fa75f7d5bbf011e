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

namespace {

// The squeezing step by step as the line's rules state it: a space with
// another one after it is removed, from the second character on, and the
// same position is looked at again.
std::string SqueezedStepByStep(std::string line) {
  size_t i = 1;
  while (i + 1 < line.size()) {
    if (line[i] == ' ' && line[i + 1] == ' ') {
      line.erase(i, 1);
    } else {
      ++i;
    }
  }
  return line;
}

}  // namespace

// Runs of one to three spaces at every place of lines up to 40
// characters, alone and with a second run further on.
TEST(SqueezeSpaces, RunsAtEveryOffset) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t run = 1; run <= 3; ++run) {
      for (size_t at = 0; at + run <= length; ++at) {
        for (bool second : {false, true}) {
          std::string in(length, 'x');
          for (size_t i = 0; i < length; ++i) in[i] = static_cast<char>(i % 5 == 4 ? ' ' : 'a' + i % 26);
          in.replace(at, run, std::string(run, ' '));
          if (second && at + run + 3 < length) in.replace(at + run + 1, 2, "  ");
          ShortText line = T(in);
          SqueezeSpaces(line);
          ASSERT_EQ(S(line), SqueezedStepByStep(in)) << "[" << in << "]";
        }
      }
    }
  }
}
