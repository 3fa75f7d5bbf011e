#include "util/text_file.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "platform/platform.h"
#include "tests/fake_run/fake_run.h"
#include "util/io_error.h"
#include "util/test_text.h"

namespace {

// Every line the reader gives for `content`, read in blocks of `block`.
std::vector<std::string> ReadAll(const std::string& content, uint16_t block) {
  fake::Script script;
  script.files["t"] = content;
  script.read_block = block;
  fake::Outcome out;
  fake::Begin(script, out);
  ClearIoError();
  OpenTextFile("t", 1);
  std::vector<std::string> lines;
  while (!TextFileAtEnd() && lines.size() < 100000) {
    TextLine next = NextTextLine();
    lines.push_back(std::string(next.chars, next.length));
  }
  EXPECT_FALSE(IoErrorPending());
  CloseTextFile();
  return lines;
}

using L = std::vector<std::string>;

}  // namespace

TEST(TextFile, LineRulesInEveryBlockSize) {
  const std::string long_line = std::string(255, 'a') + std::string(45, 'b');
  struct Case { std::string content; L lines; } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},                // a CR alone ends a line
      {"A\r\r\nB", {"A", "", "B"}},          // the LF belongs to the second CR
      {"A\nB\r\n", {"A\nB"}},                // an LF alone is a character
      {"A\n\nB", {"A\n\nB"}},
      {"A\r\nB", {"A", "B"}},                // last line without a line end
      {"A\r\n\x1a" "B\r\n", {"A"}},          // Ctrl-Z after a line end ends the file
      {"\x1a" "TONE 1 1", {}},
      {"A\x1a" "B\r\nC", {"A"}},             // Ctrl-Z inside a line: its start is the last line
      {"A\r\x1a", {"A"}},
      {"A\r\n\n", {"A", "\n"}},              // only one LF belongs to the line end
      {long_line + "\r\nNEXT\r\n", {std::string(255, 'a'), "NEXT"}},
      {long_line + "\rNEXT", {std::string(255, 'a'), "NEXT"}},
      {std::string(255, 'c') + "\r\nX", {std::string(255, 'c'), "X"}},
      {std::string("\0\x01\x80\xff", 4) + "\r\n", {std::string("\0\x01\x80\xff", 4)}},
  };
  for (uint16_t block : {1, 2, 3, 7, 128, 4096}) {
    for (const auto& c : cases) {
      EXPECT_EQ(ReadAll(c.content, block), c.lines) << "block " << block << " [" << c.content << "]";
    }
  }
}

TEST(TextFile, WhilePendingReadsDoNothingAndOpenStillRuns) {
  fake::Script script;
  script.files["t"] = "A\r\n";
  fake::Outcome out;
  fake::Begin(script, out);
  ClearIoError();
  NoteIoResult(5);
  OpenTextFile("t", 1);  // succeeds: the pending code stays
  EXPECT_EQ(PendingIoError(), 5);
  EXPECT_FALSE(TextFileAtEnd());
  TextLine line = NextTextLine();
  EXPECT_EQ(std::string(line.chars, line.length), "");
  OpenTextFile("missing", 7);  // fails: its code replaces the pending one
  EXPECT_EQ(PendingIoError(), 2);
  ClearIoError();
}

TEST(TextFile, ReadFailureBecomesThePendingError) {
  fake::Script script;
  script.files["t"] = "TONE 440 10\r\nWAIT 1\r\n";
  script.read_block = 4;
  script.fail_read = 2;
  script.read_error = 161;
  fake::Outcome out;
  fake::Begin(script, out);
  ClearIoError();
  OpenTextFile("t", 1);
  EXPECT_FALSE(TextFileAtEnd());
  NextTextLine();  // fails in its second block
  EXPECT_EQ(PendingIoError(), 161);
  EXPECT_FALSE(TextFileAtEnd());
  ClearIoError();
}

// A line end is found wherever it stands in a block, whatever its
// neighbours; bytes next to CR and Ctrl-Z in value are ordinary.
TEST(TextFile, LineEndsAtEveryOffset) {
  for (size_t k = 0; k < 40; ++k) {
    std::string text(k, '\x0c');
    for (size_t i = 0; i < k; i += 3) text[i] = static_cast<char>(i % 2 ? 0x1b : 0x8d);
    EXPECT_EQ(ReadAll(text + "\r" + text, 4096), (k == 0 ? L{""} : L{text, text})) << k;
    EXPECT_EQ(ReadAll(text + "\x1a" + text, 4096), (k == 0 ? L{} : L{text})) << k;
    EXPECT_EQ(ReadAll("ab" + text + "\r\n", 4096), (L{"ab" + text})) << k;
  }
}

// A line handed out in place, one gathered across blocks and one cut at
// 255 characters, of every length up to beyond the largest block, with
// its line end falling at every place of a block of 1, 7 and 128 bytes.
TEST(TextFile, LinesOfEveryLengthAcrossBlockEdges) {
  std::string content;
  L lines;
  for (size_t n = 0; n <= 300; ++n) {
    std::string line;
    for (size_t i = 0; i < n; ++i) line += static_cast<char>('A' + (n + i) % 26);
    content += line + (n % 3 == 0 ? "\r" : "\r\n");
    lines.push_back(line.substr(0, 255));
  }
  content += "END";
  lines.push_back("END");
  for (uint16_t block : {1, 7, 128}) {
    EXPECT_EQ(ReadAll(content, block), lines) << "block " << block;
  }
}

namespace {

// The lines a player does nothing with, for these tests, by the rules of
// IdleLines written out: every line but TONE and WAIT lines (the word in
// either case, then a space or the end), WAIT 0 lines (then a space or the
// end), and command lines with a ";" after the word and its space.
bool AskedIdle(const TextLine& line) { return line.length >= 6 && line.chars[5] == ';'; }
constexpr IdleLines kIdle = {{{'t', 'o', 'n', 'e'}, {'w', 'a', 'i', 't'}}, &AskedIdle};
bool Idle(const TextLine& line) {
  std::string text(line.chars, line.length);
  auto begins = [&](const std::string& with) {
    if (text.size() < with.size() || (text.size() > with.size() && text[with.size()] != ' ')) return false;
    for (size_t i = 0; i < with.size(); ++i) {
      char c = text[i];
      if (i < 4 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != with[i]) return false;
    }
    return true;
  };
  if (!begins("tone") && !begins("wait")) return true;
  return begins("wait 0") || AskedIdle(line);
}

// What a player sees of `content`: every line that is not idle, and where
// a read failure (the n-th read, from 1) becomes pending: at the test for
// the end or at the read of a line. With `pass`, idle lines are passed
// over in bulk before each test for the end.
std::vector<std::string> Trace(const std::string& content, uint16_t block, int fail_read, bool pass) {
  fake::Script script;
  script.files["t"] = content;
  script.read_block = block;
  script.fail_read = fail_read;
  script.read_error = 161;
  fake::Outcome out;
  fake::Begin(script, out);
  ClearIoError();
  OpenTextFile("t", 1);
  std::vector<std::string> trace;
  for (int guard = 0; guard < 100000; ++guard) {
    if (pass) PassIdleLines(kIdle);
    bool at_end = TextFileAtEnd();
    if (IoErrorPending()) {
      trace.push_back("failed at the end test");
      break;
    }
    if (at_end) break;
    TextLine line = NextTextLine();
    if (IoErrorPending()) {
      trace.push_back("failed at the read");
      break;
    }
    if (!Idle(line)) trace.push_back(std::string(line.chars, line.length));
  }
  ClearIoError();
  CloseTextFile();
  return trace;
}

}  // namespace

// Passing over idle lines in bulk changes nothing a player can see: the
// same lines come, and a read that fails fails at the same step, whatever
// the block size, line ends, long lines and Ctrl-Z.
TEST(TextFile, PassingIdleLinesChangesNothingButTheSteps) {
  const std::string long_idle = ";" + std::string(300, 'c');
  const std::string contents[] = {
      fake::Lines({"; one", "TONE 1 1", "", ";", ";;", "WAIT 2", long_idle.c_str(), "X", ";", ""}),
      "; one\rTONE 1 1\r\r;\rWAIT 2\r" + long_idle + "\rX\r;",
      "; a\r\n;b\r\n\x1a; c\r\nTONE\r\n",
      "; a\r\n;b\x1aTONE\r\n",
      "A\r\n;b\nc\r\n;\r\n\r\nB\r\n",
      ";\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\n;\r\nEND",
      std::string(400, ';') + "\r\nA\r\n" + std::string(40, ';'),
  };
  for (const auto& content : contents) {
    for (uint16_t block : {1, 2, 3, 5, 7, 64, 128, 4096}) {
      int reads = static_cast<int>(content.size() / block) + 2;
      for (int fail = 0; fail <= reads; ++fail) {
        EXPECT_EQ(Trace(content, block, fail, true), Trace(content, block, fail, false))
            << "block " << block << ", read " << fail << " fails: [" << content << "]";
      }
    }
  }
}

// The same over random files of short and long lines, idle by their first
// byte or by asking, with every kind of line end, CR LF split by a block's
// edge, lines at and beyond 255 characters and a Ctrl-Z now and then.
TEST(TextFile, PassingIdleLinesInRandomFiles) {
  const std::string pieces[] = {
      "TONE 1 1", "TONE 0 1", "tone 0", "tone ;", "Tone", "TONES", "TON", "T", "t", "tonE  2", "WAIT 0", "wait 0", "Wait 0 ;x", "WAIT 00",
      "WAIT 0x", "WAIT  0", "WAIT", "wait ;", "W", "WAIT 0\n", std::string("WAIT\0 1", 7), "\x14" "ONE 1", "\x17" "ait 0", "A", "x", ";",
      " ", "  t", "\x0c", "\x8d", "\xf4", "\n",
      "\r", "\r", "\r\n", "\r\n", "\r\n", "\r\n\n", "\r\r\n", "\nT",
      std::string(255, ' '), std::string(254, ';') + "\r\n", "TONE " + std::string(300, 'x'),
      "WAIT 0" + std::string(260, ' '),
      std::string(400, 'T'), "\x1a",
  };
  std::mt19937 random(2023);
  for (int file = 0; file < 60; ++file) {
    std::string content;
    size_t count = 5 + random() % 120;
    for (size_t i = 0; i < count; ++i) {
      size_t piece = random() % std::size(pieces);
      // A Ctrl-Z only in one file of three, so that most files are read whole.
      if (pieces[piece] == "\x1a" && file % 3 != 0) continue;
      content += pieces[piece];
    }
    for (uint16_t block : {1, 3, 8, 63, 64, 65, 127, 500, 4096}) {
      int reads = static_cast<int>(content.size() / block) + 2;
      for (int fail : {0, 1, reads / 2, reads - 1}) {
        ASSERT_EQ(Trace(content, block, fail, true), Trace(content, block, fail, false))
            << "block " << block << ", read " << fail << " fails: [" << content << "]";
      }
    }
  }
}

// Reads as large as the system gives (more than the reader's block): each
// fills the block and no more, and its lines come as in small reads.
TEST(TextFile, ReadsLargerThanTheBlock) {
  std::string content;
  for (int i = 0; content.size() < 3 * ZUNDR_READ_BLOCK + 100; ++i) {
    content += (i % 5 == 0 ? "TONE 440 " : i % 5 == 1 ? "WAIT 0" : "; line ") + std::to_string(i) +
               (i % 7 == 0 ? "\r" : "\r\n");
  }
  EXPECT_EQ(Trace(content, 65535, 0, true), Trace(content, 7, 0, false));
  EXPECT_EQ(ReadAll(content, 65535), ReadAll(content, 7));
}
