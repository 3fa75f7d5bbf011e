// The keyboard on a real terminal: each test runs as a job on a
// pseudo-terminal of its own and types on its master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/terminal/terminal.h"
#include "tests/pty/pty_job.h"

namespace {

using pty::PtyJob;
using pty::PtyJobContext;

// Raised inside the SIGQUIT handler and read in the ordinary flow, hence volatile and
// sig_atomic_t.
volatile sig_atomic_t keyboard_breaks = 0;

// Given to InstallHandlers as the system's break. ExitProcess does not return, so a job that gets
// SIGINT ends here with 255, which Finish reports as a failure.
void EndAtBreak() {
  RestoreHandlers();
  ExitProcess(255);
}
void NoteKeyboardBreak() { keyboard_breaks = keyboard_breaks + 1; }

// All the bytes go out in one write, so that an escape sequence is not torn apart. A short write
// aborts, since the keys expected afterwards would be wrong.
void Type(const PtyJobContext& context, const std::string& bytes) {
  if (write(context.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
}

// The poll without descriptors is a plain sleep. A signal may cut it short and it still counts as
// 5 ms, so `ms` is a rough limit. The check after the loop catches a key that came during the last
// sleep.
bool KeyWaitsWithin(int ms) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (KeyWaiting()) return true;
    poll(nullptr, 0, 5);
  }
  return KeyWaiting();
}

std::string Hex(uint16_t value) {
  // "0x", four digits and the closing zero take 7 of the 8 bytes; a uint16_t never needs more
  // digits.
  char text[8];
  snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Takes keys and names every one that differs from `expected`.
std::string ExpectKeys(std::initializer_list<uint16_t> expected) {
  std::string failures;
  for (uint16_t want : expected) {
    // A missing key ends the list, so TakeKey is called only when a key waits. A wrong key is
    // noted and the rest are still compared.
    if (!KeyWaitsWithin(1000)) return failures + "no key waits for " + Hex(want) + "; ";
    uint16_t got = TakeKey();
    if (got != want) failures += "took " + Hex(got) + ", want " + Hex(want) + "; ";
  }
  return failures;
}

// In line mode the terminal counts only finished lines here, in key mode every byte. A failed
// ioctl leaves the count at 0.
int BytesWaitingIn(int fd) {
  int count = 0;
  ioctl(fd, FIONREAD, &count);
  return count;
}

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Takes the next event as the job's end, so a test must first have taken whatever its job said,
// such as "installed".
std::string Finish(PtyJob& job) {
  std::string event = job.NextEvent();
  std::string failures = job.Failures();
  if (event != "exited 0") failures += "the job ended as \"" + event + "\"";
  return failures;
}

TEST(KeyboardTest, KeyModeWhileInTheForegroundAndSettingsPutBackAfter) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        context.Say("installed");
        context.Hear();
        RestoreHandlers();
        RestoreTerminal();  // as ExitProcess does last, without ending the job
        context.Say("restored");
        // Keeps the job alive until the test has looked at the settings, so that what it sees is
        // RestoreTerminal's work and not that of the job's end.
        context.Hear();
        return "";
      },
      true);
  ASSERT_EQ(job.NextEvent(), "installed");
  termios keys = job.Settings();
  EXPECT_EQ(keys.c_lflag & (ICANON | ECHO), 0u);
  // Signals stay on for the quit key alone: with interrupt and suspend disabled below, Ctrl-C and
  // Ctrl-Z arrive as bytes, while Ctrl-backslash still raises SIGQUIT.
  EXPECT_NE(keys.c_lflag & ISIG, 0u);
  // Without ICRNL Enter stays a CR, and without IXON Ctrl-S and Ctrl-Q reach the program instead
  // of holding the output.
  EXPECT_EQ(keys.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(keys.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_EQ(keys.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(keys.c_cc[VQUIT], job.initial_settings().c_cc[VQUIT]);
  EXPECT_EQ(keys.c_oflag, job.initial_settings().c_oflag);
  job.Tell();
  ASSERT_EQ(job.NextEvent(), "restored");
  EXPECT_TRUE(job.SettingsAreInitial());
  job.Tell();
  EXPECT_EQ(Finish(job), "");
}

TEST(KeyboardTest, TakesOneKeyAtATimeAndLeavesTheRestInTheTerminal) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        Type(context, "\x1BOPab");
        // ESC O P is F1: scan code 3B in the high byte, character 0 in the low one. The "a" is
        // scan code 1E with character 61.
        std::string failures = ExpectKeys({0x3B00, 0x1E61});
        // Of the five bytes typed, F1 took three and "a" one. Reading ahead would have swallowed
        // the "b" meant for the next reader.
        if (BytesWaitingIn(context.slave) != 1) failures += "the third key is not left in the terminal; ";
        RestoreHandlers();
        RestoreTerminal();  // as ExitProcess does last, without ending the job
        // The next reader, here in line mode again, gets it first.
        Type(context, "\n");
        char line[8] = {};
        if (read(context.slave, line, sizeof line) < 1 || line[0] != 'b') {
          failures += "the next reader got \"" + std::string(line) + "\"; ";
        }
        return failures;
      },
      true);
  EXPECT_EQ(Finish(job), "");
}

TEST(KeyboardTest, KeysTypedBeforeTheStartWaitWhenItStarts) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        context.Hear();  // the test has typed
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        return ExpectKeys({0x1071, 0x3B00});
      },
      true);
  // Typed while the terminal is still in line mode and without Enter, so the switch to key mode
  // must neither drop these bytes nor hold them back. ESC [ 1 1 ~ is another form of F1.
  job.Type("q\x1B[11~");
  poll(nullptr, 0, 50);
  job.Tell();
  EXPECT_EQ(Finish(job), "");
}

TEST(KeyboardTest, CtrlCCtrlZCtrlSAndEnterArriveAsKeys) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        Type(context, "\x03\x1A\x13\x11\r");
        // The low byte is the control character as typed, the high byte the scan code of its key:
        // Ctrl-C is 03 on key 2E.
        std::string failures = ExpectKeys({0x2E03, 0x2C1A, 0x1F13, 0x1011, 0x1C0D});
        if (KeyWaiting()) failures += "a key too many waits; ";
        return failures;
      },
      true);
  EXPECT_EQ(Finish(job), "");
}

TEST(KeyboardTest, LoneEscIsTakenAfterAShortWaitAndALateByteIsAKeyOfItsOwn) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        std::string failures;
        Type(context, "\x1B");
        if (!KeyWaitsWithin(1000)) return "no key waits";
        long long start = NowMs();
        uint16_t key = TakeKey();
        long long waited = NowMs() - start;
        if (key != 0x011B) failures += "Esc gave " + Hex(key) + "; ";
        // An Esc may begin a sequence, so TakeKey has to wait for more bytes before it decides.
        // Under 30 ms it would not have waited; over 1000 ms it would seem stuck.
        if (waited < 30 || waited > 1000) failures += "Esc was decided after " + std::to_string(waited) + " ms; ";
        // Directly after the Esc these bytes would make the up arrow. With the Esc already taken
        // they must come as "[" and "A".
        Type(context, "[A");
        return failures + ExpectKeys({0x1A5B, 0x1E41});
      },
      true);
  EXPECT_EQ(Finish(job), "");
}

TEST(KeyboardTest, QuitKeyIsTheBreakAndDiscardsWhatWasTypedBeforeIt) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        std::string failures;
        Type(context, "ab\x1C");  // Ctrl-backslash, the quit key
        // The terminal turns the quit key into SIGQUIT and drops the input before it, so the first
        // key is MarkBreakKey's 0 and not "a".
        failures += ExpectKeys({0x0000});
        // The handler marks the key before it calls NoteKeyboardBreak, but it runs on the thread
        // that installed it, so both are done by the time the key is seen here.
        if (keyboard_breaks != 1) failures += "the keyboard break ran " + std::to_string(keyboard_breaks) + " times; ";
        poll(nullptr, 0, 100);
        if (KeyWaiting()) failures += "keys typed before the break still wait; ";
        Type(context, "c");
        return failures + ExpectKeys({0x2E63});
      },
      true);
  EXPECT_EQ(Finish(job), "");
}

TEST(KeyboardTest, DiscardKeysEmptiesTheTerminalsInput) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        Type(context, "abc\x1B[A");
        if (!KeyWaitsWithin(1000)) return "no key waits";
        poll(nullptr, 0, 50);
        DiscardKeys();
        // Gives a straggling byte time to show up, so that an input which is only briefly empty
        // does not pass.
        poll(nullptr, 0, 50);
        return KeyWaiting() ? "keys still wait" : "";
      },
      true);
  EXPECT_EQ(Finish(job), "");
}

struct LocaleCase {
  const char* locale;
  // The list does not own its values: they last as long as the kCases array they are written in,
  // so a case must not be kept beyond it.
  std::initializer_list<uint16_t> keys;
};

TEST(KeyboardTest, Utf8CharacterIsOneKeyOnlyInAUtf8Locale) {
  // C3 A9 is one character in UTF-8 and gives one key, its first byte with scan code 0. In the C
  // locale each byte is a key. The "!" after it shows that no byte too many was taken.
  const LocaleCase kCases[] = {
      {"C.UTF-8", {0x00C3, 0x0221}},
      {"C", {0x00C3, 0x00A9, 0x0221}},
  };
  for (const LocaleCase& c : kCases) {
    SCOPED_TRACE(c.locale);
    PtyJob job(
        [&c](const PtyJobContext& context) -> std::string {
          // Must come before InstallHandlers, which reads the encoding through PrepareKeyboard.
          // LC_ALL overrides the other locale variables.
          setenv("LC_ALL", c.locale, 1);
          InstallHandlers(EndAtBreak, NoteKeyboardBreak);
          Type(context, "\xC3\xA9!");
          std::string failures = ExpectKeys(c.keys);
          if (KeyWaiting()) failures += "a key too many waits; ";
          return failures;
        },
        true);
    EXPECT_EQ(Finish(job), "");
  }
}

TEST(KeyboardTest, BreakMarkIsWrittenToTheTerminal) {
  PtyJob job(
      [](const PtyJobContext&) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        WriteBreakMark();
        RestoreHandlers();
        RestoreTerminal();  // as ExitProcess does last, without ending the job
        return "";
      },
      true);
  EXPECT_EQ(Finish(job), "");
  // The terminal's own output processing may add a CR before the LF.
  std::string screen = job.Screen();
  // Accepts both ^C CR LF and ^C CR CR LF: only the start and the last character are compared.
  EXPECT_EQ(screen.substr(0, 3), "^C\r") << screen;
  EXPECT_EQ(screen.back(), '\n');
}

TEST(KeyboardTest, InTheBackgroundNoKeyWaitsNothingIsTouchedAndNothingStops) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        context.Say("installed");
        context.Hear();
        std::string failures;
        Type(context, "x\r");  // a whole line, which the shell's line mode counts
        poll(nullptr, 0, 100);
        if (KeyWaiting()) failures += "a key waits in the background; ";
        WriteBreakMark();  // with tostop: must not stop the job
        DiscardKeys();
        RestoreHandlers();
        RestoreTerminal();  // as ExitProcess does last, without ending the job
        // Line mode turns the CR into a line end, so "x" and the line end make two bytes. Fewer
        // would mean that DiscardKeys took input belonging to the shell.
        if (BytesWaitingIn(context.slave) != 2) failures += "the keys typed were not left for the shell; ";
        return failures;
      },
      false, true);
  ASSERT_EQ(job.NextEvent(), "installed");
  EXPECT_TRUE(job.SettingsAreInitial());
  job.Tell();
  EXPECT_EQ(Finish(job), "");
  EXPECT_TRUE(job.SettingsAreInitial());
}

TEST(KeyboardTest, BroughtToTheForegroundWhileRunningItTakesKeysFromTheNextCheckOn) {
  PtyJob job(
      [](const PtyJobContext& context) -> std::string {
        InstallHandlers(EndAtBreak, NoteKeyboardBreak);
        context.Say("installed");
        context.Hear();  // the test has run fg, which sends no signal to a running job
        Type(context, "k");
        std::string failures = ExpectKeys({0x256B});
        RestoreHandlers();
        RestoreTerminal();  // as ExitProcess does last, without ending the job
        return failures;
      },
      false);
  ASSERT_EQ(job.NextEvent(), "installed");
  EXPECT_TRUE(job.SettingsAreInitial());
  job.Fg();
  poll(nullptr, 0, 50);
  // Told only after Fg, because the job looks for its key at once and in the background none would
  // wait.
  job.Tell();
  EXPECT_EQ(Finish(job), "");
  EXPECT_TRUE(job.SettingsAreInitial());
}

TEST(KeyboardTest, WithoutAControllingTerminalNoKeyWaitsAndTheMarkGoesToTheConsole) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    // Without a terminal the console is standard error, so the pipe catches the mark.
    dup2(output[1], STDERR_FILENO);
    close(output[0]);
    InstallHandlers(EndAtBreak, NoteKeyboardBreak);
    bool waiting = KeyWaiting();
    if (OpenConsole() != 0) _exit(2);
    WriteBreakMark();
    CloseConsole();
    RestoreHandlers();
    RestoreTerminal();  // as ExitProcess does last, without ending the job
    // Leaves by _exit, so that the forked copy neither runs the remaining tests nor flushes output
    // buffered by the parent.
    _exit(waiting ? 1 : 0);
  }
  // While the parent held this end open, the read loop below would never see the end of the
  // output.
  close(output[1]);
  std::string written;
  char chunk[64];
  ssize_t got;
  while ((got = read(output[0], chunk, sizeof chunk)) > 0) written.append(chunk, static_cast<size_t>(got));
  close(output[0]);
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a key waited; 2: no console";
  // No terminal processes this output, so the four bytes must match exactly.
  EXPECT_EQ(written, "^C\r\n");
}

}  // namespace
