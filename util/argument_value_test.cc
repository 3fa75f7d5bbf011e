#include "util/argument_value.h"

#include <gtest/gtest.h>

#include <string>

#include "util/extract_word.h"
#include "util/str_to_int.h"

namespace {

// The value and the place after it, as the gathered word gives them.
std::pair<int16_t, uint16_t> Gathered(const std::string& line, uint16_t pos) {
  int16_t value = StrToInt(NextArgument(line.data(), static_cast<uint16_t>(line.size()), &pos));
  return {value, pos};
}

std::pair<int16_t, uint16_t> Read(const std::string& line, uint16_t pos) {
  int16_t value = NextArgumentValue(line.data(), static_cast<uint16_t>(line.size()), &pos);
  return {value, pos};
}

}  // namespace

// Plain digits, the forms around them that the one-pass reading must leave
// to the gathered word (five digits and more, signs, "$", filtered and
// glued characters), and every place to start from.
TEST(ArgumentValue, AgreesWithTheGatheredWord) {
  const std::string words[] = {
      "0", "7", "10", "440", "9999", "10000", "32767", "32768", "65535", "65536", "00000000000000010", "0000", "00000",
      "-1", "+5", "$1B8", "$", "4_40", "1`0", "44\x01" "0", "440Hz", "10;", "1.5", "", "\x7f" "5", "5\x7f", "\xb5" "3",
      "3\xb5", "/", ":", "9/", "0:"};
  const std::string spaces[] = {"", " ", "   "};
  for (const auto& word : words) {
    for (const auto& before : spaces) {
      for (const std::string after : {"", " ", " 12", "  x"}) {
        std::string line = "WAIT" + before + word + after;
        for (uint16_t pos = 4; pos <= line.size(); ++pos) {
          EXPECT_EQ(Read(line, pos), Gathered(line, pos)) << "[" << line << "] from " << pos;
        }
      }
    }
  }
}
