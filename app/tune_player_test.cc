// The player on the fake platform: what sounds when, what is shown, and
// how each failure ends it.
#include "app/tune_player.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "tests/fake_run/fake_run.h"

using fake::Banner;
using fake::Lines;
using fake::SpeakerChange;
using Timeline = std::vector<SpeakerChange>;

namespace {

fake::Outcome Play(const std::string& tune, uint16_t block = 7) {
  fake::Script script;
  script.args = {"tune.txt"};
  script.files["tune.txt"] = tune;
  script.read_block = block;
  return fake::Run(script);
}

std::string Played(const char* total) {
  return Banner() + Lines({"Scanning TUNE.TXT...", "", (std::string(total) + " seconds total.").c_str()});
}

}  // namespace

TEST(TunePlayer, SoundsEachToneForItsLengthAndKeepsEachPause) {
  fake::Outcome out = Play(Lines({"TONE 440 50", "WAIT 25", "tone 880 10", "TONE 880 10", "Wait 100", "TONE 10 30",
                                  "TONE 262 20"}));
  EXPECT_EQ(out.speaker, (Timeline{{0, 440}, {500, 0}, {750, 880}, {850, 0}, {850, 880}, {950, 0},
                                   // the rest of 10 Hz sounds nothing
                                   {2250, 262}, {2450, 0}}));
  EXPECT_EQ(out.end_ms, 2450);
  EXPECT_EQ(out.screen, Played("    2.45"));
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_FALSE(out.tune_file_open_at_end);
}

TEST(TunePlayer, TunesThatSoundNothing) {
  struct Case { std::string tune; const char* total; int64_t ms; } cases[] = {
      {"", "    0.00", 0},
      {"\x1aTONE 440 100\r\n", "    0.00", 0},
      {Lines({"; a comment", "", "   ", "TONES 440 10", "TONE440 10", "WAITING 5", "PLAY 440 10"}), "    0.00", 0},
      {Lines({" TONE 440 10", "\tTONE 440 10", "TONE\t440 10", "WAIT\t100"}), "    0.00", 0},
      {Lines({"TONE 0 50", "TONE 18 50", "TONE 65536 10"}), "    1.10", 1100},  // rests
      {Lines({"WAIT", "WAIT 100 200", "WAIT x"}), "    1.00", 1000},
  };
  for (const auto& c : cases) {
    fake::Outcome out = Play(c.tune);
    EXPECT_EQ(out.screen, Played(c.total)) << c.tune;
    EXPECT_TRUE(out.speaker.empty()) << c.tune;
    EXPECT_EQ(out.end_ms, c.ms) << c.tune;
  }
}

TEST(TunePlayer, ArgumentsFollowTheLexicalRules) {
  struct Case { std::string line; Timeline speaker; const char* total; } cases[] = {
      {"TONE   440    10   ", {{0, 440}, {100, 0}}, "    0.10"},
      {"TONE $1B8 10", {{0, 440}, {100, 0}}, "    0.10"},
      {"TONE 4_40 1_0", {{0, 440}, {100, 0}}, "    0.10"},
      {"TONE 440HZ 10", {}, "    0.10"},          // 0 Hz: a rest
      {"TONE 440 10;", {{0, 440}, {0, 0}}, "    0.00"},  // count 0: a click
      {"TONE 440", {{0, 440}, {0, 0}}, "    0.00"},
      {"TONE -1 1", {{0, 65535}, {10, 0}}, "    0.01"},  // the same 16 bits, unsigned
      {"TONE 40000 1", {{0, 40000}, {10, 0}}, "    0.01"},
      {"TONE 440 10 WAIT 500", {{0, 440}, {100, 0}}, "    0.10"},
      {"TONE 440 00000000000000010", {{0, 440}, {0, 0}}, "    0.00"},  // only 15 characters count
  };
  for (const auto& c : cases) {
    fake::Outcome out = Play(c.line + "\r\n");
    EXPECT_EQ(out.speaker, c.speaker) << c.line;
    EXPECT_EQ(out.screen, Played(c.total)) << c.line;
  }
}

// Only a command word that is TONE or WAIT whole, in any case, plays,
// wherever the reader's blocks cut the lines.
TEST(TunePlayer, OnlyWholeCommandWordsPlayInEveryBlockSize) {
  std::string tune = Lines({"tONe 440 10", "TONE", "TONES 440 10", "TON 440 10", "TONE\t440 10", "WAIT", "wAiT 10",
                            "WAIT\t10", "WAITS 10", "xWAIT 10", "T", "", "W", "WAITTONE 440 10", "TONE  880  10",
                            std::string(300, ';').c_str(), "Wait 1"});
  for (uint16_t block : {1, 7, 128}) {
    fake::Outcome out = Play(tune, block);
    EXPECT_EQ(out.speaker, (Timeline{{0, 440}, {100, 0}, {200, 880}, {300, 0}})) << block;
    EXPECT_EQ(out.end_ms, 310) << block;
    EXPECT_EQ(out.screen, Played("    0.31")) << block;
  }
}

// Comments and pauses of no time do nothing, however many stand between
// the tones and wherever the blocks cut them; a tone of no length still
// clicks.
TEST(TunePlayer, LinesThatDoNothingLeaveTheTonesAlone) {
  std::string tune = Lines({"; intro", "WAIT 0", "TONE 440 10", "wait 0 and more", "WAIT -32768", "WAIT $8000", "",
                            "TONE 880 0", std::string(260, ';').c_str(), "WAIT 5", "WAIT   0", "TONE 262 10", "wait"});
  for (uint16_t block : {1, 3, 7, 16, 128, 4096}) {
    fake::Outcome out = Play(tune, block);
    EXPECT_EQ(out.speaker, (Timeline{{0, 440}, {100, 0}, {100, 880}, {100, 0}, {150, 262}, {250, 0}})) << block;
    EXPECT_EQ(out.end_ms, 250) << block;
    EXPECT_EQ(out.screen, Played("    0.25")) << block;
  }
}

// Counts beyond 3276 are computed in 16 bits: the pause reads the length
// as unsigned, the total adds it as signed.
TEST(TunePlayer, LengthsWrapInSixteenBits) {
  struct Case { std::string line; int64_t pause_ms; const char* total; } cases[] = {
      {"WAIT 3276", 32760, "   32.76"},
      {"WAIT 3277", 32770, "  -32.77"},
      {"WAIT 6553", 65530, "   -0.01"},
      {"WAIT 6554", 4, "    0.00"},       // 65540 wraps to 4 ms
      {"WAIT -1", 65526, "   -0.01"},
      {"WAIT -3276", 32776, "  -32.76"},
      {"TONE 0 3277", 32770, "  -32.77"},
  };
  for (const auto& c : cases) {
    fake::Outcome out = Play(c.line + "\r\n");
    EXPECT_EQ(out.end_ms, c.pause_ms) << c.line;
    EXPECT_EQ(out.screen, Played(c.total)) << c.line;
  }
}

TEST(TunePlayer, LargeTotalsAreWrittenWhole) {
  std::string tune;
  for (int i = 0; i < 3100; ++i) tune += "WAIT 3276\r\n";  // 3100 * 32.76 s = 101556 s
  fake::Outcome out = Play(tune, 4096);
  EXPECT_EQ(out.screen, Played("101556.00"));
}

TEST(TunePlayer, FileLevelRulesReachTheSpeaker) {
  // LF alone does not end a line: the first command word counts, and its
  // arguments are taken across what were meant to be line ends.
  EXPECT_EQ(Play("TONE 440 10\nTONE 880 10\n").speaker, (Timeline{{0, 440}, {0, 0}}));  // count "10\nTONE" is 0
  EXPECT_EQ(Play("TONE 440 10\rTONE 880 20").speaker, (Timeline{{0, 440}, {100, 0}, {100, 880}, {300, 0}}));
  EXPECT_EQ(Play("TONE 440 10\r\n\x1aTONE 880 10\r\n").speaker, (Timeline{{0, 440}, {100, 0}}));
  std::string long_line = "TONE 440 10" + std::string(289, ' ') + "X\r\nTONE 880 10\r\n";
  EXPECT_EQ(Play(long_line).speaker, (Timeline{{0, 440}, {100, 0}, {100, 880}, {200, 0}}));
  std::string cut = std::string(250, ';') + "\r\n" + "TONE" + std::string(251, ' ') + "440 10\r\n";
  EXPECT_TRUE(Play(cut).speaker.empty());  // the arguments stand beyond the 255 characters
}

// A tune read a byte at a time is read one line at a time, with nothing
// passed over in bulk; in larger blocks most of its lines go by in bulk.
// Both play the same, over random tunes of the line mixes a long tune has:
// comments, WAIT 0 in its forms, lines of spaces, dense short commands,
// lines at and beyond 255 characters, every line end, and a Ctrl-Z.
TEST(TunePlayer, BulkReadingPlaysAsLineAtATime) {
  const std::string pieces[] = {
      "TONE 440 1", "tone 262 0", "TONE 0 5", "Tone 0", "WAIT 1", "WAIT 0", "wait 0", "Wait 0 ; rest", "WAIT 00", "WAIT  0", "WAIT 0x",
      "WAIT $0", "WAIT -32768", "WAIT", "wait;", "TONES 440 10", "TONE440 1", "TONE", "TON", "W", "; a comment", "",
      "   ", " TONE 440 1", "\x14" "ONE 440 1", "\x17" "AIT 1", "WAIT\t1", "\n", "\r", "\r\n", "\r\n", "\r\n", "\r\n",
      "\r\n", "\r\n\n", "\r\r\n", std::string(255, ' '), "; " + std::string(300, 'x'),
      "TONE 880 1" + std::string(250, ' ') + "9", "WAIT 0" + std::string(249, ' ') + "5",
      "WAIT 1" + std::string(249, ' '), "\x1a",
  };
  std::mt19937 random(4242);
  for (int tune = 0; tune < 150; ++tune) {
    std::string text;
    size_t count = 10 + random() % 150;
    for (size_t i = 0; i < count; ++i) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      if (piece == "\x1a" && tune % 4 != 0) continue;
      text += piece;
    }
    fake::Outcome single = Play(text, 1);
    for (uint16_t block : {7, 64, 65, 300, 4096}) {
      fake::Outcome out = Play(text, block);
      ASSERT_EQ(out.speaker, single.speaker) << block << " [" << text << "]";
      ASSERT_EQ(out.screen, single.screen) << block << " [" << text << "]";
      ASSERT_EQ(out.end_ms, single.end_ms) << block << " [" << text << "]";
    }
  }
}

TEST(TunePlayer, FailuresOfItsStepsEndTheProgram) {
  struct Case {
    const char* what;
    fake::Script script;
    std::string screen;
    std::string report;
    Timeline speaker;
  };
  auto base = [] {
    fake::Script s;
    s.args = {"tune.txt"};
    s.files["tune.txt"] = Lines({"TONE 440 10", "TONE 880 10"});
    s.read_block = 13;  // one line a read
    return s;
  };
  std::string announced = Banner() + Lines({"Scanning TUNE.TXT..."});
  std::vector<Case> cases;
  {
    Case c{"the file vanished after the test", base(), announced, "Runtime error 002 at 0200:0001.\r\n", {}};
    c.script.vanishing_file = "tune.txt";
    cases.push_back(c);
  }
  {
    Case c{"the announcement failed", base(), Banner(), "Runtime error 039 at 0200:0001.\r\n", {}};
    c.script.fail_console_write = 6;
    c.script.console_write_error = 39;
    cases.push_back(c);
  }
  {
    // Both failed: the open's code is the one reported.
    Case c{"announcement and open failed", base(), Banner(), "Runtime error 005 at 0200:0001.\r\n", {}};
    c.script.fail_console_write = 6;
    c.script.console_write_error = 39;
    c.script.open_tune_error = 5;
    cases.push_back(c);
  }
  {
    Case c{"the first read failed", base(), announced, "Runtime error 161 at 0200:0001.\r\n", {}};
    c.script.fail_read = 1;
    c.script.read_error = 161;
    cases.push_back(c);
  }
  {
    // The first line has played in full; the failing one is not played.
    Case c{"a later read failed", base(), announced, "Runtime error 161 at 0200:0002.\r\n", {{0, 440}, {100, 0}}};
    c.script.read_block = 5;
    c.script.fail_read = 4;
    c.script.read_error = 161;
    cases.push_back(c);
  }
  {
    Case c{"the blank line failed", base(), announced, "Runtime error 160 at 0200:0003.\r\n",
           {{0, 440}, {100, 0}, {100, 880}, {200, 0}}};
    c.script.fail_console_write = 7;
    c.script.console_write_error = 160;
    cases.push_back(c);
  }
  {
    Case c{"the total line failed", base(), announced + "\r\n", "Runtime error 160 at 0200:0004.\r\n",
           {{0, 440}, {100, 0}, {100, 880}, {200, 0}}};
    c.script.fail_console_write = 8;
    c.script.console_write_error = 160;
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    fake::Outcome out = fake::Run(c.script);
    EXPECT_EQ(out.screen, c.screen) << c.what;
    EXPECT_EQ(out.standard_output, c.report) << c.what;
    EXPECT_EQ(out.exit_code, std::stoi(c.report.substr(14, 3))) << c.what;
    EXPECT_EQ(out.speaker, c.speaker) << c.what;
    EXPECT_TRUE(out.console_closed) << c.what;
  }
}

TEST(TunePlayer, AFailedFinalCloseIsNeverReported) {
  fake::Script script;
  script.args = {"tune.txt"};
  script.files["tune.txt"] = Lines({"WAIT 1"});
  script.close_tune_error = 6;
  fake::Outcome out = fake::Run(script);
  EXPECT_EQ(out.screen, Played("    0.01"));
  EXPECT_EQ(out.standard_output, "");
  EXPECT_EQ(out.exit_code, 0);
}
