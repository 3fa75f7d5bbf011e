// The five lines the program shows first, as the tests expect them: the
// fake platform's tests and the tests of the built binary compare with
// these, independently of the program's own copy.
#pragma once

namespace test_banner {

inline constexpr int kLineCount = 5;
inline constexpr const char* kLines[kLineCount] = {
    "",
    "Zunderlo v1.0",
    "Made by the Zunderlo authors.",
    "The Zunderlo authors <authors@zunderlo.example>",
    "",
};

}  // namespace test_banner
