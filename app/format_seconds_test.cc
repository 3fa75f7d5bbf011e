#include "app/format_seconds.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "util/test_text.h"

TEST(FormatSeconds, Table) {
  struct Case { int32_t ms; std::string figure; } cases[] = {
      {0, "    0.00"},
      {10, "    0.01"},
      {3500, "    3.50"},
      {65530, "   65.53"},
      {99999990, "99999.99"},
      {100000000, "100000.00"},          // nine characters, no space in front
      {2147483647, "2147483.65"},
      {2147483640, "2147483.64"},
      {-10, "   -0.01"},
      {-32768, "  -32.77"},
      {-4, "   -0.00"},
      {-1, "   -0.00"},
      {-5, "   -0.01"},                  // ties go away from zero, both signs
      {5, "    0.01"},
      {15, "    0.02"},
      {4, "    0.00"},
      {994, "    0.99"},
      {995, "    1.00"},
      {-2147483647 - 1, "-2147483.65"},
      {-99999990, "-99999.99"},
      {-9999990, "-9999.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(FormatSeconds(c.ms)), c.figure) << c.ms;
}

// Every total that is a multiple of 10 has an exact figure; compare with
// the C library's formatting of the exact decimal, over a spread of totals.
TEST(FormatSeconds, ExactForMultiplesOfTen) {
  for (int64_t ms = -2147483640; ms <= 2147483640; ms += 12345670) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%s%lld.%02lld", ms < 0 ? "-" : "", static_cast<long long>(std::llabs(ms) / 1000),
                  static_cast<long long>(std::llabs(ms) % 1000 / 10));
    std::string e = expected;
    if (e.size() < 8) e.insert(0, 8 - e.size(), ' ');
    ASSERT_EQ(S(FormatSeconds(static_cast<int32_t>(ms))), e) << ms;
  }
}
