// The entry and its ends, on the fake platform.
#include "app/program.h"

#include <gtest/gtest.h>

#include "tests/fake_run/fake_run.h"

using fake::Banner;
using fake::Lines;

namespace {

fake::Script WithArgs(std::vector<std::string> args) {
  fake::Script script;
  script.args = std::move(args);
  return script;
}

}  // namespace

TEST(Program, ArgumentsAndTheirEnds) {
  struct Case {
    std::vector<std::string> args;
    std::string after_banner;
  } cases[] = {
      {{}, Lines({"Usage: ZUNDR <filename>"})},
      {{""}, Lines({"Usage: ZUNDR <filename>"})},  // an empty entry is no argument
      {{"", ""}, Lines({"Usage: ZUNDR <filename>"})},
      {{"tune.txt"}, Lines({"Error: TUNE.TXT does not exist!"})},
      {{"\"my", "tune.txt\""}, Lines({"Error: \"MY does not exist!"})},
      {{"-h"}, Lines({"Error: -H does not exist!"})},
      {{"/x\xe4y"}, Lines({"Error: /X\xe4Y does not exist!"})},
      {{"a\x1b[2Jb\x7f"}, Lines({"Error: A?[2JB? does not exist!"})},  // no escapes reach the terminal
  };
  for (const auto& c : cases) {
    fake::Outcome out = fake::Run(WithArgs(c.args));
    EXPECT_EQ(out.screen, Banner() + c.after_banner);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.standard_output, "");
    EXPECT_TRUE(out.console_closed);
    EXPECT_TRUE(out.handlers_restored);
    EXPECT_TRUE(out.speaker.empty());
  }
}

TEST(Program, OnlyTheFirstArgumentIsUsedAndTheNameIsOpenedAsTyped) {
  fake::Script script = WithArgs({"", "Tune.txt", "other.txt"});
  script.files["Tune.txt"] = "";
  script.files["other.txt"] = "TONE 440 10\r\n";
  fake::Outcome out = fake::Run(script);
  EXPECT_EQ(out.probed, std::vector<std::string>{"Tune.txt"});
  EXPECT_EQ(out.screen, Banner() + Lines({"Scanning TUNE.TXT...", "", "    0.00 seconds total."}));
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_FALSE(out.tune_file_open_at_end);
}

TEST(Program, ALongNameIsKeptWhole) {
  // Up to the longest argument a POSIX system passes, beyond 16 bits of
  // length, in the probe, the missing-file line and the announcement.
  for (size_t length : {1000, 5000, 65536, 131072}) {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    fake::Outcome out = fake::Run(WithArgs({name}));
    EXPECT_EQ(out.probed.at(0), name);
    EXPECT_EQ(out.screen, Banner() + Lines({("Error: " + std::string(length, 'N') + " does not exist!").c_str()}));
    fake::Script script = WithArgs({name});
    script.files[name] = "";
    out = fake::Run(script);
    EXPECT_EQ(out.screen, Banner() + Lines({("Scanning " + std::string(length, 'N') + "...").c_str(), "",
                                            "    0.00 seconds total."}));
  }
}

// Each checked step of the entry fails with its own place, and the report
// goes to standard output after the console is closed.
TEST(Program, EveryCheckedStepReportsItsPlace) {
  struct Case {
    std::vector<std::string> args;
    int failing_write;  // 0: the open of the console fails
    std::string report;
    std::string screen;
  } cases[] = {
      {{}, 0, "Runtime error 005 at 0100:0001.\r\n", ""},
      {{}, 1, "Runtime error 039 at 0100:0002.\r\n", ""},
      {{}, 2, "Runtime error 039 at 0100:0003.\r\n", Lines({""})},
      {{}, 3, "Runtime error 039 at 0100:0004.\r\n", Lines({"", "Zunderlo v1.0"})},
      {{}, 4, "Runtime error 039 at 0100:0005.\r\n", Lines({"", "Zunderlo v1.0", "Made by the Zunderlo authors."})},
      {{}, 5, "Runtime error 039 at 0100:0006.\r\n", Banner().substr(0, Banner().size() - 2)},
      {{}, 6, "Runtime error 039 at 0100:0007.\r\n", Banner()},
      {{"missing"}, 6, "Runtime error 039 at 0100:0008.\r\n", Banner()},
  };
  for (const auto& c : cases) {
    fake::Script script = WithArgs(c.args);
    if (c.failing_write == 0) {
      script.open_console_error = 5;
    } else {
      script.fail_console_write = c.failing_write;
      script.console_write_error = 39;
    }
    fake::Outcome out = fake::Run(script);
    EXPECT_EQ(out.standard_output, c.report) << c.failing_write;
    EXPECT_EQ(out.screen, c.screen) << c.failing_write;
    EXPECT_EQ(out.exit_code, c.failing_write == 0 ? 5 : 39);
    EXPECT_TRUE(out.console_closed);
    EXPECT_TRUE(out.handlers_restored);
  }
}

TEST(Program, ExitCodeIsTheLowByteOfTheErrorCode) {
  fake::Script script = WithArgs({});
  script.fail_console_write = 1;
  script.console_write_error = 0x1A2;  // a code above 255 shows and exits as its low byte
  fake::Outcome out = fake::Run(script);
  EXPECT_EQ(out.standard_output, "Runtime error 162 at 0100:0002.\r\n");
  EXPECT_EQ(out.exit_code, 162);
}
