// Keys typed at the terminal while a tune plays: the abort at the check
// after a tone, the extended keys, the keys left for the shell, and the
// quit key as the break.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// Tones of half a second: long enough that a key typed as soon as the
// announcement shows arrives while the first one sounds, even on a
// loaded machine.
const std::string kTwoTones = "TONE 440 50\r\nTONE 440 50\r\n";
const std::string kAbortAfterOne = "Aborted after     0.50 seconds.";

struct KeyCase {
  const char* name;
  std::string tune;
  std::string typed;                 // as soon as the announcement shows
  std::vector<std::string> lines;    // after the announcement
  ExitStatus status;
  std::string left;                  // in the terminal's input afterwards
  int min_ms;                        // what must have played before the end
  std::string locale;                      // LC_ALL
  std::optional<unsigned char> quit_char;  // the user's own quit key
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

KeyCase Key(const char* name, std::string tune, std::string typed, std::vector<std::string> lines,
            ExitStatus status, std::string left, int min_ms) {
  return KeyCase{name, std::move(tune), std::move(typed), std::move(lines), status, std::move(left), min_ms, "C",
                 std::nullopt};
}

KeyCase InLocale(KeyCase c, std::string locale) {
  c.locale = std::move(locale);
  return c;
}

KeyCase WithQuitKey(KeyCase c, unsigned char quit) {
  c.quit_char = quit;
  return c;
}

class KeyTest : public ZundrTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, TypedWhilePlaying) {
  const KeyCase& c = GetParam();
  WriteFile("t.tun", c.tune);
  SessionOptions options = Options({"t.tun"});
  options.env.push_back("LC_ALL=" + c.locale);
  if (c.quit_char) {
    termios settings = DefaultSettings();
    settings.c_cc[VQUIT] = *c.quit_char;
    options.initial_settings = settings;
  }
  PtySession session(options);
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning T.TUN...\r\r\n", kShowTimeout)) << Visible(session.TerminalOutput());
  session.Type(c.typed);
  EXPECT_EQ(session.Wait(kEndTimeout), c.status);
  std::vector<std::string> lines = BannerLines();
  lines.push_back("Scanning T.TUN...");
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(Visible(session.TerminalOutput()), Visible(Shown(lines)));
  EXPECT_EQ(Visible(session.PendingInput()), Visible(c.left)) << "left in the terminal's input";
  EXPECT_GE(session.Elapsed().count(), c.min_ms) << "a tone or pause was cut short";
  ExpectSettingsKept(session);
}

const ExitStatus kOk = ExitStatus::Code(0);
const ExitStatus kBreak = ExitStatus::Code(255);
const std::vector<std::string> kAborted = {"", kAbortAfterOne};

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        Key("LetterDuringTone", kTwoTones, "a", kAborted, kOk, "", 500),
        Key("KeyDuringLastToneReportsTheWholeTune", "TONE 440 50\r\n", "a", kAborted, kOk, "", 500),
        Key("KeyDuringRest", "TONE 0 50\r\nTONE 440 50\r\n", "a", kAborted, kOk, "", 500),
        Key("ThreeKeysLeaveTheThird", kTwoTones, "abc", kAborted, kOk, "c", 500),
        Key("F1TakenWhole", kTwoTones, "\x1bOP", kAborted, kOk, "", 500),
        Key("F1OtherSequenceTakenWhole", kTwoTones, "\x1b[11~", kAborted, kOk, "", 500),
        Key("CursorUpTakenWhole", kTwoTones, "\x1b[A", kAborted, kOk, "", 500),
        Key("F1ThenLetterLeavesTheLetter", kTwoTones, "\x1bOPa", kAborted, kOk, "a", 500),
        Key("LetterThenF1TakesF1Whole", kTwoTones, "a\x1bOP", kAborted, kOk, "", 500),
        Key("LoneEscape", kTwoTones, "\x1b", kAborted, kOk, "", 500),
        Key("EnterStaysCarriageReturn", kTwoTones, "ab\r", kAborted, kOk, "\r", 500),
        Key("CtrlCIsAKey", kTwoTones, "\x03", kAborted, kOk, "", 500),
        Key("CtrlZIsAKey", kTwoTones, "\x1a", kAborted, kOk, "", 500),
        Key("CtrlSIsAKey", kTwoTones, "\x13", kAborted, kOk, "", 500),
        Key("CtrlVIsAKey", kTwoTones, "\x16" "ab", kAborted, kOk, "b", 500),
        Key("ByteIsAKeyWithoutUtf8", kTwoTones, "\xc3\xa9x", kAborted, kOk, "x", 500),
        InLocale(Key("Utf8CharacterIsOneKey", kTwoTones, "\xc3\xa9xy", kAborted, kOk, "y", 500), "C.UTF-8"),
        // A key during a pause is acted on after the next tone.
        Key("KeyDuringWaitActsAfterNextTone", "WAIT 50\r\n" + kTwoTones, "a",
            {"", "Aborted after     1.00 seconds."}, kOk, "", 1000),
        Key("KeyDuringWaitWithNoToneAfterStays", "WAIT 50\r\n", "a", {"", "    0.50 seconds total."}, kOk, "a",
            500),
        Key("CtrlCDuringWaitWithNoToneAfterStays", "WAIT 50\r\n", "\x03", {"", "    0.50 seconds total."}, kOk,
            "\x03", 500),
        // The quit key is the Ctrl-Break.
        Key("QuitKeyDuringTone", kTwoTones, "\x1c", {"^C"}, kBreak, "", 500),
        Key("QuitKeyDiscardsKeysBeforeIt", kTwoTones, "ab\x1c", {"^C"}, kBreak, "", 500),
        Key("QuitKeyDuringWaitActsAfterNextTone", "WAIT 50\r\n" + kTwoTones, "\x1c", {"^C"}, kBreak, "", 1000),
        Key("QuitKeyDuringWaitWithNoToneAfterEndsNothing", "WAIT 50\r\n", "\x1c", {"", "    0.50 seconds total."},
            kOk, "", 500),
        WithQuitKey(Key("UsersOwnQuitKey", kTwoTones, "\x07", {"^C"}, kBreak, "", 500), 0x07),
        WithQuitKey(Key("UsualQuitKeyIsAKeyWhenUserChangedIt", kTwoTones, "\x1c", kAborted, kOk, "", 500), 0x07)),
    [](const auto& info) { return std::string(info.param.name); });

class KeyboardTest : public ZundrTest {};

// Keys typed before the program starts wait for the first check: the
// first tone sounds whole, then the abort.
TEST_F(KeyboardTest, KeyTypedBeforeStartAbortsAfterFirstTone) {
  WriteFile("t.tun", "TONE 440 30\r\nTONE 440 30\r\n");
  SessionOptions options = Options({"t.tun"});
  options.typed_before_start = "q";
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(WithoutEcho(session.TerminalOutput(), "q")),
            Visible(ShownAfterBanner({"Scanning T.TUN...", "", "Aborted after     0.30 seconds."})));
  EXPECT_EQ(session.PendingInput(), "");
  EXPECT_GE(session.Elapsed().count(), 300);
  ExpectSettingsKept(session);
}

// Keys come from the terminal, never from standard input: a tune read
// from standard input is stopped by a key typed at the terminal, and
// bytes waiting on standard input are no keys.
TEST_F(KeyboardTest, KeysComeFromTheTerminalNotStandardInput) {
  SessionOptions options = Options({"/dev/stdin"});
  options.stdin_setup.kind = Stream::kPipe;
  options.stdin_text = kTwoTones;
  PtySession session(options);
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning /DEV/STDIN...\r\r\n", kShowTimeout)) << Visible(session.TerminalOutput());
  session.Type("a");
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning /DEV/STDIN...", "", kAbortAfterOne})));
  ExpectSettingsKept(session);
}

TEST_F(KeyboardTest, StandardInputIsNoKeyboard) {
  WriteFile("t.tun", "TONE 440 20\r\nTONE 440 20\r\n");
  SessionOptions options = Options({"t.tun"});
  options.stdin_setup.kind = Stream::kPipe;
  options.stdin_text = "abc";
  PtySession session(options);
  Start(session);
  EXPECT_EQ(session.Wait(kEndTimeout), ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning T.TUN...", "", "    0.40 seconds total."})));
  ExpectSettingsKept(session);
}

// A tune that arrives through a FIFO plays as it arrives: the first tone
// sounds, and its check sees the key, while the writer still holds the
// rest back.
TEST_F(KeyboardTest, FifoTunePlaysAsItArrives) {
  ASSERT_EQ(mkfifo(Path("slow.tun").c_str(), 0644), 0);
  PtySession session(Options({"slow.tun"}));
  Start(session);
  ASSERT_TRUE(session.WaitForOutput("Scanning SLOW.TUN...\r\r\n", kShowTimeout)) << Visible(session.TerminalOutput());
  int writer = -1;
  for (int i = 0; i < 1000 && writer < 0; ++i) {
    writer = open(Path("slow.tun").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_GE(writer, 0) << "the program never opened the FIFO";
  const std::string first = "TONE 440 50\r\n";
  ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  session.Type("k");
  ExitStatus status = session.Wait(milliseconds(5000));
  close(writer);
  EXPECT_EQ(status, ExitStatus::Code(0));
  EXPECT_EQ(Visible(session.TerminalOutput()),
            Visible(ShownAfterBanner({"Scanning SLOW.TUN...", "", "Aborted after     0.50 seconds."})));
  ExpectSettingsKept(session);
}

}  // namespace
}  // namespace e2e
