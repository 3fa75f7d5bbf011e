#include "tests/windows/wine_session.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace wine {

namespace {

// Skips a CSI sequence (ESC [ ... final byte), an OSC sequence (ESC ]
// ... BEL or ESC \) or a two-byte escape that begins at `i`; returns
// where the text goes on.
size_t SkipEscape(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return s.size();
  char kind = s[i + 1];
  if (kind == '[') {
    size_t j = i + 2;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
    return j < s.size() ? j + 1 : s.size();
  }
  if (kind == ']') {
    for (size_t j = i + 2; j < s.size(); ++j) {
      if (s[j] == '\a') return j + 1;
      if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') return j + 2;
    }
    return s.size();
  }
  return i + 2;
}

}  // namespace

std::vector<std::string> ScreenLines(std::string_view output) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < output.size();) {
    char c = output[i];
    if (c == '\x1b') {
      i = SkipEscape(output, i);
      continue;
    }
    ++i;
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

std::vector<std::string> AfterBanner(std::vector<std::string> lines) {
  std::vector<std::string> all = e2e::BannerLines();
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "[" + e2e::Visible(line) + "]\n";
  return text;
}

std::string ZundrExe() { return ZUNDR_EXE; }
std::string HelperExe() { return ZUNDR_WINE_HELPER; }

void WineTest::SetUp() {
  e2e::ZundrTest::SetUp();
  if (access(ZUNDR_WINE, X_OK) != 0) GTEST_SKIP() << "Wine is not installed (" << ZUNDR_WINE << ")";
  if (access(ZUNDR_WINE_PREFIX "/drive_c/windows/system32", X_OK) != 0) {
    GTEST_SKIP() << "the Wine prefix " << ZUNDR_WINE_PREFIX << " could not be made (see the test wine_prefix)";
  }
}

// Wine's console takes the terminal into a mode of its own once the
// program reads keys, and puts it back as the console itself ends, a
// moment after the program: the run waits for that (2 s at most), so
// that the settings after the run are the ones Wine leaves. The shell
// itself outlives a typed interrupt, which is the program's to handle.
constexpr const char* kRunAndWaitForTheTerminal =
    "trap : INT QUIT; before=$(stty -g 2>/dev/null </dev/tty); \"$@\"; code=$?; i=0; "
    "while [ \"$(stty -g 2>/dev/null </dev/tty)\" != \"$before\" ] && [ $i -lt 40 ]; do sleep 0.05; i=$((i+1)); done; "
    "exit $code";

e2e::SessionOptions WineTest::WineOptions(const std::string& program, std::vector<std::string> args) const {
  e2e::SessionOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", kRunAndWaitForTheTerminal, "sh", ZUNDR_WINE, program};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.cwd = dir_;
  // The prefix of this test run, no debugging chatter, no display, and no
  // audio endpoint: the tune plays in silence with its timing kept (the
  // sound tests let Wine's PulseAudio driver in). The locale's characters
  // are UTF-8, so that a name's letters beyond ASCII reach the program in
  // the ANSI code page and come back as typed.
  options.env = {"WINEPREFIX=" ZUNDR_WINE_PREFIX, "WINEDEBUG=-all", "WINEDLLOVERRIDES=" + std::string(kNoAudio), "DISPLAY",
                 "WAYLAND_DISPLAY", "TERM=xterm", "LC_ALL=C.UTF-8", "LANG"};
  return options;
}

void WineTest::TypeWhenWineReads(e2e::PtySession& session, const std::string& bytes) {
  for (int i = 0; i < 300 && (session.SettingsNow().c_lflag & ECHO); ++i) usleep(10000);
  session.Type(bytes);
}

e2e::SessionOptions WineTest::Options(std::vector<std::string> args) const {
  return WineOptions(ZundrExe(), std::move(args));
}

}  // namespace wine
