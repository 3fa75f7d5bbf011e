// Keys typed while zundr.exe plays under Wine: the abort at the check
// after a tone, extended keys read whole, and the breaks. Wine's console
// turns the terminal's bytes into the console's key events, with the
// PC's scan codes.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/wine_session.h"

namespace wine {
namespace {

// Tones of a second: a key typed as soon as the announcement shows comes
// while the first one sounds, even on a loaded machine.
const std::string kThreeTones = "TONE 440 100\r\nTONE 440 100\r\nTONE 440 100\r\n";
const std::string kShownAnnouncement = "Scanning T.TUN...";

struct KeyCase {
  const char* name;
  std::string typed;
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTest : public WineTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, AbortsAfterTheToneThatSounds) {
  WriteFile("t.tun", kThreeTones);
  PtySession session(Options({"t.tun"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput(kShownAnnouncement, kShowTimeout)) << Visible(session.TerminalOutput());
  TypeWhenWineReads(session, GetParam().typed);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  // An extended key is one key: its bytes are read whole and none shows.
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())),
            Listed(AfterBanner({"Scanning T.TUN...", "", "Aborted after     1.00 seconds."})));
  EXPECT_GE(session.Elapsed().count(), 1000) << "the tone was cut short";
  ExpectSettingsKept(session);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTest,
                         ::testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Enter", "\r"},
                                           KeyCase{"CursorUp", "\x1b[A"}, KeyCase{"F5", "\x1b[15~"},
                                           KeyCase{"CtrlF1", "\x1b[1;5P"}, KeyCase{"TwoKeys", "ab"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key typed before the tune: it waits, and the first check takes it.
TEST_F(WineTest, KeyTypedDuringTheBannerStopsAtTheFirstCheck) {
  WriteFile("t.tun", "WAIT 50\r\n" + kThreeTones);
  PtySession session(Options({"t.tun"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput(kShownAnnouncement, kShowTimeout)) << Visible(session.TerminalOutput());
  TypeWhenWineReads(session, "k");
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Listed(ScreenLines(session.TerminalOutput())),
            Listed(AfterBanner({"Scanning T.TUN...", "", "Aborted after     1.50 seconds."})));
}

// On Windows a typed Ctrl-C is a key while the tune plays. Wine's console
// leaves the terminal's interrupt character on, so the terminal makes it
// the Ctrl-C event instead: the system's break, which ends the program at
// once with 255. Either way the program ends as it should for what came.
TEST_F(WineTest, TypedCtrlCIsAKeyOrTheSystemsBreak) {
  WriteFile("t.tun", kThreeTones);
  PtySession session(Options({"t.tun"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput(kShownAnnouncement, kShowTimeout)) << Visible(session.TerminalOutput());
  TypeWhenWineReads(session, "\x03");
  ExitStatus status = session.Wait(kEndTimeout);
  std::vector<std::string> lines = ScreenLines(session.TerminalOutput());
  ExpectSettingsKept(session);
  if (status == ExitStatus::Code(255)) {
    // The terminal echoes the interrupt as ^C; the program writes no line.
    ASSERT_FALSE(lines.empty());
    if (lines.back() == "^C") lines.pop_back();
    EXPECT_EQ(Listed(lines), Listed(AfterBanner({"Scanning T.TUN..."})));
    EXPECT_LT(session.Elapsed().count(), 3000) << "the break waited for the tune";
    GTEST_SKIP() << "Wine delivers a typed Ctrl-C as the Ctrl-C event, not as a key; the event ended the program";
  }
  if (status == ExitStatus::Code(0) && !lines.empty() && lines.back() == "    3.00 seconds total.") {
    // The Ctrl-C came to nothing: a plain reader of keys tells whether
    // the console gives one to a program at all (Wine 10's turns the
    // terminal's interrupt off and then drops the character).
    PtySession reader(WineOptions(HelperExe(), {"--read-key"}));
    Start(reader);
    ASSERT_TRUE(reader.WaitForOutput("reading", kShowTimeout)) << Visible(reader.TerminalOutput());
    reader.Type("\x03");
    if (reader.Wait(kEndTimeout) != ExitStatus::Code(3)) {
      GTEST_SKIP() << "Wine's console gives a typed Ctrl-C neither as a key nor as the Ctrl-C event";
    }
  }
  EXPECT_EQ(status, ExitStatus::Code(0));
  EXPECT_EQ(Listed(lines), Listed(AfterBanner({"Scanning T.TUN...", "", "Aborted after     1.00 seconds."})));
}

// ---- Ctrl-Break, sent by a helper on the same console --------------------

// How the console took the helper's Ctrl-Break.
enum class Delivery {
  kSent,     // the event went out and the helper went on
  kRefused,  // GenerateConsoleCtrlEvent failed (Wine 8)
  kEnded,    // the helper never came back from it (Wine 10 ends the processes)
};

class BreakTest : public WineTest {
 protected:
  // What the helper says when the console refuses to send the break.
  static constexpr const char* kRefusal = "the console sends no Ctrl-Break";

  // Runs zundr.exe on `tune` under the helper and has it send `breaks`
  // Ctrl-Breaks, 200 ms apart, once the announcement shows.
  ExitStatus RunWithBreaks(const std::string& tune, int breaks, std::vector<std::string>* lines, int* elapsed_ms,
                           Delivery* delivery) {
    WriteFile("t.tun", tune);
    PtySession session(WineOptions(HelperExe(), {"break.now", ZundrExe(), "t.tun"}));
    Start(session);
    EXPECT_TRUE(session.WaitForOutput(kShownAnnouncement, kShowTimeout)) << Visible(session.TerminalOutput());
    const std::string signal = Path("break.now");
    *delivery = Delivery::kSent;
    for (int i = 0; i < breaks; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      WriteFile("break.now", "");
      // The helper takes the file away as it sends.
      for (int wait = 0; wait < 200 && access(signal.c_str(), F_OK) == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (access(signal.c_str(), F_OK) == 0) break;  // the helper has gone
      // Long enough for a loaded machine: a helper that is merely slow
      // must not pass for one the console ended.
      const std::string sent = signal + ".sent";
      bool refused = false;
      for (int wait = 0; wait < 500 && !refused && access(sent.c_str(), F_OK) != 0; ++wait) {
        refused = session.WaitForOutput(kRefusal, std::chrono::milliseconds(10));
      }
      if (refused) {
        *delivery = Delivery::kRefused;
        break;
      }
      if (access(sent.c_str(), F_OK) != 0) {
        *delivery = Delivery::kEnded;
        break;
      }
      unlink(sent.c_str());
    }
    ExitStatus status = session.Wait(kEndTimeout);
    *lines = ScreenLines(session.TerminalOutput());
    *elapsed_ms = static_cast<int>(session.Elapsed().count());
    if (*delivery == Delivery::kRefused) {
      EXPECT_EQ(status, ExitStatus::Code(77)) << "the helper's word on a refusal";
    }
    // The console that ended puts the terminal back no more.
    if (*delivery == Delivery::kSent) ExpectSettingsKept(session);
    return status;
  }
};

// Wine cannot deliver a Ctrl-Break to a console program: these cases
// skip on the helper's word, saying how it failed. Null when the break
// was sent.
const char* WhyNoBreak(Delivery delivery) {
  switch (delivery) {
    case Delivery::kSent:
      return nullptr;
    case Delivery::kRefused:
      return "Wine's console refuses to send a Ctrl-Break (GenerateConsoleCtrlEvent fails)";
    case Delivery::kEnded:
      return "Wine ended the processes on the Ctrl-Break instead of sending it (the sender never returned from "
             "GenerateConsoleCtrlEvent)";
  }
  return nullptr;
}

TEST_F(BreakTest, CtrlBreakStopsAfterTheToneWithTheMark) {
  std::vector<std::string> lines;
  int elapsed = 0;
  Delivery delivery = Delivery::kSent;
  ExitStatus status = RunWithBreaks(kThreeTones, 1, &lines, &elapsed, &delivery);
  if (const char* why = WhyNoBreak(delivery)) GTEST_SKIP() << why;
  EXPECT_EQ(status, ExitStatus::Code(255));
  EXPECT_EQ(Listed(lines), Listed(AfterBanner({"Scanning T.TUN...", "^C"})));
  EXPECT_GE(elapsed, 1000) << "the tone was cut short";
}

TEST_F(BreakTest, SecondCtrlBreakEndsALongWaitAtOnce) {
  std::vector<std::string> lines;
  int elapsed = 0;
  Delivery delivery = Delivery::kSent;
  ExitStatus status = RunWithBreaks("WAIT 2000\r\nTONE 440 10\r\n", 2, &lines, &elapsed, &delivery);
  if (const char* why = WhyNoBreak(delivery)) GTEST_SKIP() << why;
  EXPECT_EQ(status, ExitStatus::Code(255));
  EXPECT_EQ(Listed(lines), Listed(AfterBanner({"Scanning T.TUN...", "^C"})));
  EXPECT_LT(elapsed, 20000) << "the second break waited for the pause";
}

}  // namespace
}  // namespace wine
