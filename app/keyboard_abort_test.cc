// Stopping a tune with keys and Ctrl-Break, with keys typed at moments of
// the virtual clock.
#include "app/keyboard_abort.h"

#include <gtest/gtest.h>

#include "tests/fake_run/fake_run.h"

using fake::Banner;
using fake::Lines;
using fake::ScriptedKey;
using fake::SpeakerChange;
using Timeline = std::vector<SpeakerChange>;

namespace {

// The low byte of a key word is its character and the high byte its scan code. With a zero low
// byte, ReadKeyCode gives 0 first and holds 59 back for the next call.
constexpr uint16_t kF1 = 59 << 8;
constexpr uint16_t kA = 0x1E61;

// Tone 1 from 0 to 1000 ms, a pause to 1500, tone 2 to 2000, tone 3 to 2500.
const std::string kTune = Lines({"TONE 440 100", "WAIT 50", "TONE 880 50", "TONE 660 50"});

// Runs the tune with each key arriving at its time in milliseconds; a third field of true makes
// the entry a Ctrl-Break.
fake::Outcome Play(std::vector<ScriptedKey> keys, const std::string& tune = kTune) {
  fake::Script script;
  script.args = {"tune.txt"};
  script.files["tune.txt"] = tune;
  script.keys = std::move(keys);
  return fake::Run(script);
}

// The figure comes with FormatSeconds's padding to 8 columns, so the spaces in front of it belong
// to the expected text.
std::string Aborted(const char* figure) {
  return Banner() + Lines({"Scanning TUNE.TXT...", "", (std::string("Aborted after ") + figure + " seconds.").c_str()});
}

}  // namespace

// Keys are looked for only when a TONE's delay is over, so a key at 1200 ms waits out the pause to
// 1500 and the 880 Hz tone to 2000: 1000 + 500 + 500 ms gives 2.00. CheckAbortKey takes two codes
// at most, which is two plain keys or the two halves of one extended key.
TEST(KeyboardAbort, AKeyEndsTheTuneAfterTheToneThatSounds) {
  struct Case {
    const char* what;
    std::vector<ScriptedKey> keys;
    Timeline speaker;
    const char* figure;
    std::vector<uint16_t> left;
  } cases[] = {
      {"during the first tone", {{300, kA}}, {{0, 440}, {1000, 0}}, "    1.00", {}},
      {"before the tune starts", {{0, kA}}, {{0, 440}, {1000, 0}}, "    1.00", {}},
      {"during the pause", {{1200, kA}}, {{0, 440}, {1000, 0}, {1500, 880}, {2000, 0}}, "    2.00", {}},
      {"during the last line", {{2100, kA}}, {{0, 440}, {1000, 0}, {1500, 880}, {2000, 0}, {2000, 660}, {2500, 0}},
       "    2.50", {}},
      {"an extended key is taken whole", {{300, kF1}}, {{0, 440}, {1000, 0}}, "    1.00", {}},
      {"two keys are taken", {{300, kA}, {400, 0x3062}}, {{0, 440}, {1000, 0}}, "    1.00", {}},
      {"of three keys the third stays", {{300, kA}, {400, 0x3062}, {500, 0x2E63}}, {{0, 440}, {1000, 0}}, "    1.00",
       {0x2E63}},
      {"of F1 and a key, the key stays", {{300, kF1}, {400, kA}}, {{0, 440}, {1000, 0}}, "    1.00", {kA}},
      {"Ctrl-C is a key", {{300, 0x2E03}}, {{0, 440}, {1000, 0}}, "    1.00", {}},
      {"a key with code 0 and scan 3", {{300, 0x0300}}, {{0, 440}, {1000, 0}}, "    1.00", {}},
  };
  for (const auto& c : cases) {
    fake::Outcome out = Play(c.keys);
    EXPECT_EQ(out.screen, Aborted(c.figure)) << c.what;
    EXPECT_EQ(out.speaker, c.speaker) << c.what;
    EXPECT_EQ(out.exit_code, 0) << c.what;
    EXPECT_EQ(out.keys_left, c.left) << c.what;
    EXPECT_FALSE(out.tune_file_open_at_end) << c.what;
  }
}

// A TONE of 0 Hz is silent but still passes through CheckAbortKey after its 300 ms, so the 440 Hz
// tone never starts.
TEST(KeyboardAbort, ARestIsCheckedToo) {
  fake::Outcome out = Play({{100, kA}}, Lines({"TONE 0 30", "TONE 440 10"}));
  EXPECT_EQ(out.screen, Aborted("    0.30"));
  EXPECT_TRUE(out.speaker.empty());
}

// A WAIT does not look for keys. With no TONE after it, the key typed at 1200 ms is never taken
// and the tune ends with its normal total.
TEST(KeyboardAbort, AKeyInTheLastPauseStaysForWhateverReadsNext) {
  fake::Outcome out = Play({{1200, kA}}, Lines({"TONE 440 100", "WAIT 50"}));
  EXPECT_EQ(out.screen, Banner() + Lines({"Scanning TUNE.TXT...", "", "    1.50 seconds total."}));
  EXPECT_EQ(out.keys_left, std::vector<uint16_t>{kA});
}

// The handler only notes the request; the key that the break leaves makes KeyAvailable true after
// the next tone. ReadKeyCode then discards the waiting keys, writes the mark and does not return,
// so CheckAbortKey reaches neither its CloseTextFile nor its report.
TEST(KeyboardAbort, CtrlBreakEndsWithTheBreakMark) {
  struct Case {
    const char* what;
    std::vector<ScriptedKey> keys;
    Timeline speaker;
  } cases[] = {
      {"during a tone", {{300, 0, true}}, {{0, 440}, {1000, 0}}},
      {"during a pause: the next tone plays", {{1200, 0, true}}, {{0, 440}, {1000, 0}, {1500, 880}, {2000, 0}}},
      {"keys before it are gone", {{100, kA}, {200, kF1}, {300, 0, true}}, {{0, 440}, {1000, 0}}},
      {"keys after it are gone", {{300, 0, true}, {400, kA}, {500, kA}}, {{0, 440}, {1000, 0}}},
  };
  for (const auto& c : cases) {
    fake::Outcome out = Play(c.keys);
    EXPECT_EQ(out.screen, Banner() + Lines({"Scanning TUNE.TXT...", "^C"})) << c.what;
    EXPECT_EQ(out.exit_code, 255) << c.what;
    EXPECT_EQ(out.speaker, c.speaker) << c.what;
    EXPECT_TRUE(out.keys_left.empty()) << c.what;
    EXPECT_EQ(out.standard_output, "") << c.what;
    EXPECT_TRUE(out.tune_file_open_at_end) << c.what << ": left for the system to close";
    EXPECT_TRUE(out.handlers_restored) << c.what;
  }
}

// The request is acted on only inside ReadKeyCode, which nothing calls after the last TONE, so the
// tune ends with its total and code 0.
TEST(KeyboardAbort, CtrlBreakWithNoToneAfterItEndsNothing) {
  fake::Outcome out = Play({{1200, 0, true}}, Lines({"TONE 440 100", "WAIT 50"}));
  EXPECT_EQ(out.screen, Banner() + Lines({"Scanning TUNE.TXT...", "", "    1.50 seconds total."}));
  EXPECT_EQ(out.exit_code, 0);
}

// Console writes count from 1: five banner lines, the announcement as 6, the blank line as 7 and
// the report as 8. A failed close has no place of its own, so it is reported at the blank line's
// place, the first check after it.
TEST(KeyboardAbort, FailuresInTheAbort) {
  struct Case {
    const char* what;
    int failing_write;
    uint16_t close_error;
    std::string report;
    std::string screen;
  } cases[] = {
      // The close's error is pending: the blank line is not written.
      {"the close failed", 0, 6, "Runtime error 006 at 0300:0001.\r\n", Banner() + Lines({"Scanning TUNE.TXT..."})},
      {"the blank line failed", 7, 0, "Runtime error 160 at 0300:0001.\r\n", Banner() + Lines({"Scanning TUNE.TXT..."})},
      {"the report failed", 8, 0, "Runtime error 160 at 0300:0002.\r\n", Banner() + Lines({"Scanning TUNE.TXT...", ""})},
  };
  for (const auto& c : cases) {
    fake::Script script;
    script.args = {"tune.txt"};
    script.files["tune.txt"] = kTune;
    script.keys = {{300, kA}};
    script.fail_console_write = c.failing_write;
    script.console_write_error = 160;
    script.close_tune_error = c.close_error;
    fake::Outcome out = fake::Run(script);
    EXPECT_EQ(out.standard_output, c.report) << c.what;
    EXPECT_EQ(out.screen, c.screen) << c.what;
    EXPECT_EQ(out.exit_code, c.close_error != 0 ? 6 : 160) << c.what;
    // StopTone comes before the close and both writes, so none of these failures can leave the
    // tone sounding.
    EXPECT_EQ(out.speaker, (Timeline{{0, 440}, {1000, 0}})) << c.what << ": silent before the end";
  }
}
